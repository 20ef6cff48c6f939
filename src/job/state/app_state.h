// The one state object the commands share: the current job's cancel flag and
// the running flag, and the journal of jobs the pages read. Each has its own mutex; no code path holds both.
// running_cv is notified (after running_mu is let go) each time running turns
// false, so a waiter learns that the worker has ended without polling.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "job/state/job_journal.h"

namespace fissora {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct AppState {
  std::mutex cancel_mu;
  CancelFlag cancel_slot;   // empty when no job runs
  std::mutex running_mu;
  bool running = false;
  std::condition_variable running_cv;   // waits under running_mu
  // The running job and the last ended ones, as every page asks for them;
  // each job's whole log goes into the data folder.
  std::shared_ptr<JobJournal> journal = std::make_shared<JobJournal>(JournalLimits{200, 5000, job_log_folder, {}});
};

}  // namespace fissora
