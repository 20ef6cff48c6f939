/*
 * Gives wall-clock time in nanoseconds since 1970, computed from FILETIME ticks, and a monotonic
 * millisecond count.
 */
#include <windows.h>

#include "platform/clock.h"

namespace fissora::platform {

int64_t system_time_ns() {
  FILETIME ft;
  ::GetSystemTimePreciseAsFileTime(&ft);
  const uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  constexpr uint64_t kEpochDiff = 116444736000000000ULL;  // 1601 -> 1970 in 100 ns ticks
  // A time before 1970 gives 0 instead of wrapping the unsigned subtraction.
  if (ticks < kEpochDiff) return 0;
  return static_cast<int64_t>((ticks - kEpochDiff) * 100);
}

uint64_t monotonic_ms() { return ::GetTickCount64(); }

}  // namespace fissora::platform
