// Reading a JobConfig for the terminal commands: a file or standard input,
// or one made from the page's defaults and a preset.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <ostream>
#include <string>
#include <vector>

#include "options/job_config.h"
#include "text/result.h"

namespace fissora::cli {

// PATH or "-" for standard input. Error: a reading or reader error.
// `warnings`: the reader's (job_config.h).
Result<JobConfig> read_config_file(const std::string& path, std::vector<std::string>& warnings);

struct QuickJob {
  std::string src, dst;
  std::string preset = "standard";
  std::optional<std::string> convert;   // "to-portrait" / "to-landscape"
  std::optional<std::string> mode;      // blur, color, crop, stretch, rotate
};

// The job the page would start with its defaults and the given choices.
Result<JobConfig> make_quick_job(const QuickJob& q);

// One "警告: " line on `err` for each of the reader's warnings and each member
// whose word is unknown, saying what it is read as; the job itself goes on
// with that reading.
void warn_about_config(const JobConfig& config, const std::vector<std::string>& reader_warnings, std::ostream& err);

// The words of the terminal's options as their help shows them: "blur | color | ...".
std::string preset_words();
std::string direction_words();
std::string mode_words();
// --copies, --seed, --diversity, --verify over a configuration from any
// source. The numbers are kept as typed: the configuration reader judges
// them, so "-1" is refused as -1 with the member's range (a number option
// of the command-line library would wrap it into 18446744073709551615).
// The flags that mirror members of a fission job, each named by its option
// record (`cli`): numbers as typed, and the yes/no flags given.
struct JobFlags {
  std::map<std::string, std::string, std::less<>> numbers;
  std::set<std::string, std::less<>> switches;
  bool any() const { return !numbers.empty() || !switches.empty(); }
};

// Sets the fission members the flags name, through the configuration reader.
// Error: a flag on a conversion job, a number that is not one or is out of its range.
Status apply_job_flags(JobConfig& c, const JobFlags& f, std::vector<std::string>& warnings);

// Adds the flag of every option record that has one to a subcommand; the
// copy count's only `with_copies` (plan takes it from the configuration).
void add_job_flags(CLI::App& sub, JobFlags& f, bool with_copies);

}  // namespace fissora::cli
