// Reading a JobConfig for the terminal commands: a file or standard input,
// or one made from the page's defaults and a preset.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <ostream>
#include <string>

#include "options/job_config.h"
#include "text/result.h"

namespace fissora::cli {

// PATH or "-" for standard input. Error: a reading or reader error.
Result<JobConfig> read_config_file(const std::string& path);

struct QuickJob {
  std::string src, dst;
  uint64_t copies = 2;
  std::string preset = "standard";
  std::optional<std::string> convert;   // "to-portrait" / "to-landscape"
  std::optional<std::string> mode;      // blur, color, crop, stretch, rotate
};

// The job the page would start with its defaults and the given choices.
Result<JobConfig> make_quick_job(const QuickJob& q);

// One "警告: " line on `err` for each member whose word is unknown, saying
// what it is read as; the job itself goes on with that reading.
void warn_unknown_words(const JobConfig& config, std::ostream& err);

// The words of the terminal's options as their help shows them: "blur | color | ...".
std::string preset_words();
std::string direction_words();
std::string mode_words();
// --seed, --diversity, --verify over a configuration from any source.
struct JobFlags {
  std::optional<uint64_t> seed;
  bool diversity = false;
  bool verify = false;
  bool any() const { return seed || diversity || verify; }
};

// Sets the fission options the flags name. Error: a flag on a conversion job.
Status apply_job_flags(JobConfig& c, const JobFlags& f);

// Adds --seed, --diversity and --verify to a subcommand.
void add_job_flags(CLI::App& sub, JobFlags& f, bool with_switches);

}  // namespace fissora::cli
