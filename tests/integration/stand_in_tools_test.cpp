// The whole program with stand-in tools (tests/tools/fake_encoder.cpp acting
// as ffmpeg and ffprobe): what does not need real encoding, on every system
// the program is built for, Windows under Wine included. Chinese names for
// every folder the program touches; the app window with a recording browser.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

#include "locate/tool_locator.h"
#include "options/job_config.h"
#include "options/presets.h"
#include "platform/instance.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "product/product.h"
#include "support/clips.h"
#include "support/system.h"
#include "support/temp_dir.h"
#include "unit/scoped_env.h"

namespace fs = std::filesystem;
using namespace fissora;
using fissora::test::ScopedEnv;
using fissora::test::TempDir;
using fissora::test::write_file;

namespace {

fs::path u8(const std::string& s) { return platform::text_path(s); }

// Tools, data, watermark and settings of the test's own, all under Chinese
// folder names; the tools are found through PATH.
class StandInTools : public ::testing::Test {
 protected:
  void SetUp() override {
    tools_ = tmp_.path() / u8("工具 目录");
    fs::create_directories(tools_);
    for (const char* name : {"ffmpeg", "ffprobe"})
      fs::copy_file(FAKE_ENCODER, tools_ / tool_file_name(name));
    fs::create_directories(tmp_.path() / u8("临时"));
    write_file(tmp_.path() / u8("图片") / "logo.png", "not decoded by the stand-in");
    env_.set("PATH", platform::path_text(tools_));
    env_.set("FAKE_SCRIPT", "tool");
    env_.set("APPDATA", platform::path_text(tmp_.path() / u8("数据")));
    env_.set("FISSORA_WATERMARK_DIR", platform::path_text(tmp_.path() / u8("图片")));
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) env_.set(name, platform::path_text(tmp_.path() / u8("临时")));
    env_.set("XDG_CONFIG_HOME", platform::path_text(tmp_.path() / "config"));
    env_.set("FISSORA_SETTINGS_KEY", "SOFTWARE\\fissora-tests\\" + platform::path_text(tmp_.path().filename()));
    // The program runs from deep inside the test's folder, so its walk up
    // for the tools never meets the machine's own (/bin/ffmpeg).
    fs::path dir = tmp_.path();
    for (const char* part : {"a", "b", "c", "d", "e", "f", "g"}) dir /= part;
    dir /= u8("程序");
    fs::create_directories(dir);
    program_ = dir / ("fissora" + std::string(test::kExeSuffix));
    fs::copy_file(FISSORA_BIN, program_);
#ifdef FISSORA_HTTP_LIB
    // `serve` loads its HTTP library from beside the program.
    fs::copy_file(FISSORA_HTTP_LIB, dir / fs::path(FISSORA_HTTP_LIB).filename());
#endif
  }

  std::string program() const { return platform::path_text(program_); }

  TempDir tmp_{"standin"};
  fs::path tools_, program_;
  ScopedEnv env_;
};

}  // namespace

TEST_F(StandInTools, RunWritesOutputsUnderTheirChineseNames) {
  const fs::path src = tmp_.path() / u8("素材"), dst = tmp_.path() / u8("成品");
  write_file(src / u8("横屏样片.mp4"), "clip");
  write_file(src / u8("子 目录") / u8("竖屏.mp4"), "clip");
  int code = -1;
  std::string err;
  const std::string out = test::run_program(
      program(), {"run", platform::path_text(src), platform::path_text(dst), "--copies", "2"}, &code, &err);
  ASSERT_EQ(code, 0) << out << err;
  for (const char* name : {"横屏样片.mp4", "横屏样片_2.mp4", "子 目录/竖屏.mp4", "子 目录/竖屏_2.mp4"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(test::read_file(dst / u8(name)), "fake encoder output\n");
  }
  // The log names the files as they are; the statistics land in the data folder.
  EXPECT_NE(out.find("横屏样片_2.mp4"), std::string::npos) << out;
  EXPECT_TRUE(platform::is_file(tmp_.path() / u8("数据") / "Fissora" / "stats.json"));
  // Nothing but the outputs in the output folder: no partial file left.
  size_t files = 0;
  for (auto it = fs::recursive_directory_iterator(dst); it != fs::recursive_directory_iterator(); ++it)
    files += it->is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 4u);
}

TEST_F(StandInTools, ConfigFileWithAChineseName) {
  const fs::path src = tmp_.path() / u8("素材"), dst = tmp_.path() / u8("成品");
  write_file(src / u8("片.mp4"), "clip");
  JobConfig c;
  c.srcDir = platform::path_text(src);
  c.dstDir = platform::path_text(dst);
  c.quality = page_quality_defaults();
  c.kind = FissionKind{page_fission_defaults(), 1};
  write_file(tmp_.path() / u8("任务 配置.json"), to_json(c).dump());
  int code = -1;
  std::string err;
  const std::string out = test::run_program(
      program(), {"run", "--config", platform::path_text(tmp_.path() / u8("任务 配置.json"))}, &code, &err);
  ASSERT_EQ(code, 0) << out << err;
  EXPECT_TRUE(platform::is_file(dst / u8("片.mp4")));
}

TEST_F(StandInTools, AppWindowEndsTheServerWhenItCloses) {
  // A recording "browser": writes its arguments, stays open a moment like a
  // window the user closes, then ends.
  const fs::path browser = tmp_.path() / u8("浏览器") / ("browser" + std::string(test::kExeSuffix));
  fs::create_directories(browser.parent_path());
  fs::copy_file(FAKE_ENCODER, browser);
  const fs::path record = tmp_.path() / "browser-args.txt";
  env_.set("FISSORA_APP_BROWSER", platform::path_text(browser));
  env_.set("FAKE_SCRIPT", "argsto:" + platform::path_text(record) + ";sleep:4000");
  const auto started = std::chrono::steady_clock::now();
  int code = -1;
  std::string err;
  test::run_program(program(), {"serve", "--app"}, &code, &err);
  EXPECT_EQ(code, 0) << err;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
  const std::string args = test::read_file(record);
  EXPECT_NE(args.find("arg:--app=http://127.0.0.1:"), std::string::npos) << args;
  EXPECT_NE(args.find("/?token="), std::string::npos) << args;
  EXPECT_NE(args.find("arg:--user-data-dir=" + platform::path_text(tmp_.path() / u8("数据") / "Fissora")),
            std::string::npos)
      << args;
}

namespace {

// The program with no command is the window: on Windows the page in the app
// browser; elsewhere that is `serve --app` (the GTK window is the default there).
const std::vector<std::string> kWindowArgs =
    test::kWindows ? std::vector<std::string>{} : std::vector<std::string>{"serve", "--app"};

bool process_alive(long pid) {
#ifdef _WIN32
  HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!h) return false;
  const bool running = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  ::CloseHandle(h);
  return running;
#else
  return ::kill(static_cast<pid_t>(pid), 0) == 0;
#endif
}

// One run of the stand-in browser (tests/tools/stand_in_browser.cpp), once
// it has loaded the page: its lines by key, in order.
struct BrowserRun {
  std::multimap<std::string, std::string> lines;
  std::string first(const std::string& key) const {
    auto it = lines.find(key);
    return it == lines.end() ? std::string() : it->second;
  }
  std::vector<std::string> all(const std::string& key) const {
    std::vector<std::string> out;
    for (auto [it, end] = lines.equal_range(key); it != end; ++it) out.push_back(it->second);
    return out;
  }
  std::string app_url() const {
    for (const auto& a : all("arg"))
      if (a.rfind("--app=", 0) == 0) return a.substr(6);
    return {};
  }
};

std::optional<BrowserRun> wait_for_browser_run(const fs::path& file, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (platform::is_file(file)) {
      const std::string text = test::read_file(file);
      if (text.find("\nloaded:") != std::string::npos) {
        BrowserRun run;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
          const auto colon = line.find(':');
          if (colon != std::string::npos) run.lines.emplace(line.substr(0, colon), line.substr(colon + 1));
        }
        return run;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

// The exit code once the child ends within `limit`; nothing while it runs.
std::optional<int> wait_for_end(platform::Child& child, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    auto ended = child.try_wait();
    if (!ended) return std::nullopt;
    if (ended.value()) return *ended.value();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

// What a browser that loaded the page of the program found.
void expect_page_loaded(const BrowserRun& run) {
  EXPECT_EQ(run.first("page"), "200");
  EXPECT_EQ(run.first("title"), std::string(product::kWindowTitle));
  EXPECT_EQ(run.first("cookie"), "set");
  const auto scripts = run.all("script");
  ASSERT_FALSE(scripts.empty());
  bool bridge = false;
  for (const auto& s : scripts) {
    SCOPED_TRACE(s);
    EXPECT_NE(s.find(" 200 "), std::string::npos) << "every script the page names is served";
    bridge = bridge || s.rfind("/__zm/bridge.js ", 0) == 0;
  }
  EXPECT_TRUE(bridge);
  EXPECT_EQ(run.first("invoke"), R"(200 {"ok":true,"value":false})");
}

}  // namespace

// The window: the browser gets the page's address and its own profile, loads
// the page, its scripts and a command over the bridge. A second start while
// it is open opens another window on the same server (no second server, no
// second job engine), a second `serve` points to that page; closing the
// windows ends both programs with code 0 and leaves no process and no record.
TEST_F(StandInTools, WindowServesThePageAndASecondStartOpensItOnTheSameServer) {
  const fs::path browser = tmp_.path() / u8("浏览器") / ("browser" + std::string(test::kExeSuffix));
  fs::create_directories(browser.parent_path());
  fs::copy_file(STAND_IN_BROWSER, browser);
  const fs::path runs = tmp_.path() / u8("浏览记录");
  fs::create_directories(runs);
  env_.set("FISSORA_APP_BROWSER", platform::path_text(browser));
  env_.set("STAND_IN_BROWSER_DIR", platform::path_text(runs));
  const fs::path data = tmp_.path() / u8("数据") / "Fissora";

  const auto started = std::chrono::steady_clock::now();
  auto spawned = platform::spawn(platform::SpawnSpec{program(), kWindowArgs, platform::Stdio::Null,
                                                     platform::Stdio::Null, platform::Stdio::Null});
  ASSERT_TRUE(spawned.ok()) << spawned.error();
  platform::Child first = std::move(spawned).value();
  const auto run1 = wait_for_browser_run(runs / "run-1.txt", std::chrono::seconds(90));
  ASSERT_TRUE(run1) << "the browser never loaded the page";
  const std::string url = run1->app_url();
  EXPECT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
  EXPECT_NE(url.find("/?token="), std::string::npos) << url;
  const auto args = run1->all("arg");
  EXPECT_NE(std::find(args.begin(), args.end(), "--user-data-dir=" + platform::path_text(data / "browser-profile")),
            args.end());
  expect_page_loaded(*run1);

  // The second start: another window on the first program's server.
  spawned = platform::spawn(platform::SpawnSpec{program(), kWindowArgs, platform::Stdio::Null, platform::Stdio::Null,
                                                platform::Stdio::Null});
  ASSERT_TRUE(spawned.ok()) << spawned.error();
  platform::Child second = std::move(spawned).value();
  const auto run2 = wait_for_browser_run(runs / "run-2.txt", std::chrono::seconds(60));
  ASSERT_TRUE(run2) << "the second start opened no window";
  EXPECT_EQ(run2->app_url(), url);
  expect_page_loaded(*run2);

  // A second `serve` starts no server either: it names the first one's page.
  int code = -1;
  std::string err;
  const std::string out = test::run_program(program(), {"serve", "--port", "0"}, &code, &err);
  EXPECT_EQ(code, 0) << err;
  EXPECT_NE(out.find(url), std::string::npos) << out;
  EXPECT_EQ(out.find("按 Ctrl+C"), std::string::npos) << out;
  EXPECT_FALSE(platform::is_file(runs / "run-3.txt"));

  // The user closes the windows. A browser that ends within a few seconds
  // of its start only handed the address to its running instance
  // (shell/app_window.cpp), so these windows stay open longer than that.
  std::this_thread::sleep_until(started + std::chrono::seconds(5));
  test::write_file(runs / "close", "");
  EXPECT_EQ(wait_for_end(second, std::chrono::seconds(60)), std::optional<int>(0));
  EXPECT_EQ(wait_for_end(first, std::chrono::seconds(60)), std::optional<int>(0));
  for (const auto* run : {&*run1, &*run2}) {
    const long pid = std::stol(run->first("pid"));
    for (int i = 0; i < 50 && process_alive(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(process_alive(pid)) << "browser " << pid << " outlived its window";
  }
  EXPECT_FALSE(platform::is_file(data / "instance.json"));
  EXPECT_FALSE(platform::is_file(data / "instance.lock"));
}

// A holder of the data folder that never answers (here: the test itself, with
// no record) keeps every other start from running a second job engine: each
// says why and ends, and nothing is served.
TEST_F(StandInTools, ASilentHolderOfTheDataFolderIsNotJoined) {
  const fs::path data = tmp_.path() / u8("数据") / "Fissora";
  fs::create_directories(data);
  auto held = platform::claim_instance(data);
  ASSERT_TRUE(held.ok() && held.value()) << (held.ok() ? "busy" : held.error());
  int code = -1;
  std::string err;
  const std::string out = test::run_program(program(), {"serve", "--port", "0"}, &code, &err);
  EXPECT_EQ(code, 1);
  EXPECT_NE(err.find("正被另一个"), std::string::npos) << err;
  EXPECT_EQ(out.find("http://"), std::string::npos) << out;
}

// A data folder whose lock cannot be taken (here a folder in the lock's
// place) costs the one-program check, not the program: it says so and serves.
TEST_F(StandInTools, ADataFolderThatCannotBeLockedStillServes) {
  const fs::path data = tmp_.path() / u8("数据") / "Fissora";
  fs::create_directories(data / "instance.lock");
  const fs::path record = tmp_.path() / "browser-args.txt";
  const fs::path browser = tmp_.path() / ("browser" + std::string(test::kExeSuffix));
  fs::copy_file(FAKE_ENCODER, browser);
  env_.set("FISSORA_APP_BROWSER", platform::path_text(browser));
  env_.set("FAKE_SCRIPT", "argsto:" + platform::path_text(record) + ";sleep:4000");
  int code = -1;
  std::string err;
  test::run_program(program(), kWindowArgs, &code, &err);
  EXPECT_EQ(code, 0) << err;
  EXPECT_NE(err.find("无法锁定数据文件夹"), std::string::npos) << err;
  EXPECT_NE(test::read_file(record).find("arg:--app=http://127.0.0.1:"), std::string::npos);
}

#ifdef FISSORA_HTTP_LIB
// The HTTP parts are a library of their own, loaded when first needed: without
// it the terminal commands run as ever, and every start that needs it says
// which library is missing, at once (a second start does not wait for an
// answer it cannot ask for).
TEST_F(StandInTools, WithoutTheHttpLibraryOnlyWhatNeedsItFails) {
  const std::string lib = fs::path(FISSORA_HTTP_LIB).filename().string();
  fs::remove(program_.parent_path() / lib);
  const std::string missing = "无法载入程序库 " + lib + "（";
  const fs::path src = tmp_.path() / u8("素材"), dst = tmp_.path() / u8("成品");
  write_file(src / u8("片.mp4"), "clip");
  int code = -1;
  std::string err;
  struct Works {
    std::vector<std::string> args;
  } works[] = {{{"--version"}},
               {{"invoke", "is_running"}},
               {{"run", platform::path_text(src), platform::path_text(dst), "--copies", "1"}}};
  for (const auto& w : works) {
    SCOPED_TRACE(w.args.front());
    test::run_program(program(), w.args, &code, &err);
    EXPECT_EQ(code, 0) << err;
    EXPECT_EQ(err.find(lib), std::string::npos) << err;
  }
  EXPECT_TRUE(platform::is_file(dst / u8("片.mp4")));

  // serve: nothing to serve with.
  std::string out = test::run_program(program(), {"serve", "--port", "0"}, &code, &err);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(err.rfind(missing, 0), 0u) << err;
  EXPECT_EQ(out.find("http://"), std::string::npos) << out;
  // The window: its answer to a second start cannot be given, which it says.
  test::run_program(program(), {}, &code, &err);
  EXPECT_NE(err.find("无法写入实例记录: " + missing), std::string::npos) << err;

  // A second start, the data folder held by a program whose record says
  // where it answers: the question cannot be asked, and that is said at once.
  const fs::path data = tmp_.path() / u8("数据") / "Fissora";
  fs::create_directories(data);
  auto held = platform::claim_instance(data);
  ASSERT_TRUE(held.ok() && held.value()) << (held.ok() ? "busy" : held.error());
  ASSERT_TRUE(held.value()->publish(R"({"port":9,"token":"t","page":true})").ok());
  const auto started = std::chrono::steady_clock::now();
  out = test::run_program(program(), {"serve", "--port", "0"}, &code, &err);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(err.rfind(missing, 0), 0u) << err;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}
#endif
