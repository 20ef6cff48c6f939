/*
 * Keeps one remembered encoder answer as a small JSON file. key_json turns the key into an object,
 * and both the check and the write use that object together with the fixed software encoder id. A
 * file that is missing, unreadable, not JSON or missing a field means nothing is recalled. The
 * write passes through write_file_replacing.
 */
#include "env/encoder_memory.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/files.h"
#include "platform/graphics.h"
#include "platform/paths.h"
#include "stats/stats.h"

namespace fissora {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFile = "encoder.json";
constexpr const char* kSoftware = "libx264";

nlohmann::json key_json(const EncoderMemoryKey& key) {
  return {{"ffmpeg", key.ffmpeg}, {"size", key.size}, {"mtime", key.mtime}, {"graphics", key.graphics}};
}

}  // namespace

std::optional<EncoderMemoryKey> encoder_memory_key(const fs::path& ffmpeg) {
  std::error_code ec;
  const auto size = fs::file_size(ffmpeg, ec);
  if (ec) return std::nullopt;
  const auto mtime = fs::last_write_time(ffmpeg, ec);
  if (ec) return std::nullopt;
  auto graphics = platform::graphics_signature();
  if (!graphics) return std::nullopt;
  // The modification time is stored as the filesystem clock's raw tick count, so it only matches a
  // key taken the same way.
  return EncoderMemoryKey{platform::path_text(ffmpeg), size,
                          static_cast<int64_t>(mtime.time_since_epoch().count()), std::move(*graphics)};
}

std::optional<fs::path> encoder_memory_file() {
  auto dir = data_folder();
  if (!dir) return std::nullopt;
  return *dir / kFile;
}

bool recalls_software_answer(const fs::path& file, const EncoderMemoryKey& key) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, text that is not JSON parses to a discarded value, which fails the
  // is_object test below.
  const auto j = nlohmann::json::parse(text.str(), nullptr, false);
  if (!j.is_object() || !j.contains("key") || !j.contains("encoder")) return false;
  // Whole-object equality is used, so any differing field (the graphics signature too) or any
  // extra stored field makes the recall fail.
  return j["key"] == key_json(key) && j["encoder"] == kSoftware;
}

void remember_software_answer(const fs::path& file, const EncoderMemoryKey& key) {
  const nlohmann::json j = {{"key", key_json(key)}, {"encoder", kSoftware}};
  platform::write_file_replacing(file, j.dump(1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace fissora
