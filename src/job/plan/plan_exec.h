// Running the copies of a plan (`fissora exec`): each planned copy with all of
// a job's safety (run_planned_copy: never onto a source, a private work file
// renamed onto the output only after a good encode with pictures, the cancel
// flag), one after another, reported through the job events and one
// "job:copy" event per plan line with its outcome.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "job/events/event_sink.h"
#include "job/plan/plan_lines.h"
#include "job/state/app_state.h"

namespace fissora {

inline constexpr const char* kExecMode = "执行计划";

// The outcome words of "job:copy" events.
namespace copy_status {
inline constexpr const char* kOk = "ok";              // written now
inline constexpr const char* kSkipped = "skipped";    // --skip-existing: a complete output was there
inline constexpr const char* kFailed = "failed";      // not written (the message says why)
inline constexpr const char* kCancelled = "cancelled";  // its encode was cancelled
inline constexpr const char* kNotRun = "not_run";     // never started: cancelled before it
}  // namespace copy_status

struct ExecOptions {
  bool skip_existing = false;   // a copy whose output exists and ffprobe reads as a video is not encoded again
};

struct ExecSummary {
  uint64_t ok = 0, skipped = 0, failed = 0, not_run = 0;
  bool cancelled = false;
  bool tools_missing = false;   // nothing ran: ffmpeg / ffprobe were not found
};

// Runs `copies` in order. `sources` are the files no copy may be written onto
// (every input of the whole plan, not only of this share). Events: job:log and
// job:progress as a job sends them, then for each line one job:copy
// {line, input, output, status, message}, and at the end one job:done with
// mode "执行计划". Thread: the caller's; the cancel flag may be set from any thread.
ExecSummary run_plan(const std::shared_ptr<EventSink>& host, const std::vector<PlannedCopy>& copies,
                     const std::vector<fs::path>& sources, const ExecOptions& options, const CancelFlag& cancel);

}  // namespace fissora
