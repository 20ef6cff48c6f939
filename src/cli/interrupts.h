// Ctrl-C for the terminal commands: the first request cancels the job, a
// second one ends the program at once (the encoder dies with it).
#pragma once

#include <functional>
#include <stdexcept>

#include "platform/signals.h"
#include "platform/thread.h"

namespace fissora::cli {

// Call before any other thread starts.
inline void on_interrupt(std::function<void(int count)> handler) {
  platform::block_stop_signals();
  auto started = platform::start_detached_thread([handler = std::move(handler)] {
    for (int count = 1;; ++count) {
      platform::wait_for_stop_request();
      handler(count);
    }
  });
  if (!started) throw std::runtime_error("无法启动线程: " + started.error());
}

}  // namespace fissora::cli
