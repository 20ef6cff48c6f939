// What became of one copy, and the one place that turns it into the run log's
// line, the job's and the current file's counters and the copy's share of the
// progress. The job runner and `fissora exec` both report through it, so a
// copy reads alike in either.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "job/events/job_state.h"

namespace fissora {

struct CopyOutcome {
  enum class Kind {
    Written,     // encoded and renamed onto its output
    Skipped,     // its output was there and complete (skip-existing); nothing written
    Refused,     // never attempted: a source or an output of this job in the way, no folder, no watermark
    Failed,      // attempted (or its plan line unusable) and not written
    Cancelled,   // its encode was cancelled
    NotRun,      // never reached: the job was cancelled before it
  };
  Kind kind = Kind::Written;
  std::string message;   // Refused, Failed: why; Skipped: the output as text

  static CopyOutcome written() { return {}; }
  static CopyOutcome skipped(std::string output) { return {Kind::Skipped, std::move(output)}; }
  static CopyOutcome refused(std::string why) { return {Kind::Refused, std::move(why)}; }
  static CopyOutcome failed(std::string why) { return {Kind::Failed, std::move(why)}; }
  static CopyOutcome cancelled() { return {Kind::Cancelled, {}}; }
  static CopyOutcome not_run() { return {Kind::NotRun, {}}; }
};

// The counts of one job's copies. Held outside the tally so that whoever
// ends the job after a fault still knows how many were written.
struct CopyCounts {
  uint64_t written = 0, skipped = 0, failed = 0, not_run = 0;
};

class CopyTally {
 public:
  CopyTally(JobState& job, CopyCounts& counts) : job_(job), counts_(counts) {}

  // The copy's line, its counts and one unit of progress. `between` runs
  // after the counts and before the progress event: the check of a written
  // copy, exec's outcome event. A copy never reached has no line and no
  // progress of its own, only its count (and `between`).
  void report(const CopyOutcome& outcome, const std::function<void()>& between = {});

  // An input none of whose `copies` can be made (its probe failed): one
  // error line, and every copy counted failed with the file's reason (and
  // the tool's own words behind it).
  void input_failed(uint64_t copies, const std::string& line, const std::string& file_reason,
                    const std::string& file_detail = {});

  // "处理完成: 成功 N, 失败 N" and, when there were any, ", 跳过 N" and ", 未执行 N".
  std::string summary_line() const;

 private:
  JobState& job_;
  CopyCounts& counts_;
};

}  // namespace fissora
