// The inputs of a job: the recursive scan for video files and one ffprobe
// run per file for the facts the later steps need.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "text/result.h"

namespace fissora {

struct ProbeInfo {
  std::string codec_name = "unknown";
  int64_t duration_us = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t sample_rate = 0;
  bool has_audio = false;

  // Landscape when the height is less than the width; a square is portrait.
  bool landscape() const { return height < width; }
};

// The extension matches a video type (ASCII case folded).
bool is_video_file_name(const std::filesystem::path& name);
// Those types' extensions, lower case.
const std::vector<std::string>& video_extensions();

// An entry of the source tree that the scan left out, and why.
struct ScanSkip {
  enum class Reason {
    Link,         // a symbolic link named like a video, or one to a folder: never followed
    Special,      // named like a video but not a regular file (pipe, device, socket)
    Unreadable,   // a folder that could not be listed (in full)
  };
  std::filesystem::path path;
  Reason reason = Reason::Link;
  std::string error;   // Unreadable: the system's text
};

struct ScanResult {
  std::vector<std::filesystem::path> files;   // sorted as scan_videos says
  std::vector<ScanSkip> skipped;              // in walk order
};

// Every regular video file below the folder, and what was left out on the
// way. Only regular files are kept: a pipe or a device named like a video
// would block whoever opens it. Never fails.
ScanResult scan_sources(const std::filesystem::path& folder);

// The files of scan_sources: every regular video file below the folder
// (symbolic links not followed), sorted component by component in byte order.
std::vector<std::filesystem::path> scan_videos(const std::filesystem::path& folder);

// Byte-wise, component-by-component order used by scan_videos.
bool path_less(const std::filesystem::path& a, const std::filesystem::path& b);

// A probe reads little more than a file's header; a minute is far beyond any
// readable file, and ends the wait on a file whose reading never returns (a
// stalled network mount).
inline constexpr std::chrono::milliseconds kProbeTimeLimit{60'000};

struct ProbeLimits {
  std::chrono::milliseconds time_limit = kProbeTimeLimit;
  std::function<bool()> cancelled;   // polled like the encoder run's cancel flag; ends ffprobe
};

// Errors besides the report's: the system's text when ffprobe cannot start,
// "ffprobe 退出码 N", kProbeTimedOut, kProbeCancelled.
Result<ProbeInfo> probe_media(const std::filesystem::path& ffprobe, const std::filesystem::path& input,
                              const ProbeLimits& limits = {});
inline constexpr const char* kProbeCancelled = "已取消";
std::string probe_timeout_text(std::chrono::milliseconds limit);
// The JSON report part of probe_media.
Result<ProbeInfo> parse_probe_report(std::string_view json_text);

}  // namespace fissora
