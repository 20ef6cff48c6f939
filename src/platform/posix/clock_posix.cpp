/*
 * Wall-clock and steady-clock readings as plain integers.
 */
#include <chrono>

#include "platform/clock.h"

namespace fissora::platform {

int64_t system_time_ns() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  // A system clock set before the epoch reads as 0, never as a negative count.
  return ns < 0 ? 0 : static_cast<int64_t>(ns);
}

uint64_t monotonic_ms() {
  // The steady clock never goes back, so only differences between readings mean anything.
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace fissora::platform
