/*
 * Turns FFmpeg log text into verdicts: short words and display text for match kinds, per-pair
 * results from the signature filter's lines, and the SSIM "All:" figure of each named ssim filter.
 * Both parsers split the log with one line walker. When a key repeats, the last value seen wins.
 */
#include "verify/match_log.h"

#include <cstdlib>
#include <regex>

namespace fissora {

const char* match_word(MatchKind k) {
  switch (k) {
    case MatchKind::Whole: return "whole";
    case MatchKind::Segment: return "segment";
    case MatchKind::None: break;
  }
  return "none";
}

std::string match_text(const Match& m) {
  switch (m.kind) {
    case MatchKind::Whole: return "整段重复";
    case MatchKind::Segment: return "片段 " + std::to_string(m.frames) + " 帧";
    case MatchKind::None: break;
  }
  return "无匹配";
}

namespace {

template <class F>
void for_each_line(std::string_view text, F&& f) {
  size_t start = 0;
  while (start < text.size()) {
    // Either \r or \n ends a line, so a \r\n ending yields an empty line in between, which no
    // pattern matches.
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    f(std::string(text.substr(start, end - start)));
    // Skipping one character past the break is enough because empty lines are harmless to the
    // callers.
    start = end + 1;
  }
}

}  // namespace

std::map<std::pair<int, int>, Match> parse_signature_log(std::string_view log) {
  static const std::regex kMatch(R"(matching of video (\d+) at [-\d.]+ and (\d+) at [-\d.]+, (\d+) frames matching)");
  static const std::regex kNone(R"(no matching of video (\d+) and (\d+))");
  std::map<std::pair<int, int>, Match> out;
  std::pair<int, int> last{-1, -1};
  for_each_line(log, [&](const std::string& line) {
    std::smatch m;
    // A no-match line records a None verdict and resets last, so a whole-video line that follows
    // it upgrades nothing.
    if (std::regex_search(line, m, kNone)) {
      last = {std::atoi(m[1].str().c_str()), std::atoi(m[2].str().c_str())};
      out[last] = Match{};
      last = {-1, -1};
    } else if (std::regex_search(line, m, kMatch)) {
      last = {std::atoi(m[1].str().c_str()), std::atoi(m[2].str().c_str())};
      // The segment's frame count is stored here; a later whole-video line changes only the kind,
      // so the count survives.
      out[last] = Match{MatchKind::Segment, std::atoll(m[3].str().c_str())};
    } else if (line.find("whole video matching") != std::string::npos && last.first >= 0) {
      out[last].kind = MatchKind::Whole;
    }
  });
  return out;
}

std::map<std::string, double> parse_ssim_log(std::string_view log) {
  static const std::regex kSsim(R"(\[ssim@([A-Za-z0-9_]+) @ [^\]]*\] SSIM .*All:([0-9.]+))");
  std::map<std::string, double> out;
  for_each_line(log, [&](const std::string& line) {
    std::smatch m;
    // Lines without an "All:" figure, such as per-frame output, do not match and are skipped.
    if (std::regex_search(line, m, kSsim)) out[m[1].str()] = std::strtod(m[2].str().c_str(), nullptr);
  });
  return out;
}

}  // namespace fissora
