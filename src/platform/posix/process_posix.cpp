// POSIX child processes with pipes. On Linux a child is started the way
// posix_spawn does it, by clone(CLONE_VM | CLONE_VFORK) on a small stack of
// its own: the program's pages are neither copied nor marked copy-on-write,
// which costs more the more the program has mapped (a window with its web
// engine). posix_spawn itself cannot ask for the parent-death signal. The
// child asks the kernel for SIGKILL when its parent thread goes away
// (PR_SET_PDEATHSIG), so an encoder never keeps running after the program
// died. A start that fails leaves its errno where the waiting parent reads it.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#ifdef __linux__
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

#include "platform/error.h"
#include "platform/process.h"

namespace fissora::platform {

ReadStream::~ReadStream() { close(); }

void ReadStream::close() {
  if (h_ != -1) {
    ::close(static_cast<int>(h_));
    h_ = -1;
  }
}

ptrdiff_t ReadStream::read(char* buf, size_t size) {
  if (h_ == -1) return -1;
  const int fd = static_cast<int>(h_);
  while (true) {
    if (child_ended_) {
      // Waits in short rounds so that the child's end is noticed; once it
      // has been seen, an empty pipe is the end.
      const bool ended = child_ended_->load();
      pollfd p{fd, POLLIN, 0};
      const int r = ::poll(&p, 1, ended ? 0 : 50);
      if (r < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (r == 0) {
        if (ended) return 0;
        continue;
      }
    }
    const ssize_t n = ::read(fd, buf, size);
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

Child::~Child() {
  if (id_ > 0 && !reaped_) {
    ::kill(static_cast<pid_t>(id_), SIGKILL);
    int st;
    while (::waitpid(static_cast<pid_t>(id_), &st, 0) < 0 && errno == EINTR) {
    }
  }
}

// A reaped pid holds nothing; it stays readable through id().
void Child::reap() {
  reaped_ = true;
  ended_->store(true);
}

static int decode_status(int st) {
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return -WTERMSIG(st);
  return -1;
}

Result<std::optional<int>> Child::try_wait() {
  if (reaped_) return make_error("process already waited for");
  int st = 0;
  pid_t r;
  do {
    r = ::waitpid(static_cast<pid_t>(id_), &st, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return make_error(last_os_error_text());
  if (r == 0) return std::optional<int>{};
  reap();
  return std::optional<int>{decode_status(st)};
}

Result<std::optional<int>> Child::try_wait_for(std::chrono::milliseconds limit) {
  if (reaped_) return make_error("process already waited for");
  const auto deadline = std::chrono::steady_clock::now() + limit;
#if defined(__linux__) && defined(SYS_pidfd_open)
  // A pidfd becomes readable when the child ends (Linux 5.3 and later).
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(id_), 0));
  if (pidfd >= 0) {
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{pidfd, POLLIN, 0};
      const int r = ::poll(&p, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count())));
      if (r < 0 && errno == EINTR) continue;
      break;
    }
    ::close(pidfd);
    return try_wait();
  }
#endif
  // Without one: short looks until the end or the limit.
  for (;;) {
    auto state = try_wait();
    if (!state || state->has_value()) return state;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return state;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(1), deadline - now));
  }
}

Result<int> Child::wait() {
  if (reaped_) return make_error("process already waited for");
  int st = 0;
  pid_t r;
  do {
    r = ::waitpid(static_cast<pid_t>(id_), &st, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return make_error(last_os_error_text());
  reap();
  return decode_status(st);
}

Status Child::kill() {
  if (reaped_) return ok_status();
  if (::kill(static_cast<pid_t>(id_), SIGKILL) == 0) return ok_status();
  if (errno == ESRCH) return ok_status();
  return make_error(last_os_error_text());
}

namespace {

struct Fd {
  int fd = -1;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int release() {
    const int f = fd;
    fd = -1;
    return f;
  }
};

bool make_pipe(Fd& r, Fd& w) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return false;
  r.fd = p[0];
  w.fd = p[1];
  return true;
}

}  // namespace

namespace {

// What the child needs, prepared before it starts: it shares the parent's
// memory and may only make system calls until exec.
struct ChildStart {
  const char* program;
  char* const* argv;
  int in = -1, out = -1, err = -1;   // descriptors for 0, 1, 2; -1: inherited
  pid_t parent;
  volatile int error = 0;            // errno of a start that failed
};

#if defined(__GNUC__) || defined(__clang__)
__attribute__((no_sanitize_address))
#endif
void child_side(ChildStart& s) {
#ifdef __linux__
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != s.parent) ::_exit(127);
#endif
  // The program's signal handlers must never run here, on its memory: each
  // caught signal takes its default before the mask opens. SIGPIPE, SIGINT
  // and SIGTERM take theirs even when the program ignores them.
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction sa;
    if (::sigaction(sig, nullptr, &sa) != 0) continue;
    const bool reset = sig == SIGPIPE || sig == SIGINT || sig == SIGTERM;
    if (!reset && (sa.sa_handler == SIG_DFL || sa.sa_handler == SIG_IGN)) continue;
    if (reset && sa.sa_handler == SIG_DFL) continue;
    sa.sa_handler = SIG_DFL;
    sa.sa_flags = 0;
    ::sigaction(sig, &sa, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if ((s.in >= 0 && ::dup2(s.in, 0) < 0) || (s.out >= 0 && ::dup2(s.out, 1) < 0) ||
      (s.err >= 0 && ::dup2(s.err, 2) < 0)) {
    s.error = errno;
    ::_exit(127);
  }
  ::execv(s.program, s.argv);
  s.error = errno;
  ::_exit(127);
}

#ifdef __linux__
#if defined(__GNUC__) || defined(__clang__)
__attribute__((no_sanitize_address))
#endif
int child_entry(void* s) {
  child_side(*static_cast<ChildStart*>(s));
  return 127;
}
#endif

// Starts the child; its pid, or -1 with errno.
pid_t start_child(ChildStart& s) {
  // No signal reaches a handler of the program while the child runs on its
  // memory; the child clears the mask for the new program.
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
#ifdef __linux__
  // The parent thread waits until the child has called exec or given up,
  // so this stack is free for the child until then.
  alignas(64) char stack[32 * 1024];
  const pid_t pid = ::clone(child_entry, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &s);
#else
  // vfork shares the memory too, so the child's errno is seen the same way.
  const pid_t pid = ::vfork();
  if (pid == 0) child_side(s);
#endif
  const int e = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = e;
  return pid;
}

}  // namespace

Result<Child> spawn(const SpawnSpec& launch) {
  Fd out_r, out_w, err_r, err_w, null_in, null_out;
  if (launch.out == Stdio::Pipe && !make_pipe(out_r, out_w)) return make_error(last_os_error_text());
  if (launch.err == Stdio::Pipe && !make_pipe(err_r, err_w)) return make_error(last_os_error_text());
  // Opened here, close-on-exec, so the child only has to put them in place.
  if (launch.in == Stdio::Null) null_in.fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (launch.out == Stdio::Null || launch.err == Stdio::Null) null_out.fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(launch.program.c_str()));
  for (const auto& a : launch.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  ChildStart start;
  start.program = launch.program.c_str();
  start.argv = argv.data();
  start.in = launch.in == Stdio::Null ? null_in.fd : -1;
  start.out = launch.out == Stdio::Pipe ? out_w.fd : launch.out == Stdio::Null ? null_out.fd : -1;
  start.err = launch.err == Stdio::Pipe ? err_w.fd : launch.err == Stdio::Null ? null_out.fd : -1;
  start.parent = ::getpid();

  const pid_t pid = start_child(start);
  if (pid < 0) return make_error(last_os_error_text());
  if (start.error != 0) {
    int st;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return make_error(os_error_text(start.error));
  }

  Child c;
  c.id_ = pid;
  if (out_r.fd >= 0) c.out_ = ReadStream(out_r.release(), c.ended_);
  if (err_r.fd >= 0) c.err_ = ReadStream(err_r.release(), c.ended_);
  return c;
}

}  // namespace fissora::platform
