#include "job/events/failure_cause.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "text/text.h"

namespace fissora {

namespace {

struct Rule {
  const char* reason;
  std::initializer_list<std::string_view> says;
};

// Checked in this order: a system error names the cause more surely than
// the tool's own complaint that follows it ("Error while opening encoder"
// after "No space left on device" is not the encoder's fault).
const std::array<Rule, 7>& rules() {
  static const std::array<Rule, 7> r = {{
      {cause::kDiskFull, {"No space left on device", "Disk quota exceeded", "File too large"}},
      {cause::kDenied, {"Permission denied", "Operation not permitted", "Read-only file system"}},
      {cause::kVanished, {"No such file or directory"}},
      {cause::kUnreadable, {"Input/output error", "Is a directory"}},
      // The hardware encoders' libraries or devices missing, or no such encoder in this build.
      {cause::kEncoder,
       {"Cannot load libcuda", "Cannot load nvcuda", "Cannot load libnvidia-encode", "Cannot load nvEncodeAPI",
        "No capable devices found", "No NVENC capable devices", "OpenEncodeSessionEx failed",
        "Error initializing an internal MFX session", "Failed to initialise VAAPI", "amfrt64.dll",
        "Unknown encoder", "Encoder not found", "Error while opening encoder"}},
      {cause::kCodec, {"Decoder (codec", "no decoder found", "Unsupported codec", "Unknown codec"}},
      {cause::kNoVideo, {"matches no streams", "does not contain any stream"}},
  }};
  return r;
}

// A container's own words for an index or data it cannot read.
constexpr std::array<std::string_view, 5> kUnreadableContainer = {
    "moov atom not found", "Invalid data found when processing input", "partial file", "truncated",
    "Truncated"};

// The first bytes of the containers the scan takes.
bool known_container(std::string_view head) {
  auto at = [&](size_t pos, std::string_view sig) {
    return head.size() >= pos + sig.size() && head.substr(pos, sig.size()) == sig;
  };
  static const std::array<std::string_view, 7> kBoxes = {"ftyp", "moov", "mdat", "free", "wide", "skip", "pnot"};
  return std::any_of(kBoxes.begin(), kBoxes.end(), [&](std::string_view b) { return at(4, b); }) ||
         at(0, "\x1A\x45\xDF\xA3") || at(0, "RIFF") || at(0, "FLV") || at(0, "OggS") || at(0, "\x30\x26\xB2\x75") ||
         at(0, std::string_view("\0\0\x01\xBA", 4)) || at(0, std::string_view("\0\0\x01\xB3", 4)) ||
         (head.size() > 188 && head[0] == 0x47 && head[188] == 0x47);
}

// Without the demuxer's "[mov,mp4,m4a @ 0x…] ".
std::string tidy(std::string_view raw) {
  std::string line = text::trim(raw);
  if (!line.empty() && line.front() == '[') {
    const auto close = line.find("] ");
    if (close != std::string::npos && line.find(" @ ") < close) line = line.substr(close + 2);
  }
  return line;
}

template <class Words>
bool says_any(std::string_view line, const Words& words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return line.find(w) != std::string_view::npos; });
}

}  // namespace

FailureCause failure_cause(std::string_view tool_err, std::optional<std::string_view> head) {
  const auto lines = text::split(tool_err, '\n');
  for (const auto& rule : rules())
    for (const auto& l : lines)
      if (says_any(l, rule.says)) return {rule.reason, tidy(l)};
  for (const auto& l : lines)
    if (says_any(l, kUnreadableContainer))
      return {head && !known_container(*head) ? cause::kNotVideo : cause::kDamaged, tidy(l)};
  FailureCause none;
  for (const auto& l : lines) {
    none.line = tidy(l);
    if (!none.line.empty()) break;
  }
  return none;
}

std::string failure_reason_part(std::string_view failure) {
  const auto bracket = failure.find("（");
  return std::string(bracket == std::string_view::npos ? failure : failure.substr(0, bracket));
}

std::string failure_detail_part(std::string_view failure) {
  const auto open = failure.find("（");
  if (open == std::string_view::npos) return {};
  std::string_view rest = failure.substr(open + std::string_view("（").size());
  if (rest.ends_with("）")) rest.remove_suffix(std::string_view("）").size());
  return std::string(rest);
}

}  // namespace fissora
