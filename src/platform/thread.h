// Detached threads. Every thread the program lets run on by itself starts
// here, never through std::thread::detach: MinGW's thread library keeps a
// record per thread and reuses it, and a thread detached after its body has
// returned (but before it has fully ended) can wipe the record of the next
// thread started, which then never runs its body. These threads are the
// system's own, so that library never sees them start or end.
#pragma once

#include <cstddef>
#include <functional>

#include "text/result.h"

namespace fissora::platform {

// Starts `body` on a new detached thread, with a stack of `stack_bytes`
// (std::thread cannot set one) or, for 0, the system's default.
// Error: the system's text.
Status start_detached_thread(std::function<void()> body, size_t stack_bytes = 0);

}  // namespace fissora::platform
