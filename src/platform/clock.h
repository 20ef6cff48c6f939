// Time: wall-clock nanoseconds since 1970 and a monotonic millisecond clock.
#pragma once

#include <cstdint>

namespace fissora::platform {

int64_t system_time_ns();   // precise system time; 0 when the clock is before 1970
uint64_t monotonic_ms();

}  // namespace fissora::platform
