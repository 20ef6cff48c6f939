// The quick encoder probe against stand-in ffmpeg scripts: the hardware tests
// run side by side, the preference order holds, and an answer is remembered
// per ffmpeg file (path, size, modification time); only the software answer
// is kept between runs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "env/encoder_memory.h"
#include "env/encoder_probe.h"
#include "platform/paths.h"
#include "scoped_env.h"
#include "support/system.h"
#include "support/temp_dir.h"

using namespace fissora;
namespace fs = std::filesystem;

namespace {

constexpr const char* kExpectedArgs =
    "-nostdin -hide_banner -loglevel error -f lavfi -i testsrc=duration=0.1:size=320x240 -c:v ${10} -f null -";

// A stand-in ffmpeg: checks its argument list, records each test it was asked
// for in LOG (one encoder id a line), runs BODY, then exits 0 for the encoders
// named in WORKING (a case pattern such as "h264_amf|h264_qsv") and 1 otherwise.
void write_tool(const fs::path& tool, const fs::path& log, const std::string& working, const std::string& body = "") {
  test::write_file(tool, "#!/bin/sh\n[ \"$*\" = \"" + std::string(kExpectedArgs) + "\" ] || exit 3\n" +
                             "echo \"${10}\" >> '" + log.string() + "'\n" + body + "case \"${10}\" in " + working +
                             ") exit 0 ;; esac\nexit 1\n");
  fs::permissions(tool, fs::perms::owner_all);
}

size_t runs_of(const fs::path& log, const std::string& id) {
  std::error_code ec;
  if (!fs::exists(log, ec)) return 0;
  const std::string text = test::read_file(log);
  size_t n = 0;
  for (size_t at = text.find(id + "\n"); at != std::string::npos; at = text.find(id + "\n", at + 1))
    if (at == 0 || text[at - 1] == '\n') ++n;
  return n;
}

}  // namespace

// Each test announces itself and then waits until all three have announced
// themselves; run one after another, the first would give up waiting and fail.
TEST(QuickEncoderProbe, RunsTheHardwareTestsSideBySideAndKeepsTheOrder) {
  FISSORA_SKIP_ON_WINDOWS("the stand-in ffmpeg is a /bin/sh script");
  test::TempDir dir("quick");
  struct Case {
    const char* working;
    const char* best;
  };
  const std::vector<Case> cases = {
      {"h264_amf|h264_qsv", "h264_amf"},
      {"h264_nvenc|h264_qsv", "h264_nvenc"},
      {"h264_qsv", "h264_qsv"},
      {"none", "libx264"},
      {"libx264", "libx264"},  // the software encoder is never tested by the quick form
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].working);
    const fs::path here = dir / ("case" + std::to_string(i));
    fs::create_directories(here);
    const std::string d = here.string();
    const std::string wait_for_all =
        "touch '" + d + "/started-'\"${10}\"\n"
        "n=0\n"
        "while [ ! -e '" + d + "/started-h264_nvenc' ] || [ ! -e '" + d + "/started-h264_amf' ] ||"
        " [ ! -e '" + d + "/started-h264_qsv' ]; do\n"
        "  n=$((n + 1)); [ $n -gt 600 ] && { echo alone >> '" + d + "/alone'; exit 4; }\n"
        "  sleep 0.05\n"
        "done\n";
    write_tool(here / "ffmpeg", here / "log", cases[i].working, wait_for_all);
    EXPECT_EQ(probe_best_encoder(here / "ffmpeg"), cases[i].best);
    EXPECT_FALSE(fs::exists(here / "alone")) << "a test ran while the others had not started";
    EXPECT_EQ(runs_of(here / "log", "libx264"), 0u);
  }
}

TEST(QuickEncoderProbe, AnswersOnceThePreferredEncoderWorksWithoutWaitingForTheRest) {
  FISSORA_SKIP_ON_WINDOWS("the stand-in ffmpeg is a /bin/sh script");
  test::TempDir dir("quick-stop");
  // The less preferred tests would take a minute; the probe must not wait for them.
  write_tool(dir / "ffmpeg", dir / "log", "h264_nvenc", "[ \"${10}\" = h264_nvenc ] || exec sleep 60\n");
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(probe_best_encoder(dir / "ffmpeg"), "h264_nvenc");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
}

TEST(QuickEncoderProbe, RemembersTheAnswerForTheSameFileOnly) {
  FISSORA_SKIP_ON_WINDOWS("the stand-in ffmpeg is a /bin/sh script");
  test::TempDir dir("quick-cache");
  const fs::path tool = dir / "bin/ffmpeg", log = dir / "log";
  write_tool(tool, log, "h264_nvenc");
  const auto first_mtime = fs::last_write_time(tool);

  EXPECT_EQ(probe_best_encoder(tool), "h264_nvenc");
  EXPECT_EQ(runs_of(log, "h264_nvenc"), 1u);
  EXPECT_EQ(probe_best_encoder(tool), "h264_nvenc");
  EXPECT_EQ(runs_of(log, "h264_nvenc"), 1u) << "the same file was tested twice";

  // Same path and size, another modification time: tested again.
  fs::last_write_time(tool, first_mtime + std::chrono::seconds(5));
  EXPECT_EQ(probe_best_encoder(tool), "h264_nvenc");
  EXPECT_EQ(runs_of(log, "h264_nvenc"), 2u);

  // Replaced by a file of another size with the old modification time: tested
  // again, and the new file's answer counts.
  write_tool(tool, log, "h264_qsv", "# a longer file\n");
  fs::last_write_time(tool, first_mtime + std::chrono::seconds(5));
  EXPECT_EQ(probe_best_encoder(tool), "h264_qsv");
  EXPECT_EQ(runs_of(log, "h264_nvenc"), 3u);

  // The same bytes and time under another path are another ffmpeg.
  const fs::path copy = dir / "other/ffmpeg";
  fs::create_directories(copy.parent_path());
  fs::copy_file(tool, copy);
  fs::last_write_time(copy, fs::last_write_time(tool));
  EXPECT_EQ(probe_best_encoder(copy), "h264_qsv");
  EXPECT_EQ(runs_of(log, "h264_nvenc"), 4u);
  EXPECT_EQ(probe_best_encoder(tool), "h264_qsv");
  EXPECT_EQ(runs_of(log, "h264_nvenc"), 4u);
}

TEST(QuickEncoderProbe, ConcurrentCallersShareOneSetOfTests) {
  FISSORA_SKIP_ON_WINDOWS("the stand-in ffmpeg is a /bin/sh script");
  test::TempDir dir("quick-share");
  write_tool(dir / "ffmpeg", dir / "log", "h264_amf", "sleep 0.5\n");
  std::vector<std::string> answers(4);
  std::vector<std::thread> callers;
  for (auto& a : answers) callers.emplace_back([&a, &dir] { a = probe_best_encoder(dir / "ffmpeg"); });
  for (auto& t : callers) t.join();
  for (const auto& a : answers) EXPECT_EQ(a, "h264_amf");
  EXPECT_EQ(runs_of(dir / "log", "h264_amf"), 1u);
}

TEST(QuickEncoderProbe, ATestThatCouldNotStartIsNotRemembered) {
  FISSORA_SKIP_ON_WINDOWS("the stand-in ffmpeg is a /bin/sh script");
  test::TempDir dir("quick-nostart");
  const fs::path tool = dir / "ffmpeg";
  write_tool(tool, dir / "log", "h264_nvenc");
  const auto mtime = fs::last_write_time(tool);
  fs::permissions(tool, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(probe_best_encoder(tool), "libx264");
  // Made runnable: path, size and modification time are unchanged.
  fs::permissions(tool, fs::perms::owner_all);
  ASSERT_EQ(fs::last_write_time(tool), mtime);
  EXPECT_EQ(probe_best_encoder(tool), "h264_nvenc");
  EXPECT_EQ(probe_best_encoder(dir / "missing-ffmpeg"), "libx264");
}

// Which chosen encoders the detection has seen fail: those tried before its answer.
TEST(FailedInDetection, OnlyCandidatesTriedBeforeTheAnswer) {
  struct Case {
    const char* chosen;
    const char* detected;
    bool failed;
  };
  const Case cases[] = {
      {"h264_nvenc", "libx264", true},    {"h264_amf", "libx264", true},    {"h264_qsv", "libx264", true},
      {"h264_nvenc", "h264_qsv", true},   {"h264_amf", "h264_qsv", true},   {"h264_qsv", "h264_qsv", false},
      {"h264_qsv", "h264_nvenc", false},  {"h264_amf", "h264_nvenc", false},  // after the answer: never tried
      {"libx264", "libx264", false},      {"libx264", "h264_amf", false},
      {"no_such_encoder", "libx264", false}, {"", "libx264", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(failed_in_detection(c.chosen, c.detected), c.failed) << c.chosen << " / " << c.detected;
}

// The software answer outlives the program in the data folder, keyed by the
// ffmpeg file and the graphics signature; a hardware answer never does.
TEST(QuickEncoderProbe, KeepsOnlyTheSoftwareAnswerBetweenRuns) {
  FISSORA_SKIP_ON_WINDOWS("the stand-in ffmpeg is a /bin/sh script");
  test::TempDir dir("quick-memory");
  test::ScopedEnv env;
  env.set("APPDATA", platform::path_text(dir / "appdata"));
  const fs::path memory = dir / "appdata/Fissora/encoder.json";

  // No hardware encoder: the answer is written, and another program (a
  // stand-in path never asked in this one) that finds it runs no test.
  write_tool(dir / "soft/ffmpeg", dir / "soft.log", "none");
  EXPECT_EQ(probe_best_encoder(dir / "soft/ffmpeg"), "libx264");
  EXPECT_EQ(runs_of(dir / "soft.log", "h264_nvenc"), 1u);
  ASSERT_TRUE(fs::exists(memory));
  write_tool(dir / "fresh/ffmpeg", dir / "fresh.log", "h264_nvenc");
  const auto key = encoder_memory_key(dir / "fresh/ffmpeg");
  ASSERT_TRUE(key.has_value());
  remember_software_answer(memory, *key);
  EXPECT_EQ(probe_best_encoder(dir / "fresh/ffmpeg"), "libx264");
  EXPECT_EQ(runs_of(dir / "fresh.log", "h264_nvenc"), 0u) << "the kept answer was tested again";

  // The kept answer is for that key only: another file, another modification
  // time or other graphics hardware is not answered by it.
  auto other = *key;
  other.graphics += "/dev/dri/renderD129\n";
  EXPECT_FALSE(recalls_software_answer(memory, other));
  other = *key;
  other.mtime += 1;
  EXPECT_FALSE(recalls_software_answer(memory, other));
  EXPECT_TRUE(recalls_software_answer(memory, *key));

  // A working card's answer is not kept: the file still holds the last software answer.
  const std::string before = test::read_file(memory);
  write_tool(dir / "card/ffmpeg", dir / "card.log", "h264_qsv");
  EXPECT_EQ(probe_best_encoder(dir / "card/ffmpeg"), "h264_qsv");
  EXPECT_EQ(test::read_file(memory), before);

  // A damaged file is no answer.
  test::write_file(memory, "{\"key\": ");
  EXPECT_FALSE(recalls_software_answer(memory, *key));
}
