// The plan of a job as JSON lines (shared by `plan` and `run --dry-run`).
#pragma once

#include <ostream>

#include "options/job_config.h"

namespace fissora::cli {

// The JSON lines go to `out`; the seed in force ("随机种子: N") and problems
// to `err`. 0 when every input was planned, 1 when the source folder is missing or a
// probe failed, 2 when the tools are missing.
int print_plan(const JobConfig& config, std::ostream& out, std::ostream& err);

}  // namespace fissora::cli
