// Ctrl-C for the terminal commands: the first request cancels the job, a
// second one ends the program at once (the encoder dies with it).
#pragma once

#include <functional>
#include <thread>

#include "platform/signals.h"

namespace fissora::cli {

// Call before any other thread starts.
inline void on_interrupt(std::function<void(int count)> handler) {
  platform::block_stop_signals();
  std::thread([handler = std::move(handler)] {
    for (int count = 1;; ++count) {
      platform::wait_for_stop_request();
      handler(count);
    }
  }).detach();
}

}  // namespace fissora::cli
