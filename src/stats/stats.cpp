#include "stats/stats.h"

#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "text/json_depth.h"
#include "text/text.h"

namespace fissora {

namespace fs = std::filesystem;

namespace {
constexpr const char* kFolder = "Fissora";
constexpr const char* kFile = "stats.json";

// The one rule for where the data folder is: the roaming data variable's
// trimmed value without trailing separators, then "Fissora". Nothing when the
// variable is unset or blank. data_folder() uses it only when it is absolute;
// the account page shows it as it is.
std::optional<std::string> data_folder_text() {
  auto v = platform::appdata_env();
  if (!v) return std::nullopt;
  std::string t = text::trim(*v);
  if (t.empty()) return std::nullopt;
  const char sep = platform::path_list_separator() == ';' ? '\\' : '/';
  while (!t.empty() && (t.back() == '/' || t.back() == '\\')) t.pop_back();
  return t + sep + kFolder;
}

// Each reader leaves `out` at its default when the member is not of its type.
bool read_member(const nlohmann::json& v, uint64_t& out) {
  if (!v.is_number_unsigned()) return false;  // negative counts, fractions and text are refused
  out = v.get<uint64_t>();
  return true;
}

bool read_member(const nlohmann::json& v, int64_t& out) {
  if (v.is_number_unsigned()) {
    if (v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return false;
    out = static_cast<int64_t>(v.get<uint64_t>());
    return true;
  }
  if (!v.is_number_integer()) return false;
  out = v.get<int64_t>();
  return true;
}

bool read_member(const nlohmann::json& v, std::string& out) {
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

template <class T>
void take(const nlohmann::json& j, const char* key, T& out, bool& intact) {
  const auto it = j.find(key);
  if (it == j.end()) return;
  if (!read_member(*it, out)) intact = false;
}

// The file as bytes; nothing when it cannot be opened (missing included).
std::optional<std::string> read_whole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace

std::optional<fs::path> data_folder_location() {
  auto t = data_folder_text();
  if (!t) return std::nullopt;
  fs::path d = platform::text_path(*t);
  if (!d.is_absolute()) return std::nullopt;
  return d;
}

std::optional<fs::path> data_folder() {
  auto d = data_folder_location();
  if (!d) return std::nullopt;
  std::error_code ec;
  fs::create_directories(*d, ec);
  if (ec || !platform::is_dir(*d)) return std::nullopt;
  return d;
}

fs::path stats_path() {
  if (auto d = data_folder()) return *d / kFile;
  return platform::temp_dir() / kFolder / kFile;
}

StatsRead read_stats_text(std::string_view text) {
  StatsRead r;
  if (!text::is_valid_utf8(text) || text::json_too_deep_at(text)) return {Stats{}, false};
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return {Stats{}, false};
  Stats& s = r.stats;
  take(j, "totalJobs", s.totalJobs, r.intact);
  take(j, "totalFiles", s.totalFiles, r.intact);
  take(j, "totalCopies", s.totalCopies, r.intact);
  take(j, "firstRun", s.firstRun, r.intact);
  take(j, "lastRun", s.lastRun, r.intact);
  take(j, "lastMode", s.lastMode, r.intact);
  return r;
}

Stats parse_stats(std::string_view text) { return read_stats_text(text).stats; }

Stats load_stats() {
  const auto text = read_whole(stats_path());
  return text ? parse_stats(*text) : Stats{};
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

void record_job(std::string_view mode, uint64_t files, uint64_t copies, int64_t started_at) {
  const int64_t now = platform::system_time_ns() / 1'000'000'000;
  const int64_t started = started_at > 0 && started_at <= now ? started_at : now;
  const fs::path path = stats_path();
  const auto text = read_whole(path);
  if (!text && platform::is_file(path)) return;   // there but unreadable: never replace what we cannot see
  StatsRead read = text ? read_stats_text(*text) : StatsRead{};
  // The user's totals are never written over unseen: a file that did not
  // read whole stays beside the new one.
  if (!read.intact && !platform::keep_aside(path)) return;
  Stats s = read.stats;
  if (s.firstRun == 0 || started < s.firstRun) s.firstRun = started;
  s.lastRun = now;
  s.lastMode = std::string(mode);
  s.totalJobs += 1;
  s.totalFiles += files;
  s.totalCopies += copies;
  // Replaced whole: a crash mid-write leaves the old statistics as they were.
  platform::write_file_replacing(path, format_stats(s));
}

void reset_stats() {
  std::error_code ec;
  fs::remove(stats_path(), ec);
}

std::string data_dir_text() {
  if (auto t = data_folder_text()) return *t;
  return platform::path_text(platform::temp_dir());
}

}  // namespace fissora
