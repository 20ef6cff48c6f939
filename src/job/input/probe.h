// The inputs of a job: the recursive scan for video files and one ffprobe
// run per file for the facts the later steps need.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "job/events/failure_cause.h"
#include "text/result.h"

namespace fissora {

struct ProbeInfo {
  std::string codec_name = "unknown";
  int64_t duration_us = 0;
  // The picture as FFmpeg decodes it: the coded size turned by the stream's
  // rotation (a quarter turn swaps the sides). Every later step sees this.
  int32_t width = 0;
  int32_t height = 0;
  int32_t sample_rate = 0;
  bool has_audio = false;

  // The video stream the job reads: its index among all streams of the file
  // (-1: not known, FFmpeg's first video stream), and how many moving-picture
  // streams the file has (cover pictures not counted).
  int32_t video_index = -1;
  int32_t video_streams = 0;
  // The turn FFmpeg applies on decoding, clockwise degrees 0 ... 359, and the
  // stored size before it.
  int32_t rotation = 0;
  int32_t coded_width = 0, coded_height = 0;
  // Streams besides the picture: audio tracks, and what no output carries.
  int32_t audio_tracks = 0;
  int32_t subtitle_streams = 0, data_streams = 0, cover_pictures = 0;

  // Landscape when the height is less than the width; a square is portrait.
  bool landscape() const { return height < width; }
  // The stream label of the picture for -filter_complex and -map ("0:v" when not known).
  std::string video_label() const;
  // The same for -map, where "0:v" would take every video stream ("0:v:0" when not known).
  std::string video_map() const;
};

// The size FFmpeg's autorotation gives a coded picture for a display turn of
// `degrees` (clockwise, any value): the sides swap for a quarter turn. FFmpeg
// rounds the angle to whole degrees and turns by transpose only at exactly 90
// and 270; any other angle is drawn turned inside the coded frame.
bool rotation_swaps_sides(double degrees);
// The clockwise angle FFmpeg turns by, 0 ... 359, from a display matrix (nine
// numbers as ffprobe prints them); nothing when the matrix has no rotation.
std::optional<int32_t> display_matrix_rotation(std::string_view matrix_text);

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
// kProbeTimedOut, kProbeCancelled, or, when ffprobe refuses the file, the
// cause in words followed by ffprobe's own account in full-width brackets:
// "文件不完整或已损坏（ffprobe 退出码 1: moov atom not found）". The cause
// alone (probe_failure_reason) is what a file list shows.
Result<ProbeInfo> probe_media(const std::filesystem::path& ffprobe, const std::filesystem::path& input,
                              const ProbeLimits& limits = {});
inline constexpr const char* kProbeCancelled = "已取消";
std::string probe_timeout_text(std::chrono::milliseconds limit);
inline constexpr const char* kProbeEmpty = cause::kEmpty;
inline constexpr const char* kProbeUnreadable = cause::kUnreadable;
inline constexpr const char* kProbeNotVideo = cause::kNotVideo;
inline constexpr const char* kProbeDamaged = cause::kDamaged;
inline constexpr const char* kProbeNoVideo = cause::kNoVideo;
// The cause part of a probe error: the text before its bracketed detail.
std::string probe_failure_reason(std::string_view error);
// The cause of a refused file from ffprobe's error output and the file's
// first bytes (failure_cause), "不是视频文件" when ffprobe names none.
std::string classify_probe_failure(std::string_view ffprobe_err, std::string_view head);
// The JSON report part of probe_media.
Result<ProbeInfo> parse_probe_report(std::string_view json_text);

}  // namespace fissora
