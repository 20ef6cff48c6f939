#include "cli/job_handle.h"

#include <cstdlib>

#include "cli/interrupts.h"

namespace fissora::cli {

// The stop requests so far, counted under the state's running_mu so that a
// request cannot slip in between the waiter's check and its sleep.
struct JobHandle::Stops {
  std::shared_ptr<AppState> state;
  uint64_t requested = 0;
};

JobHandle::JobHandle(const Dispatcher& dispatcher)
    : dispatcher_(dispatcher), stops_(std::make_shared<Stops>(Stops{dispatcher.context().state})) {
  // The thread may outlive this handle (it waits for requests as long as the
  // program lives), so it holds the count, never the handle.
  on_interrupt([stops = stops_](int count) {
    // A second request does not wait for the job.
    if (count > 1) std::_Exit(130);
    {
      std::lock_guard lk(stops->state->running_mu);
      stops->requested += 1;
    }
    stops->state->running_cv.notify_all();
  });
}

void JobHandle::wait() {
  AppState& state = *stops_->state;
  uint64_t handled = 0;
  std::unique_lock lk(state.running_mu);
  while (state.running) {
    if (stops_->requested > handled) {
      handled = stops_->requested;
      // cancel_job takes the cancel slot's lock; the two are never held together.
      lk.unlock();
      (void)dispatcher_.call("cancel_job", "");
      lk.lock();
      continue;
    }
    state.running_cv.wait(lk);
  }
}

}  // namespace fissora::cli
