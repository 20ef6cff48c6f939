// Runs one ffmpeg process for one output file: copies its warnings into the
// run log, turns its progress report into the current file's progress,
// polls for its end every 120 ms and honours the job's cancel flag.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "job/events/job_state.h"

namespace fissora {

struct EncodeOutcome {
  enum class Kind { Succeeded, Failed, Cancelled };
  Kind kind = Kind::Succeeded;
  std::string message;        // for Failed
  int64_t last_frame = -1;    // last "frame=" value of the progress report; -1 when none was seen

  static EncodeOutcome succeeded() { return {}; }
  static EncodeOutcome failed(std::string m) { return {Kind::Failed, std::move(m), -1}; }
  static EncodeOutcome cancelled() { return {Kind::Cancelled, {}, -1}; }
};

// expected_us <= 0: progress cannot be measured and stays 0.
// args are in the exact argument form (platform::path_arg, tool_file_arg).
EncodeOutcome run_ffmpeg(const std::filesystem::path& ffmpeg, const std::vector<std::string>& args,
                         int64_t expected_us, const std::shared_ptr<JobState>& job);

// FFmpeg messages that say nothing a user can act on and would flood the run
// log (swscale's "deprecated pixel format used, make sure you did set range
// correctly" arrives many times per copy with a JPEG watermark). They are left
// out of the run log unless FISSORA_VERBOSE_FFMPEG is set to a non-empty value.
bool is_known_harmless_ffmpeg_message(std::string_view line);

// The progress value for one trimmed stdout line, or -1 when the line does not
// move the progress: "out_time_us=N" with a strict signed integer N.
int64_t parse_progress_line(std::string_view line, int64_t expected_us);

}  // namespace fissora
