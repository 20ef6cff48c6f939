// What a job would touch before it starts: the inputs it would find, in the
// order it would take them, and the output files of that job that already
// exist (they would be replaced). Reads the disk only; starts nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "options/job_config.h"

namespace fissora {

struct JobPreview {
  std::vector<std::string> files;      // inputs relative to the source folder, job order
  uint64_t outputs = 0;                // output files the job would write
  uint64_t existing_total = 0;         // of them, how many already exist
  std::vector<std::string> existing;   // their paths relative to the output folder (first ones only)
  std::string busy;                    // why the output folder cannot be used now (another job holds it), else ""
};

inline constexpr size_t kPreviewExistingListed = 50;

JobPreview preview_job(const JobConfig& config);

// {"files": [...], "outputs": n, "existing_total": n, "existing": [...], "busy": text}
nlohmann::ordered_json job_preview_json(const JobPreview& p);

}  // namespace fissora
