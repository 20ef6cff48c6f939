// The whole program with stand-in tools (tests/tools/fake_encoder.cpp acting
// as ffmpeg and ffprobe): what does not need real encoding, on every system
// the program is built for, Windows under Wine included. Chinese names for
// every folder the program touches; the app window with a recording browser.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "config/tool_locator.h"
#include "options/job_config.h"
#include "options/presets.h"
#include "platform/paths.h"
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
