/*
 * Stores and recalls, as JSON, the stamps of watermark images that passed their check, together
 * with the stamp of the ffprobe that checked them. file_stamp turns a file into its absolute path
 * text, size and raw write time. recall_usable_images returns the kept stamps only when the kept
 * ffprobe stamp equals the caller's. remember_usable_images rewrites the whole file with the given
 * list. Callers compare fresh stamps with recalled ones by plain equality, so any change in path,
 * size or time means the image is probed again.
 */
#include "job/copy/watermark_memory.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/files.h"
#include "platform/paths.h"
#include "stats/stats.h"

namespace fissora {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFile = "watermarks.json";

nlohmann::json stamp_json(const FileStamp& s) { return {{"path", s.path}, {"size", s.size}, {"mtime", s.mtime}}; }

// Any missing key or wrong type gives nothing rather than an exception, so a damaged or
// hand-edited entry is skipped. Size must be an unsigned integer and mtime any integer, as
// stamp_json writes them.
std::optional<FileStamp> stamp_from(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  const auto path = j.find("path"), size = j.find("size"), mtime = j.find("mtime");
  if (path == j.end() || size == j.end() || mtime == j.end()) return std::nullopt;
  if (!path->is_string() || !size->is_number_unsigned() || !mtime->is_number_integer()) return std::nullopt;
  return FileStamp{path->get<std::string>(), size->get<uintmax_t>(), mtime->get<int64_t>()};
}

}  // namespace

std::optional<FileStamp> file_stamp(const fs::path& file) {
  std::error_code ec;
  const fs::path abs = fs::absolute(file, ec);
  if (ec) return std::nullopt;
  const auto size = fs::file_size(abs, ec);
  if (ec) return std::nullopt;
  const auto mtime = fs::last_write_time(abs, ec);
  if (ec) return std::nullopt;
  // The raw tick count of the file clock, with the platform's unit and epoch; it is only ever
  // compared for equality.
  return FileStamp{platform::path_text(abs), size, static_cast<int64_t>(mtime.time_since_epoch().count())};
}

std::optional<fs::path> watermark_memory_file() {
  auto dir = data_folder();
  if (!dir) return std::nullopt;
  return *dir / kFile;
}

std::vector<FileStamp> recall_usable_images(const fs::path& file, const FileStamp& ffprobe) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  // Parsed with exceptions off: bad JSON yields a discarded value, which fails is_object, so
  // nothing is recalled.
  const auto j = nlohmann::json::parse(text.str(), nullptr, false);
  if (!j.is_object() || !j.contains("ffprobe") || !j.contains("usable")) return {};
  // A file kept for another ffprobe (path, size or time differ) recalls nothing, so every image is
  // probed again.
  if (stamp_from(j["ffprobe"]) != ffprobe || !j["usable"].is_array()) return {};
  std::vector<FileStamp> out;
  // Bad entries are dropped one by one; the valid ones still count.
  for (const auto& e : j["usable"])
    if (auto s = stamp_from(e)) out.push_back(std::move(*s));
  return out;
}

void remember_usable_images(const fs::path& file, const FileStamp& ffprobe, const std::vector<FileStamp>& images) {
  nlohmann::json usable = nlohmann::json::array();
  for (const auto& s : images) usable.push_back(stamp_json(s));
  const nlohmann::json j = {{"ffprobe", stamp_json(ffprobe)}, {"usable", std::move(usable)}};
  // The replace handler substitutes invalid UTF-8 in a path instead of throwing.
  platform::write_file_replacing(file, j.dump(1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace fissora
