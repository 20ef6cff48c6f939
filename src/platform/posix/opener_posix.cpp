// xdg-open through posix_spawnp: no shell sees the target. The opener is not
// tied to our lifetime (a browser it starts must survive us), so it is reaped
// by a detached thread instead of the process layer's Child.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "platform/opener.h"
#include "platform/paths.h"
#include "platform/thread.h"

extern char** environ;

namespace fissora::platform {

namespace {

constexpr auto kFailWindow = std::chrono::milliseconds(1500);

}  // namespace

Status open_with_default(const std::string& target) {
  if (target.empty()) return make_error("没有要打开的地址");
  const std::string program = get_env("FISSORA_OPENER").value_or("xdg-open");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The opener gets a session of its own so a Ctrl-C meant for us spares the
  // browser, and none of the signal settings of a server that waits for
  // Ctrl-C itself (blocked SIGINT/SIGTERM, ignored SIGPIPE).
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return make_error("无法启动 " + program + ": " + os_error_text(rc));

  const auto deadline = std::chrono::steady_clock::now() + kFailWindow;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ok_status();
      if (WIFEXITED(status))
        return make_error(program + " 未能打开（退出码 " + std::to_string(WEXITSTATUS(status)) + "）");
      return make_error(program + " 异常结束");
    }
    if (r < 0) return ok_status();  // already reaped elsewhere; nothing more to learn
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Reaped later so it does not stay a zombie; without a thread it stays one.
  (void)start_detached_thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  });
  return ok_status();
}

}  // namespace fissora::platform
