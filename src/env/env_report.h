// The environment report behind `get_env_info`: the machine, the working H.264
// encoders with their test times, the chosen encoder, where the FFmpeg tools
// are and their versions, which of the filters the jobs use are offered, and
// the watermark, temporary and tool folders. Built anew on every call; never fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "env/encoder_probe.h"
#include "env/machine_query.h"
#include "locate/tool_locator.h"

namespace fissora {

struct ToolEntry {
  bool found = false;
  std::string path;      // the tool's path; for a missing ffmpeg, the locator's error text
  std::string version;   // first line of "-version"
};

struct FilterCheck {
  std::string name;
  std::string purpose;
  bool available = false;
};

struct WatermarkDirInfo {
  std::string path;
  bool exists = false;
  int64_t count = 0;
};

struct EnvReport {
  MachineInfo machine;
  std::vector<EncoderProbe> encoders;
  std::string best_encoder = kSoftwareEncoder;
  ToolEntry ffmpeg, ffprobe;
  std::vector<FilterCheck> filters;
  WatermarkDirInfo watermark_dir;
  std::string temp_dir;
  std::string bin_dir;
};

struct FilterRow {
  const char* name;
  const char* purpose;
};
// The filters the jobs rely on, in report order (22 rows).
const std::vector<FilterRow>& required_filters();

// What the report looks at; the live values come from build_env_report().
struct EnvReportInputs {
  ToolSearch tools;                          // where to look for ffmpeg / ffprobe
  std::optional<std::filesystem::path> program_dir;   // for the watermark folder
  // The folder jobs take images from, when already known (the live report
  // passes watermark_folder(), which honours FISSORA_WATERMARK_DIR); else the
  // search from program_dir.
  std::optional<std::filesystem::path> watermark_dir;
};

EnvReport build_env_report();
EnvReport build_env_report(const EnvReportInputs& in);

// First line of the program's "-version" output, trimmed; "" when it cannot run.
std::string tool_version_line(const std::filesystem::path& program);

// The filter names that `ffmpeg -hide_banner -filters` lists: every word of
// its output (empty when it cannot run).
std::vector<std::string> ffmpeg_filter_words(const std::filesystem::path& ffmpeg);

// Members in the report's fixed order.
nlohmann::ordered_json env_report_json(const EnvReport& r);

}  // namespace fissora
