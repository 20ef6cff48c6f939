// The one state object the commands share: the current job's cancel flag and
// the running flag. Each has its own mutex; no code path holds both.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

namespace fissora {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct AppState {
  std::mutex cancel_mu;
  CancelFlag cancel_slot;   // empty when no job runs
  std::mutex running_mu;
  bool running = false;
};

}  // namespace fissora
