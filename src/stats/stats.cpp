#include "stats/stats.h"

#include <fstream>
#include <random>
#include <sstream>

#include "platform/clock.h"
#include "platform/paths.h"
#include "text/text.h"

namespace fissora {

namespace fs = std::filesystem;

namespace {
constexpr const char* kFolder = "Fissora";
constexpr const char* kFile = "stats.json";

std::optional<std::string> roaming_value() {
  auto v = platform::appdata_env();
  if (!v) return std::nullopt;
  std::string t = text::trim(*v);
  if (t.empty()) return std::nullopt;
  return t;
}

bool read_u64(const nlohmann::json& j, const char* key, uint64_t& out) {
  const auto it = j.find(key);
  if (it == j.end()) return true;
  if (!it->is_number_unsigned()) return false;  // negative counts, fractions and text are refused
  out = it->get<uint64_t>();
  return true;
}

bool read_i64(const nlohmann::json& j, const char* key, int64_t& out) {
  const auto it = j.find(key);
  if (it == j.end()) return true;
  if (it->is_number_unsigned()) {
    if (it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return false;
    out = static_cast<int64_t>(it->get<uint64_t>());
    return true;
  }
  if (!it->is_number_integer()) return false;
  out = it->get<int64_t>();
  return true;
}
}  // namespace

std::optional<fs::path> data_folder() {
  auto v = roaming_value();
  if (!v) return std::nullopt;
  const fs::path d = platform::text_path(*v) / kFolder;
  if (!d.is_absolute()) return std::nullopt;
  std::error_code ec;
  fs::create_directories(d, ec);
  if (ec || !platform::is_dir(d)) return std::nullopt;
  return d;
}

fs::path stats_path() {
  if (auto d = data_folder()) return *d / kFile;
  return platform::temp_dir() / kFolder / kFile;
}

Stats parse_stats(std::string_view text) {
  Stats s;
  if (!text::is_valid_utf8(text)) return {};
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return {};
  if (!read_u64(j, "totalJobs", s.totalJobs) || !read_u64(j, "totalFiles", s.totalFiles) ||
      !read_u64(j, "totalCopies", s.totalCopies) || !read_i64(j, "firstRun", s.firstRun) ||
      !read_i64(j, "lastRun", s.lastRun))
    return {};
  if (const auto it = j.find("lastMode"); it != j.end()) {
    if (!it->is_string()) return {};
    s.lastMode = it->get<std::string>();
  }
  return s;
}

Stats load_stats() {
  std::ifstream in(stats_path(), std::ios::binary);
  if (!in) return {};
  std::stringstream ss;
  ss << in.rdbuf();
  return parse_stats(ss.str());
}

nlohmann::ordered_json stats_json(const Stats& s) {
  nlohmann::ordered_json j;
  j["totalJobs"] = s.totalJobs;
  j["totalFiles"] = s.totalFiles;
  j["totalCopies"] = s.totalCopies;
  j["firstRun"] = s.firstRun;
  j["lastRun"] = s.lastRun;
  j["lastMode"] = s.lastMode;
  return j;
}

std::string format_stats(const Stats& s) {
  // dump(2) writes exactly the agreed shape; ensure_ascii stays off so
  // Chinese text is written as it is.
  return stats_json(s).dump(2);
}

void record_job(std::string_view mode, uint64_t files, uint64_t copies) {
  const int64_t now = platform::system_time_ns() / 1'000'000'000;
  Stats s = load_stats();
  if (s.firstRun == 0) s.firstRun = now;
  s.lastRun = now;
  s.lastMode = std::string(mode);
  s.totalJobs += 1;
  s.totalFiles += files;
  s.totalCopies += copies;
  const fs::path path = stats_path();
  // A private name beside the file, so a crash mid-write leaves the old
  // statistics whole and two programs never share a temporary file.
  const fs::path tmp = path.string() + ".tmp" + std::to_string(std::random_device{}());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out << format_stats(s);
    out.flush();
    if (!out) {
      std::error_code ec;
      fs::remove(tmp, ec);
      return;
    }
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) fs::remove(tmp, ec);
}

void reset_stats() {
  std::error_code ec;
  fs::remove(stats_path(), ec);
}

std::string data_dir_text() {
  auto v = roaming_value();
  if (!v) return platform::path_text(platform::temp_dir());
  std::string t = *v;
  const char sep = platform::path_list_separator() == ';' ? '\\' : '/';
  while (!t.empty() && (t.back() == sep || t.back() == '\\')) t.pop_back();
  return t + sep + kFolder;
}

}  // namespace fissora
