// Which H.264 encoder really works here: a 0.1 s test encode per candidate.
// The quick form stops at the first working hardware encoder; nothing is cached.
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

}  // namespace fissora
