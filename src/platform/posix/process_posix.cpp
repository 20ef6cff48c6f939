// POSIX child processes: fork/exec with pipes. The child asks the kernel for
// SIGKILL when its parent thread goes away (PR_SET_PDEATHSIG on Linux), so an
// encoder never keeps running after the program died. exec failures travel
// back through a close-on-exec pipe so the caller gets the real errno.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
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

Result<Child> spawn(const SpawnSpec& launch) {
  Fd out_r, out_w, err_r, err_w, status_r, status_w;
  if (launch.out == Stdio::Pipe && !make_pipe(out_r, out_w)) return make_error(last_os_error_text());
  if (launch.err == Stdio::Pipe && !make_pipe(err_r, err_w)) return make_error(last_os_error_text());
  if (!make_pipe(status_r, status_w)) return make_error(last_os_error_text());

  // Everything the child needs is prepared before fork: after fork only
  // async-signal-safe calls are allowed.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(launch.program.c_str()));
  for (const auto& a : launch.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();

  const pid_t pid = ::fork();
  if (pid < 0) return make_error(last_os_error_text());
  if (pid == 0) {
#ifdef __linux__
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
#endif
    // Restore default signal handling the program may have changed.
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    auto redirect_null = [](int target, int flags) {
      const int n = ::open("/dev/null", flags | O_CLOEXEC);
      if (n >= 0) {
        ::dup2(n, target);
        ::close(n);
      }
    };
    if (launch.in == Stdio::Null) redirect_null(0, O_RDONLY);
    if (launch.out == Stdio::Null) redirect_null(1, O_WRONLY);
    if (launch.out == Stdio::Pipe) ::dup2(out_w.fd, 1);
    if (launch.err == Stdio::Null) redirect_null(2, O_WRONLY);
    if (launch.err == Stdio::Pipe) ::dup2(err_w.fd, 2);
    ::execv(launch.program.c_str(), argv.data());
    const int e = errno;
    ssize_t ignored = ::write(status_w.fd, &e, sizeof e);
    (void)ignored;
    ::_exit(127);
  }

  out_w.reset();
  err_w.reset();
  status_w.reset();
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(status_r.fd, &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof child_errno)) {
    int st;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return make_error(os_error_text(child_errno));
  }

  Child c;
  c.id_ = pid;
  if (out_r.fd >= 0) c.out_ = ReadStream(out_r.release(), c.ended_);
  if (err_r.fd >= 0) c.err_ = ReadStream(err_r.release(), c.ended_);
  return c;
}

}  // namespace fissora::platform
