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

// Starts `body` on a new detached thread with the system's default stack.
// Error: the system's text.
Status start_detached_thread(std::function<void()> body);

// The same with a chosen stack size (std::thread cannot set one).
Status start_detached_thread(size_t stack_bytes, std::function<void()> body);

}  // namespace fissora::platform
