// One copy, run with all its safety: never onto a file of the scan or an
// output the job already wrote, ffmpeg writes a private work file that is
// renamed onto the output only after a good encode and removed otherwise, a
// downloaded watermark serves this copy only, and the job's cancel flag ends
// the encode. The job runner and `fissora exec` take every copy through
// these two steps, once each.
#pragma once

#include <memory>
#include <optional>

#include "job/copy/copy_outcome.h"
#include "job/copy/copy_plan.h"
#include "job/copy/output_guard.h"
#include "job/events/job_state.h"
#include "locate/tool_locator.h"

namespace fissora {

// A complete output: there, and ffprobe finds its picture and a duration. A
// file cut short by a killed encode never carries the output's name (work
// files are renamed only after a good encode), but a file from elsewhere might.
bool complete_output(const ToolPaths& tools, const fs::path& output);

// The checks of one copy before anything is fetched or encoded for it, in
// their order: not onto a source or an output this job wrote (refused), with
// `skip_existing` a complete output left as it is (skipped), and its folder
// made. Nothing when the copy may go ahead.
std::optional<CopyOutcome> check_copy(OutputGuard& guard, const CopyTarget& target, const ToolPaths& tools,
                                      bool skip_existing);

// The copy's encode, after check_copy let it go ahead: Written, Failed (the
// message says why) or Cancelled.
CopyOutcome run_planned_copy(const CopyPlan& plan, const ToolPaths& tools, OutputGuard& guard,
                             const std::shared_ptr<JobState>& job);

}  // namespace fissora
