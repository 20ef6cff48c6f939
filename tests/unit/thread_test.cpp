// Detached threads: every one started runs its body, also when many short
// ones follow each other so closely that one is still ending while the next
// starts (MinGW's thread library lost such a thread's body now and then).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/thread.h"

using namespace fissora;
using namespace std::chrono_literals;

namespace {

struct Done {
  std::mutex mu;
  std::condition_variable cv;
  int count = 0;
};

}  // namespace

TEST(DetachedThreads, ShortOnesInQuickSuccessionEachRunTheirBody) {
  struct Case {
    const char* name;
    size_t stack_bytes;  // 0: the system's default
  };
  const Case cases[] = {{"default stack", 0}, {"chosen stack", 256 * 1024}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One after the other, each waited for before the next starts: the
    // previous thread is then typically still on its way out.
    for (int i = 0; i < 300; ++i) {
      auto done = std::make_shared<Done>();
      auto body = [done] {
        std::lock_guard lk(done->mu);
        ++done->count;
        done->cv.notify_all();
      };
      auto started = platform::start_detached_thread(body, c.stack_bytes);
      ASSERT_TRUE(started.ok()) << started.error();
      std::unique_lock lk(done->mu);
      ASSERT_TRUE(done->cv.wait_for(lk, 20s, [&] { return done->count == 1; })) << "thread " << i << " never ran";
    }
  }
}

TEST(DetachedThreads, ManyAtOnceAllRun) {
  auto done = std::make_shared<Done>();
  constexpr int kThreads = 64;
  for (int i = 0; i < kThreads; ++i) {
    auto started = platform::start_detached_thread([done] {
      std::lock_guard lk(done->mu);
      ++done->count;
      done->cv.notify_all();
    });
    ASSERT_TRUE(started.ok()) << started.error();
  }
  std::unique_lock lk(done->mu);
  EXPECT_TRUE(done->cv.wait_for(lk, 30s, [&] { return done->count == kThreads; })) << done->count << " ran";
}
