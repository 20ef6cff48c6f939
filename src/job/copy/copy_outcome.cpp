/*
 * Turns each copy's outcome into a log line, the shared counts, the job's counters and one unit of
 * progress. input_failed does the same for all copies of a failed input at once. summary_line
 * reads the counts back.
 */
#include "job/copy/copy_outcome.h"

#include "job/events/events.h"
#include "job/events/failure_cause.h"

namespace fissora {

void CopyTally::report(const CopyOutcome& o, const std::function<void()>& between) {
  using Kind = CopyOutcome::Kind;
  // A copy never reached returns before done_units and the progress event, so it adds no progress.
  if (o.kind == Kind::NotRun) {
    counts_.not_run += 1;
    if (between) between();
    return;
  }
  // Clears the current copy's partial progress before this copy is counted as done.
  job_.current_progress = 0;
  job_.done_units.fetch_add(1);
  switch (o.kind) {
    // Counted before the line goes out: a fault while reporting must not
    // lose a copy that is already written.
    case Kind::Written:
      counts_.written += 1;
      emit_log(job_, log_kind::kOk, "     完成");
      job_.count_success();
      break;
    case Kind::Skipped:
      counts_.skipped += 1;
      emit_log(job_, log_kind::kOk, "     成品已存在且完整，跳过: " + o.message);
      job_.count_skipped();
      break;
    case Kind::Refused:
      // The message is logged as given, without the failure prefix, yet it still counts as failed.
      emit_log(job_, log_kind::kErr, "  " + o.message);
      counts_.failed += 1;
      job_.count_failure(1, o.message);
      break;
    case Kind::Failed:
      counts_.failed += 1;
      emit_log(job_, log_kind::kErr, "     失败: " + o.message);
      // The message is split into a reason and a detail for the job's failure record.
      job_.count_failure(1, "失败: " + failure_reason_part(o.message), failure_detail_part(o.message));
      break;
    case Kind::Cancelled:
      // A cancelled copy changes none of the counts, only done_units.
      emit_log(job_, log_kind::kWarn, "     已取消");
      break;
    case Kind::NotRun:
      break;
  }
  if (between) between();
  emit_progress(job_);
}

void CopyTally::input_failed(uint64_t copies, const std::string& line, const std::string& file_reason,
                             const std::string& file_detail) {
  emit_log(job_, log_kind::kErr, line);
  counts_.failed += copies;
  job_.count_failure(copies, file_reason, file_detail);
  // Every copy of the input advances progress at once, so the total can still be reached.
  job_.done_units.fetch_add(copies);
  emit_progress(job_);
}

std::string CopyTally::summary_line() const {
  std::string s = "处理完成: 成功 " + std::to_string(counts_.written) + ", 失败 " + std::to_string(counts_.failed);
  if (counts_.skipped) s += ", 跳过 " + std::to_string(counts_.skipped);
  if (counts_.not_run) s += ", 未执行 " + std::to_string(counts_.not_run);
  return s;
}

}  // namespace fissora
