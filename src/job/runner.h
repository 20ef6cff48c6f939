// The job runner: accepting a job (start_job) and running it on its own
// worker thread, file by file and copy by copy, reporting through events.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "job/events/event_sink.h"
#include "job/state/app_state.h"
#include "options/job_config.h"
#include "text/result.h"

namespace fissora {

inline constexpr const char* kErrNoSource = "请选择素材目录";
inline constexpr const char* kErrNoDest = "请选择成品目录";
inline constexpr const char* kErrSameDirs = "成品目录不能与素材目录相同";
inline constexpr const char* kErrBusy = "已有任务正在运行";
// How the log line and job:done's reason of a job ended by an internal fault begin.
inline constexpr const char* kJobFault = "任务因内部错误中止";

// The folder checks of start_job, in their order. Besides equal texts, two
// spellings of one folder (trailing separator, relative form, a link) are refused.
Status check_job_folders(const std::string& src, const std::string& dst);

// Why the job's choices cannot give what it promises, or "" when they can:
// several copies of each source with no item on would be identical files.
std::string job_choice_problem(const JobConfig& config);

// What a job does besides its configuration.
struct JobRunOptions {
  // A copy whose output is there and complete (complete_output) is left as
  // it is and counted skipped, so a cancelled or failed job can be finished.
  bool skip_existing = false;
};

// Checks, marks the state running with a fresh cancel flag and starts the
// worker. The worker clears both when it ends, whatever happens.
// `warnings`: what reading the configuration passed over or held to a range
// (read_job_config); the run log shows them after its header. `accepted`
// runs once the job is sure to be the one running, before its first event.
Status start_job(const std::shared_ptr<AppState>& state, const std::shared_ptr<EventSink>& host, JobConfig config,
                 std::vector<std::string> warnings = {}, const std::function<void(const JobConfig&)>& accepted = {},
                 JobRunOptions options = {});

// The whole job on the calling thread; reports only through host events.
void run_job(const std::shared_ptr<EventSink>& host, const JobConfig& config, const CancelFlag& cancel,
             const std::vector<std::string>& warnings = {}, const JobRunOptions& options = {});

}  // namespace fissora
