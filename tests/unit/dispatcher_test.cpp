// The command dispatcher: name lookup, argument checks, exactly one answer
// per call on every path, async commands off the calling thread; and the job
// control rows of the real table.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/commands.h"
#include "job/runner.h"
#include "options/job_config.h"
#include "platform/paths.h"
#include "support/system.h"
#include "support/temp_dir.h"
#include "scoped_env.h"

using namespace fissora;
using fissora::test::ScopedEnv;
using fissora::test::TempDir;
using fissora::test::write_file;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Every answer of one dispatch: how many, the last one, and the thread it came
// on. The state is shared with the answering thread, which may still be
// leaving the mutex when the test has moved on.
struct Answers {
  // Guarded by mu: the number of answers, the last result and the id of the thread that gave it.
  // cv wakes wait on each answer.
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    int count = 0;
    std::optional<CommandResult> last;
    std::thread::id thread;
  };
  // Shared so that a late answer from a worker thread still writes to live state after this
  // Answers is gone. The reference members below point into it for shorter checks.
  std::shared_ptr<State> s = std::make_shared<State>();
  int& count = s->count;
  std::optional<CommandResult>& last = s->last;
  std::thread::id& thread = s->thread;

  std::function<void(CommandResult)> reply() {
    // The callback captures its own copy of the pointer, not this, and records the answer under
    // the lock before notifying.
    return [st = s](CommandResult r) {
      std::lock_guard lk(st->mu);
      ++st->count;
      st->last.emplace(std::move(r));
      st->thread = std::this_thread::get_id();
      st->cv.notify_all();
    };
  }
  // Returns true once at least one answer has arrived within limit, and false on timeout. It does
  // not wait for a second answer.
  bool wait(std::chrono::milliseconds limit = 30000ms) {
    std::unique_lock lk(s->mu);
    return s->cv.wait_for(lk, limit, [&] { return s->count > 0; });
  }
};

// Each call gives a new AppState, so tests using it start with no job state, and a NullHost for
// events.
CommandContext fresh_context() { return CommandContext{std::make_shared<AppState>(), std::make_shared<NullHost>()}; }

// A small table of our own with one command per path through the dispatcher.
CommandTable test_table() {
  // One entry per path through the dispatcher: main results, errors and throws, async and blocking
  // results, a blocking error and an async throw. echo and take_object give the argument checks
  // something to reject.
  CommandTable t;
  t.push_back({"echo", {{"text", ArgType::String}}, CommandThread::Main,
               [](const CommandContext&, const Json& a) -> CommandResult { return Json(a.at("text")); }});
  t.push_back({"take_object", {{"config", ArgType::Object}, {"name", ArgType::String}}, CommandThread::Main,
               [](const CommandContext&, const Json& a) -> CommandResult {
                 return Json(a.at("name").get<std::string>() + ":" + std::to_string(a.at("config").size()));
               }});
  t.push_back({"refuse", {}, CommandThread::Main,
               [](const CommandContext&, const Json&) -> CommandResult { return make_error("不行"); }});
  t.push_back({"nothing", {}, CommandThread::Main,
               [](const CommandContext&, const Json&) -> CommandResult { return Json(nullptr); }});
  t.push_back({"throw_main", {}, CommandThread::Main,
               [](const CommandContext&, const Json&) -> CommandResult { throw std::runtime_error("boom main"); }});
  t.push_back({"later", {}, CommandThread::Async,
               [](const CommandContext&, const Json&) -> CommandResult {
                 std::this_thread::sleep_for(50ms);
                 return Json(42);
               }});
  t.push_back({"blocking_echo", {{"text", ArgType::String}}, CommandThread::Blocking,
               [](const CommandContext&, const Json& a) -> CommandResult { return Json(a.at("text")); }});
  t.push_back({"refuse_later", {}, CommandThread::Blocking,
               [](const CommandContext&, const Json&) -> CommandResult { return make_error("稍后不行"); }});
  t.push_back({"throw_async", {}, CommandThread::Async,
               [](const CommandContext&, const Json&) -> CommandResult { throw std::runtime_error("boom async"); }});
  return t;
}

// Built once on first use and shared by every test; the handlers keep no state between calls.
const CommandTable& shared_test_table() {
  static const CommandTable t = test_table();
  return t;
}

}  // namespace

TEST(Dispatcher, EveryPathAnswersExactlyOnce) {
  struct Row {
    const char* name;
    const char* command;
    const char* args;
    std::optional<Json> value;              // expected result, or
    std::vector<std::string> error_parts;   // pieces the error text holds
  };
  // error_parts are substrings, not the whole text: argument errors must name the command and the
  // offending argument. An empty args string behaves like {}. Extra members are ignored. A JSON
  // array or truncated JSON is an error naming the command.
  const Row rows[] = {
      {"main result", "echo", R"({"text":"好"})", Json("好"), {}},
      {"extra members ignored", "echo", R"({"text":"a","other":1})", Json("a"), {}},
      {"null result", "nothing", "", Json(nullptr), {}},
      {"no arguments as empty object", "nothing", "{}", Json(nullptr), {}},
      {"object argument", "take_object", R"({"config":{"a":1,"b":2},"name":"n"})", Json("n:2"), {}},
      {"command error passed on unchanged", "refuse", "", std::nullopt, {"不行"}},
      {"unknown command", "no_such_command", "{}", std::nullopt, {"no_such_command"}},
      {"names are case-sensitive", "Echo", R"({"text":"a"})", std::nullopt, {"Echo"}},
      {"missing argument", "echo", "{}", std::nullopt, {"echo", "text"}},
      {"missing second argument", "take_object", R"({"config":{}})", std::nullopt, {"take_object", "name"}},
      {"wrong type: number for string", "echo", R"({"text":5})", std::nullopt, {"echo", "text"}},
      {"wrong type: null for string", "echo", R"({"text":null})", std::nullopt, {"echo", "text"}},
      {"wrong type: string for object", "take_object", R"({"config":"x","name":"n"})", std::nullopt,
       {"take_object", "config"}},
      {"wrong type: array for object", "take_object", R"({"config":[],"name":"n"})", std::nullopt,
       {"take_object", "config"}},
      {"arguments not an object", "echo", R"(["text"])", std::nullopt, {"echo"}},
      {"arguments not JSON", "echo", R"({"text":)", std::nullopt, {"echo"}},
      {"main handler throws", "throw_main", "", std::nullopt, {"boom main"}},
      {"async result", "later", "", Json(42), {}},
      {"blocking result", "blocking_echo", R"({"text":"后台"})", Json("后台"), {}},
      {"blocking missing argument", "blocking_echo", "{}", std::nullopt, {"blocking_echo", "text"}},
      {"blocking error", "refuse_later", "", std::nullopt, {"稍后不行"}},
      {"async handler throws", "throw_async", "", std::nullopt, {"boom async"}},
  };
  const Dispatcher d(fresh_context(), shared_test_table());
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Answers a;
    // dispatch itself must not throw, even for a throwing handler. Every outcome, failures
    // included, comes through the callback.
    EXPECT_NO_THROW(d.dispatch(r.command, std::string_view(r.args), a.reply()));
    ASSERT_TRUE(a.wait()) << "no answer";
    std::this_thread::sleep_for(100ms);   // room for a second, wrong answer
    // Read under the lock, since a wrong second answer could still be arriving from another
    // thread.
    std::lock_guard lk(a.s->mu);
    EXPECT_EQ(a.count, 1);
    ASSERT_TRUE(a.last.has_value());
    if (r.value) {
      ASSERT_TRUE(a.last->ok()) << a.last->error();
      EXPECT_EQ(a.last->value(), *r.value);
    } else {
      ASSERT_FALSE(a.last->ok()) << a.last->value().dump();
      EXPECT_FALSE(a.last->error().empty());
      for (const auto& part : r.error_parts)
        EXPECT_NE(a.last->error().find(part), std::string::npos) << a.last->error() << " lacks " << part;
    }
  }
}

TEST(Dispatcher, CommandErrorIsTheHandlersTextExactly) {
  const Dispatcher d(fresh_context(), shared_test_table());
  // A handler's make_error text comes back with nothing added, on both the main and the blocking
  // path.
  auto r = d.call("refuse", "");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "不行");
  auto later = d.call("refuse_later", "");
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.error(), "稍后不行");
}

TEST(Dispatcher, MainCommandsAnswerOnTheCallingThreadBeforeReturning) {
  const Dispatcher d(fresh_context(), shared_test_table());
  Answers a;
  // There is no wait: a Main command has answered on this thread by the time dispatch returns.
  d.dispatch("echo", std::string_view(R"({"text":"x"})"), a.reply());
  std::lock_guard lk(a.s->mu);
  EXPECT_EQ(a.count, 1);
  EXPECT_EQ(a.thread, std::this_thread::get_id());
}

TEST(Dispatcher, ArgumentErrorsOfAsyncCommandsAnswerAtOnce) {
  const Dispatcher d(fresh_context(), shared_test_table());
  Answers a;
  // blocking_echo without text fails the argument check before any worker is involved, so the
  // error comes back inline on this thread.
  d.dispatch("blocking_echo", std::string_view("{}"), a.reply());
  std::lock_guard lk(a.s->mu);
  EXPECT_EQ(a.count, 1);
  EXPECT_EQ(a.thread, std::this_thread::get_id());
}

TEST(Dispatcher, AsyncCommandsRunOffTheCallingThread) {
  // The handler waits for a gate that only the caller opens after dispatch
  // has returned: a handler run inline would never get past it.
  auto gate = std::make_shared<std::promise<void>>();
  // Shared so that both handlers hold a copy of the one gate.
  std::shared_future<void> opened = gate->get_future().share();
  CommandTable t;
  for (auto thread : {CommandThread::Async, CommandThread::Blocking}) {
    t.push_back({thread == CommandThread::Async ? "gated_async" : "gated_blocking", {}, thread,
                 [opened](const CommandContext&, const Json&) -> CommandResult {
                   // The handler waits at most 30 s. Run on the dispatching thread, it would hold
                   // dispatch until that limit and then report the gate as never opened.
                   if (opened.wait_for(30s) != std::future_status::ready) return make_error("gate never opened");
                   // The thread id's hash is returned only so that the result has a value.
                   return Json(std::hash<std::thread::id>{}(std::this_thread::get_id()));
                 }});
  }
  const Dispatcher d(fresh_context(), t);
  Answers a, b;
  d.dispatch("gated_async", std::string_view(""), a.reply());
  d.dispatch("gated_blocking", std::string_view(""), b.reply());
  {
    std::lock_guard lk(a.s->mu);
    // Checked before the gate opens: the handler cannot have finished yet.
    EXPECT_EQ(a.count, 0) << "answered before the work was done";
  }
  gate->set_value();
  ASSERT_TRUE(a.wait());
  ASSERT_TRUE(b.wait());
  for (Answers* x : {&a, &b}) {
    std::lock_guard lk(x->s->mu);
    EXPECT_EQ(x->count, 1);
    ASSERT_TRUE(x->last->ok()) << x->last->error();
    // Both the Async and the Blocking answer came from a thread other than the caller's.
    EXPECT_NE(x->thread, std::this_thread::get_id());
  }
}

TEST(Dispatcher, AsyncCommandsGoThroughTheGivenRunner) {
  std::vector<std::function<void()>> queued;
  // The runner queues each task instead of running it, so the test decides when the work happens.
  const Dispatcher d(fresh_context(), shared_test_table(),
                     [&queued](std::function<void()> task) { queued.push_back(std::move(task)); });
  Answers a;
  d.dispatch("blocking_echo", std::string_view(R"({"text":"q"})"), a.reply());
  // No answer yet, because the task only sits in the queue.
  EXPECT_EQ(a.count, 0);
  ASSERT_EQ(queued.size(), 1u);
  // Running the queued task on this thread delivers the answer.
  queued[0]();
  EXPECT_EQ(a.count, 1);
  ASSERT_TRUE(a.last->ok());
  EXPECT_EQ(a.last->value(), Json("q"));
  // Main commands never reach the runner.
  d.dispatch("echo", std::string_view(R"({"text":"m"})"), a.reply());
  EXPECT_EQ(queued.size(), 1u);
}

TEST(Dispatcher, ARunnerThatCannotStartTheTaskStillAnswersOnce) {
  // A runner that throws: the dispatcher answers once, before dispatch returns, with an error
  // naming the command and the exception text.
  const Dispatcher d(fresh_context(), shared_test_table(),
                     [](std::function<void()>) { throw std::runtime_error("no threads left"); });
  Answers a;
  d.dispatch("blocking_echo", std::string_view(R"({"text":"q"})"), a.reply());
  ASSERT_EQ(a.count, 1);
  ASSERT_FALSE(a.last->ok());
  EXPECT_NE(a.last->error().find("blocking_echo"), std::string::npos) << a.last->error();
  EXPECT_NE(a.last->error().find("no threads left"), std::string::npos) << a.last->error();
}

// Short blocking commands one right after the other: each one's thread is
// still ending when the next starts.
TEST(Dispatcher, QuickBlockingCallsInSuccessionAllAnswer) {
  const Dispatcher d(fresh_context(), shared_test_table());
  // 200 back-to-back calls, each waited for before the next one starts.
  for (int i = 0; i < 200; ++i) {
    Answers a;
    d.dispatch("blocking_echo", std::string_view(R"({"text":"q"})"), a.reply());
    ASSERT_TRUE(a.wait(20000ms)) << "call " << i << " never answered";
  }
}

TEST(Dispatcher, CallWaitsForAsyncCommands) {
  const Dispatcher d(fresh_context(), shared_test_table());
  const auto start = std::chrono::steady_clock::now();
  auto r = d.call("later", "");
  // call blocks until the async result is in. later sleeps 50 ms, so at least that much time has
  // passed.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), Json(42));
  // An unknown command through call gives an error result, not an exception.
  auto e = d.call("nope", "");
  ASSERT_FALSE(e.ok());
}

TEST(Dispatcher, ConcurrentCallsOfOneCommandAreIndependent) {
  const Dispatcher d(fresh_context(), shared_test_table());
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      const std::string text = "t" + std::to_string(i);
      auto r = d.call("blocking_echo", R"({"text":")" + text + R"("})");
      if (r.ok() && r.value() == Json(text)) ++good;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 8);
}

// ---------------------------------------------------------------- the real table

class RealCommands : public ::testing::Test {
 protected:
  // ctx_ is declared before d_, so it is initialized first. ctx_.state is a shared pointer, so the
  // tests and the commands see one AppState.
  CommandContext ctx_ = fresh_context();
  // Given only the context, d_ still answers the page commands tested below.
  Dispatcher d_{ctx_};
};

TEST_F(RealCommands, TableHoldsThePageCommands) {
  std::vector<std::string> names;
  for (const auto& c : command_table()) names.push_back(c.name);
  for (const char* want : {"start_job", "cancel_job", "is_running", "scan_preview", "get_env_info", "detect_encoder",
                           "component_info", "get_account_info", "reset_stats", "open_external", "job_preview",
                           "install_components", "install_progress", "preview_frame"}) {
    SCOPED_TRACE(want);
    // Each page command appears exactly once in the table.
    EXPECT_EQ(std::count(names.begin(), names.end(), want), 1);
  }
}

// With no job, is_running is false and cancel_job is a no-op returning null. Twice in a row, it
// leaves cancel_slot null and running false.
TEST_F(RealCommands, IsRunningAndCancelBeforeAnyJob) {
  auto running = d_.call("is_running", "");
  ASSERT_TRUE(running.ok()) << running.error();
  EXPECT_EQ(running.value(), Json(false));

  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    auto c = d_.call("cancel_job", "");
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_TRUE(c.value().is_null());
    EXPECT_EQ(ctx_.state->cancel_slot, nullptr);
    EXPECT_FALSE(ctx_.state->running);
  }
}

// Cancel stores true in the job's flag and leaves running and the slot as they were. Repeating it
// changes nothing further.
TEST_F(RealCommands, CancelSetsTheFlagAndLeavesRunningAlone) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  ctx_.state->cancel_slot = flag;
  ctx_.state->running = true;
  for (int i = 0; i < 2; ++i) {
    auto c = d_.call("cancel_job", "");
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_TRUE(c.value().is_null());
  }
  EXPECT_TRUE(flag->load());
  EXPECT_TRUE(ctx_.state->running);
  EXPECT_EQ(ctx_.state->cancel_slot, flag);
  auto running = d_.call("is_running", "");
  ASSERT_TRUE(running.ok());
  EXPECT_EQ(running.value(), Json(true));
}

// .mp4, .MOV and .ts files count, and .txt and .jpg do not; extensions match regardless of case.
// The scan goes into sub-folders.
TEST_F(RealCommands, ScanPreviewCountsVideos) {
  TempDir t("preview");
  write_file(t / "src" / "a" / "one.mp4", "x");
  write_file(t / "src" / "a" / "b" / "two.MOV", "x");
  write_file(t / "src" / "c" / "three.ts", "x");
  write_file(t / "src" / "notes.txt", "x");
  write_file(t / "src" / "a" / "cover.jpg", "x");
  struct Row {
    const char* name;
    std::string dir;
    uint64_t count;
  };
  // A missing folder, a file or empty text counts 0 and is not an error.
  const Row rows[] = {
      {"tree with sub-folders", platform::path_text(t / "src"), 3},
      {"sub-folder", platform::path_text(t / "src" / "a"), 2},
      {"missing folder", platform::path_text(t / "missing"), 0},
      {"a file, not a folder", platform::path_text(t / "src" / "notes.txt"), 0},
      {"empty text", "", 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const Json args = {{"srcDir", r.dir}};
    auto res = d_.call("scan_preview", args.dump());
    ASSERT_TRUE(res.ok()) << res.error();
    EXPECT_EQ(res.value(), Json(r.count));
  }
  // Without srcDir the argument check fails, naming the command and the argument.
  auto missing = d_.call("scan_preview", "{}");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("scan_preview"), std::string::npos) << missing.error();
  EXPECT_NE(missing.error().find("srcDir"), std::string::npos) << missing.error();
}

TEST_F(RealCommands, ResetStatsTwiceSucceeds) {
  TempDir t("appdata");
  ScopedEnv env;
  // APPDATA points at the temporary folder, so the stats file under Fissora/stats.json is the one
  // written just below.
  env.set("APPDATA", platform::path_text(t.path()));
  write_file(t / "Fissora" / "stats.json", R"({"totalJobs":5})");
  // The second call finds no file and still succeeds.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    auto r = d_.call("reset_stats", "");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r.value().is_null());
    EXPECT_FALSE(fs::exists(t / "Fissora" / "stats.json"));
  }
}

// ---------------------------------------------------------------- start_job checks

namespace {

// A fission config for 2 copies, wrapped as the {"config": ...} argument that start_job takes.
std::string start_args(const std::string& src, const std::string& dst) {
  JobConfig c;
  c.srcDir = src;
  c.dstDir = dst;
  FissionKind k;
  k.fission = 2;
  c.kind = k;
  return Json{{"config", to_json(c)}}.dump();
}

}  // namespace

TEST_F(RealCommands, StartJobFolderChecksInOrder) {
  // Skipped under Wine, because the test needs a directory symlink.
  FISSORA_SKIP_UNDER_WINE("no symbolic links");
  TempDir t("start");
  const fs::path src = t / "src", dst = t / "dst";
  fs::create_directories(src);
  fs::create_directories(dst);
  fs::create_directory_symlink(src, t / "alias");
  const std::string s = platform::path_text(src), dd = platform::path_text(dst);
  // The source relative to the working directory. The asserts make sure the "relative form" row
  // really differs in text from the absolute path.
  const std::string relative_src = platform::path_text(fs::relative(src, fs::current_path()));
  ASSERT_FALSE(relative_src.empty());
  ASSERT_NE(relative_src.front(), '/');

  struct Row {
    const char* name;
    std::string src, dst;
    const char* error;
  };
  // Order of the checks: a missing source is reported before a missing destination, and both
  // before sameness. Blanks, tabs and U+3000 are trimmed. Sameness holds for equal text even when
  // the folder does not exist, and across trailing separators, .. segments, relative forms and
  // symlinks. No row may leave a job running or a cancel slot behind.
  const Row rows[] = {
      {"no source", "", dd, "请选择素材目录"},
      {"source only blanks and U+3000", " \t\u3000 ", dd, "请选择素材目录"},
      {"neither folder: the source is named first", "", "", "请选择素材目录"},
      {"no destination", s, "", "请选择成品目录"},
      {"destination only blanks", s, "\u3000\u3000", "请选择成品目录"},
      {"same text", s, s, "成品目录不能与素材目录相同"},
      {"same after trimming", "  " + s + "\u3000", s + "\t", "成品目录不能与素材目录相同"},
      {"same text, folder missing", platform::path_text(t / "nowhere"), platform::path_text(t / "nowhere"),
       "成品目录不能与素材目录相同"},
      {"trailing separator", s, s + "/", "成品目录不能与素材目录相同"},
      {"dot segments", s, platform::path_text(t / "dst" / ".." / "src"), "成品目录不能与素材目录相同"},
      {"relative form", relative_src, s, "成品目录不能与素材目录相同"},
      {"through a link", platform::path_text(t / "alias"), s, "成品目录不能与素材目录相同"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto res = d_.call("start_job", start_args(r.src, r.dst));
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error(), r.error);
    EXPECT_FALSE(ctx_.state->running);
    EXPECT_EQ(ctx_.state->cancel_slot, nullptr);
  }
}

TEST_F(RealCommands, StartJobWhileRunningIsRefusedAfterTheFolderChecks) {
  TempDir t("start");
  fs::create_directories(t / "src");
  auto flag = std::make_shared<std::atomic<bool>>(false);
  // Pretends a job is running, with its own cancel flag.
  ctx_.state->running = true;
  ctx_.state->cancel_slot = flag;

  // The folder check comes first, even while busy.
  auto same = d_.call("start_job", start_args(platform::path_text(t / "src"), platform::path_text(t / "src")));
  ASSERT_FALSE(same.ok());
  EXPECT_EQ(same.error(), "成品目录不能与素材目录相同");

  auto busy = d_.call("start_job", start_args(platform::path_text(t / "src"), platform::path_text(t / "dst")));
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error(), "已有任务正在运行");
  EXPECT_TRUE(ctx_.state->running);
  EXPECT_EQ(ctx_.state->cancel_slot, flag);   // the running job keeps its flag
  // A refused start does not cancel the running job.
  EXPECT_FALSE(flag->load());
}

TEST_F(RealCommands, StartJobRefusesABadConfigNamingTheArgument) {
  // A config that is not an object fails the argument type check, naming start_job and config.
  auto not_object = d_.call("start_job", R"({"config":"x"})");
  ASSERT_FALSE(not_object.ok());
  EXPECT_NE(not_object.error().find("start_job"), std::string::npos) << not_object.error();
  EXPECT_NE(not_object.error().find("config"), std::string::npos) << not_object.error();

  // An object lacking the other members fails when it is read as a config, with an error naming
  // config.
  auto bad_member = d_.call("start_job", R"({"config":{"srcDir":"a"}})");
  ASSERT_FALSE(bad_member.ok());
  EXPECT_NE(bad_member.error().find("config"), std::string::npos) << bad_member.error();
  EXPECT_FALSE(ctx_.state->running);
}

TEST(JobFolders, DistinctFoldersPass) {
  TempDir t("start");
  fs::create_directories(t / "src" / "inner");
  fs::create_directories(t / "other");
  struct Row {
    const char* name;
    std::string src, dst;
  };
  // A destination inside the source is allowed, and so is one that does not exist yet.
  const Row rows[] = {
      {"two folders", platform::path_text(t / "src"), platform::path_text(t / "other")},
      {"destination inside the source", platform::path_text(t / "src"), platform::path_text(t / "src" / "inner")},
      {"destination not there yet", platform::path_text(t / "src"), platform::path_text(t / "new" / "out")},
      {"blanks around are only trimmed for the checks", "  " + platform::path_text(t / "src"), platform::path_text(t / "other") + " "},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto st = check_job_folders(r.src, r.dst);
    EXPECT_TRUE(st.ok()) << st.error();
  }
}

namespace {

// Remembers whether job:done has been sent. While closed, every event from
// another thread waits in emit, so the worker (which sends job:done before it
// gives up the running state) cannot end until the test opens the gate; what
// start_job itself announces on the test's thread goes through.
class DoneHost : public Host {
 public:
  // gated starts closed. owner_ is set on the constructing thread, the test's.
  explicit DoneHost(bool gated = false) : open_(!gated) {}
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::unique_lock lk(mu_);
    // Events from other threads wait here while the gate is closed. cv_.wait releases mu_ while
    // waiting, so open() and wait_done can take it.
    if (std::this_thread::get_id() != owner_) cv_.wait(lk, [&] { return open_; });
    // Only job:done is kept; every other event is dropped.
    if (event != "job:done") return;
    done_ = payload;
    cv_.notify_all();
  }
  void open() {
    {
      std::lock_guard lk(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }
  // Returns done_ as it stands at the limit, which is empty if job:done never came.
  std::optional<nlohmann::ordered_json> wait_done(std::chrono::seconds limit) {
    std::unique_lock lk(mu_);
    cv_.wait_for(lk, limit, [&] { return done_.has_value(); });
    return done_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_;
  const std::thread::id owner_ = std::this_thread::get_id();
  std::optional<nlohmann::ordered_json> done_;
};

}  // namespace

TEST(JobControl, RunningFromAcceptanceUntilTheWorkerEnds) {
  // A job over an empty source folder: accepted, then it ends in its preamble,
  // but only once the host lets its events through.
  TempDir t("start");
  fs::create_directories(t / "src");
  auto host = std::make_shared<DoneHost>(/*gated=*/true);
  // Declared after host, so it is destroyed first, while the host is still alive. A failed ASSERT
  // returns early, and the destructor still opens the gate.
  struct OpenOnExit {   // a failed assertion must not leave the worker held
    DoneHost& h;
    ~OpenOnExit() { h.open(); }
  } open_on_exit{*host};
  const CommandContext ctx{std::make_shared<AppState>(), host};
  const Dispatcher d(ctx);

  // Accepted with a null result. The worker is held at its first event, so running stays true
  // through the checks below.
  auto started = d.call("start_job", start_args(platform::path_text(t / "src"), platform::path_text(t / "dst")));
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_TRUE(started.value().is_null());
  auto running = d.call("is_running", "");
  ASSERT_TRUE(running.ok());
  EXPECT_EQ(running.value(), Json(true));
  {
    // cancel_slot is read under cancel_mu because the worker clears it when it ends.
    std::lock_guard lk(ctx.state->cancel_mu);
    EXPECT_NE(ctx.state->cancel_slot, nullptr);
  }

  // A second start is refused while the first job still holds running.
  auto again = d.call("start_job", start_args(platform::path_text(t / "src"), platform::path_text(t / "dst2")));
  ASSERT_FALSE(again.ok()) << "a second job was accepted while the first runs";
  EXPECT_EQ(again.error(), "已有任务正在运行");

  // Opening lets the worker's events through. The empty source means zero successes, and the mode
  // label is the one for a 2-copy fission.
  host->open();
  const auto done = host->wait_done(std::chrono::seconds(60));
  ASSERT_TRUE(done.has_value()) << "no job:done";
  EXPECT_EQ((*done)["success"], 0);
  EXPECT_EQ((*done)["cancelled"], false);
  EXPECT_EQ((*done)["mode"], "视频裂变 ×2");

  {
    // job:done is sent before running is cleared, so the test waits on running_cv instead of
    // reading running at once.
    std::unique_lock lk(ctx.state->running_mu);
    EXPECT_TRUE(ctx.state->running_cv.wait_for(lk, 60s, [&] { return !ctx.state->running; }))
        << "running never cleared";
  }
  auto r = d.call("is_running", "");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), Json(false));
  std::lock_guard lk(ctx.state->cancel_mu);
  EXPECT_EQ(ctx.state->cancel_slot, nullptr);
}

TEST(JobControl, TheWorkersEndWakesWhoeverWaitsForIt) {
  // The terminal commands sleep on running_cv until the worker has ended; an
  // end that does not notify would leave them asleep for good.
  TempDir t("start");
  fs::create_directories(t / "src");
  const CommandContext ctx{std::make_shared<AppState>(), std::make_shared<DoneHost>()};
  const Dispatcher d(ctx);
  // Three rounds on one AppState. Each start is accepted only if the previous worker has cleared
  // running.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto started = d.call("start_job", start_args((t / "src").string(), (t / "dst").string()));
    ASSERT_TRUE(started.ok()) << started.error();
    std::unique_lock lk(ctx.state->running_mu);
    // The loop tolerates spurious wakeups. Each wait_for must end by notification within 60 s, or
    // the test fails.
    while (ctx.state->running)
      ASSERT_NE(ctx.state->running_cv.wait_for(lk, 60s), std::cv_status::timeout) << "the worker's end woke nobody";
  }
  // After the third job ends, no cancel slot is left.
  std::lock_guard lk(ctx.state->cancel_mu);
  EXPECT_EQ(ctx.state->cancel_slot, nullptr);
}
