// Which H.264 encoder really works here: a 0.1 s test encode per candidate.
// The quick form stops at the first working hardware encoder; nothing is cached.
// A test encode reads no input and counts as failed when it has not ended
// within 30 s (a hanging driver).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fissora {

struct EncoderCandidate {
  const char* id;
  const char* label;
  const char* kind;
};

// In trial order: h264_nvenc, h264_amf, h264_qsv, libx264.
const std::vector<EncoderCandidate>& encoder_candidates();

// The test encode's arguments for one encoder id.
std::vector<std::string> test_encode_args(const std::string& encoder_id);

// First hardware encoder whose test encode exits 0, else "libx264".
std::string probe_best_encoder(const std::filesystem::path& ffmpeg);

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
EncoderProbeReport probe_encoders(const std::filesystem::path& ffmpeg);

}  // namespace fissora
