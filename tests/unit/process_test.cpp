// Child processes ended at once: their end is seen, and so is the end of
// their pipes, so no reader is left waiting (under Wine the pipes of a child
// killed while still starting could stay open after its end).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/thread.h"
#include "scoped_env.h"
#include "support/system.h"
#ifndef _WIN32
#include <pthread.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

#include "platform/error.h"
#include "support/temp_dir.h"
#endif

using namespace fissora;
using namespace std::chrono_literals;

namespace {

// Runs `work` on a thread of its own and tells whether it finished within
// `limit`; a thread that never does is left behind rather than hanging the test.
bool finishes_within(std::chrono::seconds limit, std::function<void()> work) {
  struct Done {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  auto done = std::make_shared<Done>();
  auto started = platform::start_detached_thread([done, work = std::move(work)] {
    work();
    std::lock_guard lk(done->mu);
    done->done = true;
    done->cv.notify_all();
  });
  if (!started) return false;
  std::unique_lock lk(done->mu);
  return done->cv.wait_for(lk, limit, [&] { return done->done; });
}

platform::SpawnSpec hanging_child() {
  platform::SpawnSpec launch;
  launch.program = FAKE_ENCODER;
  launch.out = platform::Stdio::Pipe;
  launch.err = platform::Stdio::Pipe;
  return launch;
}

// Under heavy load Wine now and then refuses to start a process ("Internal
// error") right after others were killed while starting; such a start is
// tried again, since what is tested here begins once a child runs.
Result<platform::Child> start_hanging_child() {
  auto started = platform::spawn(hanging_child());
  for (int again = 0; again < 3 && !started; ++again) {
    std::this_thread::sleep_for(50ms);
    started = platform::spawn(hanging_child());
  }
  return started;
}

}  // namespace

TEST(ChildProcess, KilledTheMomentItStartsItsPipesStillEnd) {
  test::ScopedEnv env;
  env.set("FAKE_SCRIPT", "hang");
  for (int i = 0; i < 30; ++i) {
    SCOPED_TRACE(i);
    auto started = start_hanging_child();
    ASSERT_TRUE(started.ok()) << started.error();
    // Shared with the threads below, which may outlive a failed round.
    auto child = std::make_shared<platform::Child>(std::move(started).value());
    auto out = std::make_shared<platform::ReadStream>(child->take_stdout());
    auto err = std::make_shared<platform::ReadStream>(child->take_stderr());
    ASSERT_TRUE(child->kill().ok());
    ASSERT_TRUE(finishes_within(20s, [child] {
      while (true) {
        auto state = child->try_wait();
        if (!state || state->has_value()) return;
        std::this_thread::sleep_for(1ms);
      }
    })) << "the killed child never ended";
    EXPECT_TRUE(finishes_within(20s, [out, err] {
      char buf[256];
      while (out->read(buf, sizeof buf) > 0) {
      }
      while (err->read(buf, sizeof buf) > 0) {
      }
    })) << "the pipes of a killed child never ended";
  }
}

TEST(ChildProcess, CaptureStoppedAtOnceReturns) {
  test::ScopedEnv env;
  env.set("FAKE_SCRIPT", "hang");
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    auto result = std::make_shared<Result<platform::Captured>>(make_error("not run"));
    ASSERT_TRUE(finishes_within(20s, [result] {
      platform::CaptureLimits limits;
      limits.stop = [] { return true; };
      limits.poll = 1ms;
      // A refused start is tried again, as above.
      for (int attempt = 0; attempt < 4; ++attempt) {
        *result = platform::run_capture(hanging_child(), limits);
        if (result->ok()) break;
        std::this_thread::sleep_for(50ms);
      }
    })) << "a stopped capture never returned";
    ASSERT_TRUE(result->ok()) << result->error();
    EXPECT_TRUE((*result)->stopped);
  }
}

// A tool that leaves a process behind which inherited its output (a shell
// starting something in the background) ends its capture when it ends itself,
// with everything it wrote.
TEST(ChildProcess, APipeKeptOpenByAGrandchildEndsWithTheChild) {
  FISSORA_SKIP_ON_WINDOWS("the tool is a /bin/sh command line");
  auto result = std::make_shared<Result<platform::Captured>>(make_error("not run"));
  ASSERT_TRUE(finishes_within(20s, [result] {
    platform::SpawnSpec launch;
    launch.program = "/bin/sh";
    launch.args = {"-c", "sleep 60 & echo done; echo also >&2"};
    *result = platform::run_capture(launch);
  })) << "the capture waited for the grandchild";
  ASSERT_TRUE(result->ok()) << result->error();
  EXPECT_EQ((*result)->exit_code, 0);
  EXPECT_EQ((*result)->out, "done\n");
  EXPECT_EQ((*result)->err, "also\n");
}

// A limited capture sees its child's end when the child's pipes close, not at
// its next poll; a child that closes its pipes and lives on is still held to
// its time limit.
TEST(ChildProcess, LimitedCaptureEndsWithItsChildNotAtTheNextPoll) {
  FISSORA_SKIP_ON_WINDOWS("the children are /bin/sh scripts");
  struct Case {
    const char* what;
    const char* script;
    std::chrono::milliseconds limit, poll;
    bool timed_out;
    std::string out;
    std::chrono::seconds within;
  };
  const std::vector<Case> cases = {
      {"quick child, long poll", "echo done", 60s, 10s, false, "done\n", 5s},
      {"pipes closed, still running", "echo early; exec >/dev/null 2>&1; sleep 30", 500ms, 50ms, true, "early\n", 20s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::SpawnSpec launch{"/bin/sh", {"-c", c.script}};
    launch.in = platform::Stdio::Null;
    launch.out = platform::Stdio::Pipe;
    launch.err = platform::Stdio::Pipe;
    platform::CaptureLimits limits;
    limits.time_limit = c.limit;
    limits.poll = c.poll;
    const auto t0 = std::chrono::steady_clock::now();
    auto r = platform::run_capture(launch, limits);
    const auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->timed_out, c.timed_out);
    EXPECT_EQ(r->out, c.out);
    EXPECT_LT(took, c.within);
  }
}

// A child's end is seen the moment it comes, however long the wait may last;
// a child that runs on is reported running once the limit has passed.
TEST(ChildProcess, TimedWaitEndsWithTheChildOrAtItsLimit) {
  test::ScopedEnv env;
  env.set("FAKE_SCRIPT", "sleep:100;exit:3");
  auto quick_start = start_hanging_child();
  ASSERT_TRUE(quick_start.ok()) << quick_start.error();
  platform::Child quick = std::move(quick_start).value();
  auto t0 = std::chrono::steady_clock::now();
  auto ended = quick.try_wait_for(60s);
  ASSERT_TRUE(ended.ok()) << ended.error();
  EXPECT_EQ(*ended, std::optional<int>(3));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
  EXPECT_FALSE(quick.try_wait_for(1s).ok()) << "a reaped child was waited for again";

  env.set("FAKE_SCRIPT", "hang");
  auto hanging_start = start_hanging_child();
  ASSERT_TRUE(hanging_start.ok()) << hanging_start.error();
  platform::Child hanging = std::move(hanging_start).value();
  t0 = std::chrono::steady_clock::now();
  auto running = hanging.try_wait_for(200ms);
  ASSERT_TRUE(running.ok()) << running.error();
  EXPECT_FALSE(running->has_value());
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 150ms);
  ASSERT_TRUE(hanging.kill().ok());
  t0 = std::chrono::steady_clock::now();
  auto killed = hanging.try_wait_for(60s);
  ASSERT_TRUE(killed.ok()) << killed.error();
  EXPECT_TRUE(killed->has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
}

#ifndef _WIN32
namespace {

// The bits of one "SigXxx:" line of /proc/self/status as the child saw them.
uint64_t signal_bits(const std::string& status, const std::string& field) {
  const auto at = status.find(field + ":");
  if (at == std::string::npos) return ~uint64_t{0};
  return std::stoull(status.substr(at + field.size() + 1), nullptr, 16);
}

uint64_t bit(int sig) { return uint64_t{1} << (sig - 1); }

void on_signal(int) {}

}  // namespace

// What a started program finds: the program's folder and environment, an
// empty standard input, no blocked signal, and SIGPIPE, SIGINT and SIGTERM
// at their defaults however the program handles or ignores them (ffmpeg
// stops on the terminal's Ctrl-C, and dies writing to a closed pipe).
TEST(ChildProcess, AStartedProgramFindsTheProgramsFolderEnvironmentAndDefaultSignals) {
  test::ScopedEnv env;
  env.set("FISSORA_CHILD_VALUE", "值 with spaces");
  // This process as a job runner sets it up, and more: a caught signal, an
  // ignored one the child keeps ignoring, one blocked on the starting thread.
  struct sigaction caught {}, old_term{}, old_usr1{};
  caught.sa_handler = on_signal;
  ::sigaction(SIGTERM, &caught, &old_term);
  ::sigaction(SIGUSR1, &caught, &old_usr1);
  const auto old_pipe = ::signal(SIGPIPE, SIG_IGN);
  const auto old_int = ::signal(SIGINT, SIG_IGN);
  const auto old_quit = ::signal(SIGQUIT, SIG_IGN);
  sigset_t usr2, old_mask;
  sigemptyset(&usr2);
  sigaddset(&usr2, SIGUSR2);
  ::pthread_sigmask(SIG_BLOCK, &usr2, &old_mask);

  platform::SpawnSpec status{"/bin/cat", {"/proc/self/status"}};
  auto seen = platform::run_capture(status);
  platform::SpawnSpec shell{"/bin/sh", {"-c", "pwd; printf '%s\\n' \"$FISSORA_CHILD_VALUE\"; cat; echo \"read $?\""}};
  auto where = platform::run_capture(shell);

  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::signal(SIGQUIT, old_quit);
  ::signal(SIGINT, old_int);
  ::signal(SIGPIPE, old_pipe);
  ::sigaction(SIGUSR1, &old_usr1, nullptr);
  ::sigaction(SIGTERM, &old_term, nullptr);

  ASSERT_TRUE(seen.ok()) << seen.error();
  EXPECT_EQ(signal_bits(seen->out, "SigBlk"), 0u) << seen->out;
  const uint64_t ignored = signal_bits(seen->out, "SigIgn");
  EXPECT_EQ(ignored & (bit(SIGPIPE) | bit(SIGINT) | bit(SIGTERM) | bit(SIGUSR1)), 0u) << seen->out;
  EXPECT_NE(ignored & bit(SIGQUIT), 0u) << seen->out;
  EXPECT_EQ(signal_bits(seen->out, "SigCgt"), 0u) << seen->out;

  ASSERT_TRUE(where.ok()) << where.error();
  EXPECT_EQ(where->exit_code, 0);
  EXPECT_EQ(where->out, std::filesystem::current_path().string() + "\n值 with spaces\nread 0\n");
}

// A program that cannot be started says why in the system's words, and
// leaves no child behind.
TEST(ChildProcess, AProgramThatCannotStartGivesTheSystemsReason) {
  test::TempDir dir{"nostart"};
  test::write_file(dir / "not-executable", "#!/bin/sh\necho never\n");
  ::chmod((dir / "not-executable").c_str(), 0644);
  const struct {
    std::string program;
    int error;
  } cases[] = {{(dir / "missing").string(), ENOENT}, {(dir / "not-executable").string(), EACCES}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    auto started = platform::spawn({c.program, {}});
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), platform::os_error_text(c.error));
    auto captured = platform::run_capture({c.program, {}});
    ASSERT_FALSE(captured.ok());
    EXPECT_EQ(captured.error(), platform::os_error_text(c.error));
  }
}

// A child is tied to the thread that started it: when that thread ends
// (as when the program dies) the kernel ends the child.
TEST(ChildProcess, AChildEndsWithTheThreadThatStartedIt) {
  test::ScopedEnv env;
  env.set("FAKE_SCRIPT", "hang");
  std::optional<Result<platform::Child>> started;
  std::thread([&] { started = start_hanging_child(); }).join();
  ASSERT_TRUE(started && started->ok()) << (started ? started->error() : "not run");
  platform::Child child = std::move(*started).value();
  auto ended = child.try_wait_for(30s);
  ASSERT_TRUE(ended.ok()) << ended.error();
  EXPECT_EQ(*ended, std::optional<int>(-SIGKILL));
}
#endif
