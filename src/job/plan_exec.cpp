/*
 * Runs the copies of a plan in order. run_plan locates the tools and builds one OutputGuard over
 * every plan input. Each line gets exactly one status: not run after a cancel, failed on its
 * problem, skipped when skip_existing finds a complete output, or the outcome of run_planned_copy.
 * run_plan counts these statuses into ExecSummary itself and emits one job:copy event per line.
 * done_units advances once for each line started, and the run ends with a summary log and one
 * job:done.
 */
#include "job/plan_exec.h"

#include "config/tool_locator.h"
#include "job/copy_plan.h"
#include "job/copy_run.h"
#include "job/events.h"
#include "job/job_state.h"
#include "job/output_guard.h"
#include "job/probe.h"
#include "platform/paths.h"
#include "product/product.h"

namespace fissora {

namespace {

// Fields go out in the order line, input, output, status, message, as ordered_json keeps it.
void report_copy(EventSink& host, const PlannedCopy& c, const char* status, const std::string& message) {
  nlohmann::ordered_json p;
  p["line"] = c.line;
  p["input"] = c.input;
  p["output"] = c.output;
  p["status"] = status;
  p["message"] = message;
  host.emit("job:copy", p);
}

// A complete output: there, and ffprobe finds its picture. A file cut short by
// a killed encode never carries the output's name (work files are renamed
// only after a good encode), but a file from elsewhere might.
bool complete_output(const ToolPaths& tools, const fs::path& output) {
  // A missing or non-regular path counts as not complete, without starting ffprobe.
  if (!platform::is_file(output)) return false;
  // The probe runs with the default limits: a one-minute wait and no cancel poll.
  auto probe = probe_media(tools.ffprobe, output);
  // A file that ffprobe reads but that reports zero duration is encoded again.
  return probe.ok() && probe->duration_us > 0;
}

// Only output, args, description and expected_us come from the line; key and output_name are
// derived from the output path.
CopyPlan copy_plan_of(const PlannedCopy& c) {
  CopyPlan plan;
  plan.output = platform::text_path(c.output);
  plan.key = path_key(plan.output);
  plan.output_name = plan.output.filename();
  plan.args = c.args;
  plan.description = c.description;
  plan.expected_us = c.expected_us;
  return plan;
}

}  // namespace

ExecSummary run_plan(const std::shared_ptr<EventSink>& host, const std::vector<PlannedCopy>& copies,
                     const std::vector<fs::path>& sources, const ExecOptions& options, const CancelFlag& cancel) {
  ExecSummary sum;
  auto job = std::make_shared<JobState>();
  job->host = host;
  job->cancel = cancel;
  job->file_total = copies.size();
  job->copy_total = 1;
  // total_units is at least 1, so an empty plan still gives a progress ratio with a nonzero
  // divisor.
  job->total_units = std::max<uint64_t>(1, copies.size());

  emit_log(*job, log_kind::kBanner, std::string(product::kMaker) + " " + product::kSite);
  emit_log(*job, log_kind::kInfo, "任务类型: " + std::string(kExecMode) + "（" + std::to_string(copies.size()) + " 份）");
  auto tools = locate_tools();
  // Without tools every line is reported not run, and job:done shows no success, no failure and no
  // cancel.
  if (!tools) {
    emit_log(*job, log_kind::kErr, "未找到 ffmpeg / ffprobe：" + tools.error());
    for (const auto& c : copies) report_copy(*host, c, copy_status::kNotRun, "");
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
  for (size_t k = 0; k < copies.size(); ++k) {
    const PlannedCopy& c = copies[k];
    // Once set, sum.cancelled stays set, so every later line is counted and reported not run.
    if (job->cancelled()) sum.cancelled = true;
    if (sum.cancelled) {
      report_copy(*host, c, copy_status::kNotRun, "");
      ++sum.not_run;
      continue;
    }
    // Progress fields are set before the file log, so that log and any progress event refer to
    // this line.
    job->file_index = k + 1;
    job->copy_index = 1;
    job->set_file_name(c.input);
    job->current_progress = 0;
    job->set_stage(stage::kEncoding);
    emit_log(*job, log_kind::kFile, "[" + std::to_string(k + 1) + "/" + std::to_string(copies.size()) + "] 第 " +
                                     std::to_string(c.line) + " 行: " + c.input);

    // status starts as ok and a branch may replace it. It is only ever one of the copy_status
    // pointers, so the comparisons below compare those pointers.
    const char* status = copy_status::kOk;
    std::string message;
    if (!c.problem.empty()) {
      status = copy_status::kFailed;
      message = c.problem;
      emit_log(*job, log_kind::kErr, "     失败: " + message);
    } else if (options.skip_existing && complete_output(*tools, platform::text_path(c.output))) {
      status = copy_status::kSkipped;
      emit_log(*job, log_kind::kOk, "     成品已存在且完整，跳过: " + c.output);
    } else {
      emit_log(*job, log_kind::kDim, "  -> " + c.output + " (" + c.description + ")");
      const EncodeOutcome outcome = run_planned_copy(copy_plan_of(c), *tools, guard, job);
      // Succeeded leaves status at kOk.
      switch (outcome.kind) {
        case EncodeOutcome::Kind::Succeeded:
          emit_log(*job, log_kind::kOk, "     完成");
          break;
        case EncodeOutcome::Kind::Failed:
          status = copy_status::kFailed;
          message = outcome.message;
          emit_log(*job, log_kind::kErr, "     失败: " + message);
          break;
        case EncodeOutcome::Kind::Cancelled:
          // A cancelled copy sets sum.cancelled, which sends every remaining line to the not-run
          // branch.
          status = copy_status::kCancelled;
          sum.cancelled = true;
          emit_log(*job, log_kind::kWarn, "     已取消");
          break;
      }
    }
    // kCancelled adds to none of the counts; ExecSummary has no field for it.
    if (status == copy_status::kOk) ++sum.ok;
    else if (status == copy_status::kSkipped) ++sum.skipped;
    else if (status == copy_status::kFailed) ++sum.failed;
    report_copy(*host, c, status, message);
    job->current_progress = 0;
    // Only lines that were started advance done_units here; the final assignment below covers the
    // rest.
    job->done_units.fetch_add(1);
    emit_progress(*job);
  }

  job->set_stage(sum.cancelled ? stage::kCancelled : stage::kDone);
  // Done units are set to the total, so the last progress event shows completion even after a
  // cancel.
  job->done_units = job->total_units;
  job->current_progress = 0;
  emit_progress(*job);
  emit_log(*job, log_kind::kSep, double_separator());
  // Skipped and not-run counts appear only when nonzero, for example "处理完成: 成功 3, 失败 1, 跳过 2".
  std::string summary = "处理完成: 成功 " + std::to_string(sum.ok) + ", 失败 " + std::to_string(sum.failed);
  if (sum.skipped) summary += ", 跳过 " + std::to_string(sum.skipped);
  if (sum.not_run) summary += ", 未执行 " + std::to_string(sum.not_run);
  emit_log(*job, sum.cancelled ? log_kind::kWarn : log_kind::kInfo, summary);
  emit_done(*host, sum.ok, sum.failed, sum.cancelled, kExecMode);
  return sum;
}

}  // namespace fissora
