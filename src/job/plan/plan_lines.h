// Plan lines: one JSON object per copy, written by `fissora plan` and read
// back by `fissora exec`, both here so that the two sides cannot drift apart;
// what one line asks for, path rewriting for storage mounted elsewhere, and
// the share of a plan that one of several workers takes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "job/copy/copy_plan.h"
#include "text/result.h"
#include "text/rng.h"

namespace fissora {

namespace fs = std::filesystem;

// A plan never downloads: a copy whose watermark would come from the image
// server names this relative file instead of an image, and every line whose
// image is not an absolute path is refused when read.
inline constexpr const char* kPlanDownloadMarker = "download";

// The watermark picker of a plan: an image of the folder drawn as the job
// draws it (pick_watermark), or the marker when the folder has none.
WatermarkPicker plan_watermark_picker(const fs::path& folder, Rng& rng);

// The line of one planned copy of `input`.
nlohmann::ordered_json plan_line(const fs::path& input, const CopyPlan& plan);
// The line of an input whose probe failed: {"input", "error"}; exec reports
// it as a copy that cannot run.
nlohmann::ordered_json plan_error_line(const fs::path& input, const std::string& error);
// One line's text (names that are not UTF-8 carry U+FFFD), without the newline.
std::string plan_line_text(const nlohmann::ordered_json& line);

// One copy of a plan, as the line gives it.
struct PlannedCopy {
  uint64_t line = 0;                 // 1-based number of the line in the plan text
  nlohmann::ordered_json source;     // the line as read (before any rewriting)
  std::string input;                 // the input video (text)
  std::string output;                // the output file (text); also the last argument
  std::vector<std::string> args;     // ffmpeg's arguments, exactly
  std::string description;
  int64_t expected_us = 0;           // expected output duration; 0 when the line has none
  std::string problem;               // why the line cannot be run; "" when it can
};

// Reads one non-blank line. A line that is not a plan line at all (not JSON,
// not an object) is an error; a plan line that cannot be run (the plan's own
// error line for an input that could not be probed, a watermark that would
// have to be downloaded, arguments that do not end in the output) is a
// PlannedCopy with `problem` set, so that its outcome can be reported.
Result<PlannedCopy> parse_plan_line(std::string_view text, uint64_t line_number);

// What exec runs for a line: its output, arguments, description and length.
CopyPlan copy_plan_of(const PlannedCopy& c);
CopyTarget copy_target_of(const CopyPlan& plan);

// Reads a whole plan text: every non-blank line. Error: the first line that is
// not a plan line, with its number.
Result<std::vector<PlannedCopy>> parse_plan(std::string_view text);

// OLD=NEW: paths that start with OLD (the whole of it, at a folder boundary)
// start with NEW instead.
using PrefixMap = std::pair<std::string, std::string>;
Result<PrefixMap> parse_prefix_map(std::string_view text);
// The text with the first matching rule applied (rules are tried in order).
std::string map_prefix(const std::string& path, const std::vector<PrefixMap>& rules);
// Rewrites the input, the output and every argument that is a path under one
// of the rules (the input, the watermark image, the output).
void map_copy_paths(PlannedCopy& copy, const std::vector<PrefixMap>& rules);

// "I/N": worker I (0 to N-1) of N takes the lines at positions I, I+N, I+2N ...
// of the plan (counted over the plan's non-blank lines, from 0).
struct PlanSlice {
  uint64_t index = 0, count = 1;
};
Result<PlanSlice> parse_slice(std::string_view text);
std::vector<PlannedCopy> take_slice(std::vector<PlannedCopy> plan, const PlanSlice& slice);

}  // namespace fissora
