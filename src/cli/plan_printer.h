// The plan of a job as JSON lines (shared by `plan` and `run --dry-run`).
#pragma once

#include <ostream>

#include "options/job_config.h"

namespace fissora::cli {

// 0 when every input was planned, 1 when the source folder is missing or a
// probe failed, 2 when the tools are missing.
int print_plan(const JobConfig& config, std::ostream& out, std::ostream& err);

}  // namespace fissora::cli
