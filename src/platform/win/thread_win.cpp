/*
 * Runs a function on a new Windows thread that is never joined. The function moves to the heap,
 * and the thread takes ownership of it and frees it once it returns.
 */
#include <windows.h>

#include <memory>

#include "platform/error.h"
#include "platform/thread.h"

namespace fissora::platform {

Status start_detached_thread(std::function<void()> body, size_t stack_bytes) {
  auto* task = new std::function<void()>(std::move(body));
  HANDLE h = CreateThread(
      nullptr, stack_bytes,
      [](LPVOID p) -> DWORD {
        std::unique_ptr<std::function<void()>> t(static_cast<std::function<void()>*>(p));
        (*t)();
        return 0;
      },
      task, stack_bytes != 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, nullptr);
  if (!h) {
    const DWORD e = GetLastError();
    // The thread never started, so the task is freed here instead of by the thread.
    delete task;
    return make_error(os_error_text(static_cast<int>(e)));
  }
  CloseHandle(h);
  return ok_status();
}

}  // namespace fissora::platform
