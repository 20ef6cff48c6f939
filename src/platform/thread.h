// Detached threads with a chosen stack size (std::thread cannot set one).
#pragma once

#include <cstddef>
#include <functional>

#include "text/result.h"

namespace fissora::platform {

// Starts `body` on a new detached thread. Error: the system's text.
Status start_detached_thread(size_t stack_bytes, std::function<void()> body);

}  // namespace fissora::platform
