// Reading what FFmpeg reports: the verdicts of its `signature` filter (the
// MPEG-7 video signature) and the figures of its `ssim` filters. Pure text
// work, kept apart from the runs so that the formats can be tested alone.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace fissora {

enum class MatchKind { None, Segment, Whole };

struct Match {
  MatchKind kind = MatchKind::None;
  int64_t frames = 0;   // matching frames (segment and whole)
};

// "whole", "segment", "none".
const char* match_word(MatchKind k);
// "整段重复", "片段 N 帧", "无匹配".
std::string match_text(const Match& m);

// Verdicts for input pairs (i, j), i < j, from the filter's log lines:
//   matching of video I at T and J at T, N frames matching
//   whole video matching          (refers to the line before)
//   no matching of video I and J
std::map<std::pair<int, int>, Match> parse_signature_log(std::string_view log);

// "All:" figures of the ssim filters named ssim@NAME, by NAME.
std::map<std::string, double> parse_ssim_log(std::string_view log);

}  // namespace fissora
