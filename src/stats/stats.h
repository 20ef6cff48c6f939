// Usage statistics in "stats.json" in the program's data folder: every job
// that went through its files or began encoding (cancelled and failed ones
// too), their inputs and successful outputs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace fissora {

struct Stats {
  uint64_t totalJobs = 0;
  uint64_t totalFiles = 0;
  uint64_t totalCopies = 0;
  int64_t firstRun = 0;   // seconds since 1970; 0: none yet
  int64_t lastRun = 0;
  std::string lastMode;
};

// The data folder from the roaming data variable: value/Fissora when the
// trimmed value is an absolute path that can be created; else nothing.
std::optional<std::filesystem::path> data_folder();
// The same folder without creating it: value/Fissora when the trimmed value
// is an absolute path, whether or not it exists; else nothing.
std::optional<std::filesystem::path> data_folder_location();
// data_folder(), else the temporary folder's "Fissora" (not created).
std::filesystem::path stats_path();

// What a statistics text holds. A member of the wrong type takes its default
// while every other member keeps its value; `intact` is false whenever some
// of the text could not be taken (not UTF-8, not a JSON object, a bad member),
// so the file is kept aside before it is replaced.
struct StatsRead {
  Stats stats;
  bool intact = true;
};
StatsRead read_stats_text(std::string_view text);

// Defaults for anything unreadable.
Stats load_stats();
Stats parse_stats(std::string_view text);
// The exact file text: pretty-printed, two-blank indent, no final line break.
std::string format_stats(const Stats& s);
// Adds one job that started at `started_at` (seconds since 1970; 0: now). The
// first use is the earliest start recorded, so a job that ends after a later
// one keeps its place. Failures are ignored. The file is replaced atomically; a file
// that did not read whole is first renamed to "stats.json.bad" (or .bad.2 ...).
void record_job(std::string_view mode, uint64_t files, uint64_t copies, int64_t started_at = 0);
void reset_stats();

nlohmann::ordered_json stats_json(const Stats& s);
// The folder shown on the account page.
std::string data_dir_text();

}  // namespace fissora
