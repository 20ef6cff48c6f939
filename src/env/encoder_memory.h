// The quick encoder test's answer kept between runs, in "encoder.json" in
// the data folder, so that a terminal command or a job started again does not
// pay for three test encodes before its first real one.
//
// Only the software answer is kept. It is the costly one (every hardware
// test has to fail first), and a kept "libx264" can at worst leave a newly
// usable card unused until the key changes, never make a copy fail. The key
// is the ffmpeg file (path, size, modification time) and the system's
// graphics signature (platform/graphics.h): a replaced ffmpeg, a card or a
// driver that comes or goes tests again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace fissora {

struct EncoderMemoryKey {
  std::string ffmpeg;
  uintmax_t size = 0;
  int64_t mtime = 0;
  std::string graphics;
};

// Nothing when the file cannot be looked at or the system has no graphics signature.
std::optional<EncoderMemoryKey> encoder_memory_key(const std::filesystem::path& ffmpeg);

// The data folder's "encoder.json"; nothing without a data folder.
std::optional<std::filesystem::path> encoder_memory_file();

// True when `file` holds the software answer for exactly this key.
bool recalls_software_answer(const std::filesystem::path& file, const EncoderMemoryKey& key);
// Replaces `file` with the software answer for this key; failures are ignored.
void remember_software_answer(const std::filesystem::path& file, const EncoderMemoryKey& key);

}  // namespace fissora
