// Stop requests through a self-pipe: the handler only writes one byte, and
// wait_for_stop_request() reads it on an ordinary thread. A handler (rather
// than blocked signals and sigwait) works whichever thread the kernel picks,
// including threads that libraries start before main().
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <unistd.h>

#include "platform/signals.h"

namespace fissora::platform {

namespace {

int g_pipe[2] = {-1, -1};

extern "C" void on_stop_signal(int) {
  const int saved = errno;
  const char byte = 1;
  ssize_t ignored = ::write(g_pipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

}  // namespace

void block_stop_signals() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (::pipe2(g_pipe, O_CLOEXEC) != 0) return;
    ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
    // A page or pipe reader that goes away must not end the program.
    ::signal(SIGPIPE, SIG_IGN);
  });
}

void wait_for_stop_request() {
  char byte;
  while (true) {
    const ssize_t n = ::read(g_pipe[0], &byte, 1);
    if (n == 1) return;
    if (n < 0 && errno == EINTR) continue;
    if (g_pipe[0] < 0) {
      ::pause();  // no pipe: nothing will ever arrive
      continue;
    }
  }
}

}  // namespace fissora::platform
