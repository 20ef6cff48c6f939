/*
 * Runs the copies of a plan in order. run_plan finds ffmpeg and ffprobe and builds one OutputGuard
 * over every plan input. Each copy is then reported in one of four ways: not run after a cancel,
 * failed on its line's problem, settled by check_copy, or encoded by run_planned_copy. Every
 * outcome passes through one CopyTally, which counts it into the shared CopyCounts and calls back
 * to emit one "job:copy" event. The closing summary is read from those counts.
 */
#include "job/plan/plan_exec.h"

#include "job/copy/copy_outcome.h"
#include "job/copy/copy_plan.h"
#include "job/copy/copy_run.h"
#include "job/copy/output_guard.h"
#include "job/events/events.h"
#include "job/events/job_state.h"
#include "job/input/probe.h"
#include "locate/tool_locator.h"
#include "platform/paths.h"
#include "product/product.h"

namespace fissora {

namespace {

// The keys of ordered_json keep insertion order, so every event lists line, input, output, status
// and message in that order.
void report_line(EventSink& host, const PlannedCopy& c, const char* status, const std::string& message) {
  nlohmann::ordered_json p;
  p["line"] = c.line;
  p["input"] = c.input;
  p["output"] = c.output;
  p["status"] = status;
  p["message"] = message;
  host.emit("job:copy", p);
}

// Refused and Failed both become "failed". NotRun, like any kind not listed, falls through to
// "not_run".
const char* status_word(CopyOutcome::Kind kind) {
  switch (kind) {
    case CopyOutcome::Kind::Written: return copy_status::kOk;
    case CopyOutcome::Kind::Skipped: return copy_status::kSkipped;
    case CopyOutcome::Kind::Refused:
    case CopyOutcome::Kind::Failed: return copy_status::kFailed;
    case CopyOutcome::Kind::Cancelled: return copy_status::kCancelled;
    case CopyOutcome::Kind::NotRun: break;
  }
  return copy_status::kNotRun;
}

}  // namespace

ExecSummary run_plan(const std::shared_ptr<EventSink>& host, const std::vector<PlannedCopy>& copies,
                     const std::vector<fs::path>& sources, const ExecOptions& options, const CancelFlag& cancel) {
  ExecSummary sum;
  auto job = std::make_shared<JobState>();
  job->host = host;
  job->cancel = cancel;
  // There is one copy per line, so copy_total stays 1. total_units is at least 1, so an empty plan
  // still gives a progress ratio with a nonzero divisor.
  job->file_total = copies.size();
  job->copy_total = 1;
  job->total_units = std::max<uint64_t>(1, copies.size());
  CopyCounts counts;
  // The tally writes into counts as each outcome is reported; the final totals are read from
  // counts.
  CopyTally tally(*job, counts);

  emit_log(*job, log_kind::kBanner, std::string(product::kMaker) + " " + product::kSite);
  emit_log(*job, log_kind::kInfo, "任务类型: " + std::string(kExecMode) + "（" + std::to_string(copies.size()) + " 份）");
  auto tools = locate_tools();
  // Without the tools nothing runs: every line gets a not_run event, and job:done reports zero
  // written, zero failed and no cancel.
  if (!tools) {
    emit_log(*job, log_kind::kErr, "未找到 ffmpeg / ffprobe：" + tools.error());
    for (const auto& c : copies) report_line(*host, c, copy_status::kNotRun, "");
    sum.not_run = copies.size();
    sum.tools_missing = true;
    emit_done(*host, 0, 0, false, kExecMode);
    return sum;
  }
  emit_log(*job, log_kind::kDim, "ffmpeg: " + platform::path_text(tools->ffmpeg));
  if (options.skip_existing) emit_log(*job, log_kind::kDim, "已存在且完整的成品将跳过");
  emit_log(*job, log_kind::kSep, thin_separator());

  // No source folder: the inputs named by the plan are the sources.
  OutputGuard guard(JobConfig{}, fs::path(), sources);
  // Each line is one copy the job's walk planned; it goes through the same
  // checks, encode and report as the job's own copies.
  for (size_t k = 0; k < copies.size(); ++k) {
    const PlannedCopy& c = copies[k];
    // A skipped outcome is reported with an empty message; every other outcome passes on its own
    // message.
    const auto report = [&](const CopyOutcome& o) {
      tally.report(o, [&] { report_line(*host, c, status_word(o.kind), o.kind == CopyOutcome::Kind::Skipped ? "" : o.message); });
    };
    // sum.cancelled never resets, so once the flag is seen every later line is reported not run
    // without being started.
    if (job->cancelled()) sum.cancelled = true;
    if (sum.cancelled) {
      report(CopyOutcome::not_run());
      continue;
    }
    job->begin_file(k + 1, c.input, stage::kEncoding);
    job->copy_index = 1;
    emit_log(*job, log_kind::kFile, "[" + std::to_string(k + 1) + "/" + std::to_string(copies.size()) + "] 第 " +
                                     std::to_string(c.line) + " 行: " + c.input);
    // A problem found when the line was parsed fails the copy before check_copy or ffmpeg runs.
    if (!c.problem.empty()) {
      report(CopyOutcome::failed(c.problem));
      continue;
    }
    const CopyPlan plan = copy_plan_of(c);
    // An outcome returned here ends the line without encoding.
    if (auto early = check_copy(guard, copy_target_of(plan), *tools, options.skip_existing)) {
      report(*early);
      continue;
    }
    emit_log(*job, log_kind::kDim, "  -> " + c.output + " (" + c.description + ")");
    const CopyOutcome outcome = run_planned_copy(plan, *tools, guard, job);
    // A cancelled encode also sets sum.cancelled, so all remaining lines take the not-run branch
    // above.
    if (outcome.kind == CopyOutcome::Kind::Cancelled) sum.cancelled = true;
    report(outcome);
  }
  // The totals come from the tally, so they agree with the job:copy events it emitted.
  sum.ok = counts.written;
  sum.skipped = counts.skipped;
  sum.failed = counts.failed;
  sum.not_run = counts.not_run;

  job->set_stage(sum.cancelled ? stage::kCancelled : stage::kDone);
  // The last progress event shows every unit done, however many lines actually ran.
  job->done_units = job->total_units;
  job->current_progress = 0;
  emit_progress(*job);
  emit_log(*job, log_kind::kSep, double_separator());
  emit_log(*job, sum.cancelled ? log_kind::kWarn : log_kind::kInfo, tally.summary_line());
  // job:done carries only the written and failed counts; skipped and not-run lines appear in the
  // summary line.
  emit_done(*host, sum.ok, sum.failed, sum.cancelled, kExecMode);
  return sum;
}

}  // namespace fissora
