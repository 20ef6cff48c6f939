// The inputs of a job: the recursive scan for video files and one ffprobe
// run per file for the facts the later steps need.
#pragma once

#include <cstdint>
#include <filesystem>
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

// Every video file below the folder (symbolic links not followed), sorted
// component by component in byte order. Never fails; unreadable parts are skipped.
std::vector<std::filesystem::path> scan_videos(const std::filesystem::path& folder);

// Byte-wise, component-by-component order used by scan_videos.
bool path_less(const std::filesystem::path& a, const std::filesystem::path& b);

Result<ProbeInfo> probe_media(const std::filesystem::path& ffprobe, const std::filesystem::path& input);
// The JSON report part of probe_media.
Result<ProbeInfo> parse_probe_report(std::string_view json_text);

}  // namespace fissora
