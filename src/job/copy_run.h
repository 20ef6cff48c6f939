// One planned copy, run with all its safety: never onto a file of the scan or
// an output the job already wrote, ffmpeg writes a private work file that is
// renamed onto the output only after a good encode and removed otherwise, a
// downloaded watermark serves this copy only, and the job's cancel flag ends
// the encode. Used for every copy of a job, and for a single copy given its plan.
#pragma once

#include <memory>

#include "config/tool_locator.h"
#include "job/copy_plan.h"
#include "job/ffmpeg_runner.h"
#include "job/job_state.h"
#include "job/output_guard.h"

namespace fissora {

// The outcome's message says why a copy failed; the caller reports it.
EncodeOutcome run_planned_copy(const CopyPlan& plan, const ToolPaths& tools, OutputGuard& guard,
                               const std::shared_ptr<JobState>& job);

}  // namespace fissora
