/*
 * Starts detached system threads that run a std::function. The function is moved to the heap, and
 * the thread's start routine takes ownership of it, runs it, and deletes it afterwards.
 */
#include <memory>
#include <pthread.h>

#include "platform/error.h"
#include "platform/thread.h"

namespace fissora::platform {

Status start_detached_thread(std::function<void()> body, size_t stack_bytes) {
  auto* task = new std::function<void()>(std::move(body));
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stack_bytes != 0) pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t tid;
  const int rc = pthread_create(
      &tid, &attr,
      [](void* p) -> void* {
        std::unique_ptr<std::function<void()>> t(static_cast<std::function<void()>*>(p));
        (*t)();
        return nullptr;
      },
      task);
  pthread_attr_destroy(&attr);
  // When pthread_create fails, the start routine never runs, so the task is deleted here. rc is
  // the error number itself.
  if (rc != 0) {
    delete task;
    return make_error(os_error_text(rc));
  }
  return ok_status();
}

}  // namespace fissora::platform
