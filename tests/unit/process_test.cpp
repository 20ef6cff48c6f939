// Child processes ended at once: their end is seen, and so is the end of
// their pipes, so no reader is left waiting (under Wine the pipes of a child
// killed while still starting could stay open after its end).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/thread.h"
#include "scoped_env.h"
#include "support/system.h"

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
