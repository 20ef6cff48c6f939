// Which H.264 encoder really works here: a 0.1 s test encode per candidate.
// The quick form runs the hardware tests side by side and remembers its
// answer for one ffmpeg file (path, size, modification time) for the life of
// the program, the software answer also between runs (env/encoder_memory.h);
// the full form tests every row afresh. A test encode reads no
// input and counts as failed when it has not ended within 30 s (a hanging driver).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fissora {

// The software encoder: the last candidate, and the answer where no hardware works.
inline constexpr const char* kSoftwareEncoder = "libx264";

struct EncoderCandidate {
  const char* id;
  const char* label;
  const char* kind;
};

// In trial order: h264_nvenc, h264_amf, h264_qsv, libx264.
const std::vector<EncoderCandidate>& encoder_candidates();

// The test encode's arguments for one encoder id.
std::vector<std::string> test_encode_args(const std::string& encoder_id);

// First hardware encoder (in trial order) whose test encode exits 0, else
// "libx264". The three tests run at the same time; the answer is known as soon
// as every more preferred test has failed, and tests still running then are
// stopped. Thread-safe: concurrent callers for one ffmpeg share one set of
// test encodes. A file that was replaced or touched is tested again.
std::string probe_best_encoder(const std::filesystem::path& ffmpeg);

// True when `encoder` is a hardware candidate whose test encode failed on
// the way to `detected` (probe_best_encoder's answer): the candidates are
// tried in order, so every one before the answer was tried and failed.
// False for the software row, for candidates after the answer (never
// decided) and for words that are no candidate.
bool failed_in_detection(std::string_view encoder, std::string_view detected);

// One row of the full probe.
struct EncoderProbe {
  std::string id;
  std::string label;
  std::string kind;
  bool available = false;   // the test process started and exited with 0
  uint64_t ms = 0;          // from just before the start until the end, monotonic clock
};

struct EncoderProbeReport {
  std::vector<EncoderProbe> rows;   // all four candidates, in trial order
  std::string best;                 // first available hardware row, else "libx264"
};

// Tests every candidate (the software row too), one process after another,
// without a console window; the software row's result never becomes `best`.
// The rows' times stay comparable because nothing else of this probe runs beside them.
EncoderProbeReport probe_encoders(const std::filesystem::path& ffmpeg);

}  // namespace fissora
