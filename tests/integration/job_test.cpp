// Whole jobs with the real ffmpeg on tiny generated clips: outputs, names,
// the event sequence, failures, watermarks, cancels and the safety rules
// around the user's files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "env/encoder_probe.h"
#include "job/copy/output_guard.h"
#include "job/copy/work_file.h"
#include "job/runner.h"
#include "job/state/app_state.h"
#include "locate/tool_locator.h"
#include "options/job_config.h"
#include "platform/clock.h"
#include "stats/stats.h"
#include "support/clips.h"
#include "support/http_server.h"
#include "support/recording_host.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace fissora;
using fissora::test::ClipSpec;
using fissora::test::Event;
using fissora::test::RecordingHost;
using fissora::test::TempDir;

namespace {

class JobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    // Statistics, watermark folder and temporary files all go below our folder.
    setenv("APPDATA", (tmp / "appdata").c_str(), 1);
    setenv("FISSORA_WATERMARK_DIR", (tmp / "图片").c_str(), 1);
    fs::create_directories(tmp / "tmp");
    setenv("TMPDIR", (tmp / "tmp").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("APPDATA");
    unsetenv("FISSORA_WATERMARK_DIR");
    unsetenv("FISSORA_WATERMARK_BASE");
    unsetenv("TMPDIR");
  }

  JobConfig fission(uint64_t copies, const std::function<void(FissionOptions&)>& tweak = {}) {
    JobConfig c;
    c.srcDir = (tmp / "src").string();
    c.dstDir = (tmp / "dst").string();
    c.quality.resolutionMode = "source";
    c.quality.preset = "fast";
    c.quality.crf = 32;
    FissionKind k;
    k.fission = copies;
    k.options.faststart = false;
    if (tweak) tweak(k.options);
    c.kind = k;
    return c;
  }

  JobConfig conversion(const std::string& direction, const std::string& mode) {
    JobConfig c = fission(1);
    ConvertKind k;
    k.options.direction = direction;
    k.options.mode = mode;
    k.options.resolution = "720p";
    c.kind = k;
    return c;
  }

  // Starts the job through the same path as the command and waits for its end.
  std::shared_ptr<RecordingHost> run(const JobConfig& c, std::function<void(const Event&)> hook = {},
                                     JobRunOptions options = {}) {
    auto host = std::make_shared<RecordingHost>();
    host->on_event = std::move(hook);
    auto st = start_job(state, host, c, {}, {}, options);
    EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error());
    if (!st.ok()) return host;
    EXPECT_TRUE(host->wait_done());
    wait_idle();
    return host;
  }

  void wait_idle() {
    for (int i = 0; i < 2000; ++i) {
      {
        std::lock_guard lk(state->running_mu);
        if (!state->running) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    FAIL() << "job worker did not finish";
  }

  void cancel() {
    std::lock_guard lk(state->cancel_mu);
    if (state->cancel_slot) state->cancel_slot->store(true);
  }

  // Downloaded watermark images left in the temporary folder.
  std::vector<std::string> leftover_images() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(tmp / "tmp"))
      if (e.path().filename().string().rfind("zm_wm_", 0) == 0) out.push_back(e.path().filename().string());
    return out;
  }

  static std::vector<std::string> files_under(const fs::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
      if (it->is_regular_file()) out.push_back(fs::relative(it->path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
  }

  TempDir tmp{"job"};
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
};

ClipSpec clip(int w, int h, double seconds = 1.0, bool audio = true) {
  ClipSpec s;
  s.width = w;
  s.height = h;
  s.seconds = seconds;
  s.audio = audio;
  return s;
}

TEST_F(JobTest, FissionMirrorsTreeNamesCopiesAndReportsEveryStep) {
  test::make_clip(tmp / "src/a.mp4", clip(320, 180));
  test::make_clip(tmp / "src/sub/b.mov", clip(180, 320));
  auto host = run(fission(3, [](FissionOptions& o) {
    o.speed = true;
    // The slowest range the options allow: 0.9 … 1, so the 1 s sources give 1 … 1.11 s.
    o.speedMin = 0.9;
    o.speedMax = 1.0;
  }));

  EXPECT_EQ(files_under(tmp / "dst"),
            (std::vector<std::string>{"a.mp4", "a_2.mp4", "a_3.mp4", "sub/b.mov", "sub/b_2.mov", "sub/b_3.mov"}));
  for (const auto& f : files_under(tmp / "dst")) {
    SCOPED_TRACE(f);
    const auto facts = test::probe_file(tmp / "dst" / f);
    EXPECT_TRUE(facts.has_video && facts.has_audio);
    EXPECT_NEAR(facts.duration, 1.055, 0.1);   // sound slowed in step with the picture
  }

  const auto logs = host->log_texts();
  ASSERT_GE(logs.size(), 8u);
  EXPECT_EQ(logs[1], "任务类型: 视频裂变 ×3");
  EXPECT_EQ(logs[4], "已启用: 统一分辨率 + 随机变速");
  EXPECT_EQ(logs[5], "裂变份数: 3");
  // The seed the job drew with, so that the same copies can be made again.
  EXPECT_TRUE(logs[6].rfind("随机种子: ", 0) == 0) << logs[6];
  EXPECT_EQ(logs[8], "共发现 2 个视频素材");
  EXPECT_EQ(logs[9], "[1/2] a.mp4");
  EXPECT_EQ(logs[10], "  原始 320x180 (横屏, h264，含音轨)");
  EXPECT_TRUE(logs[11].rfind("  -> 裂变 1/3: a.mp4 (变速", 0) == 0) << logs[11];
  EXPECT_NE(logs[11].find("k 第1/3份)"), std::string::npos) << logs[11];
  EXPECT_EQ(host->log_texts("ok").size(), 6u);
  EXPECT_EQ(host->log_texts().back(), "处理完成: 成功 6, 失败 0");

  // Progress never goes back, the last event is 100 % at stage "done", and the job
  // ends with the counts and its mode label.
  double last = -1;
  Event final_progress;
  for (const auto& e : host->events()) {
    if (e.name != "job:progress") continue;
    const double p = e.payload["percent"];
    EXPECT_GE(p, last - 1e-9);
    last = p;
    final_progress = e;
  }
  EXPECT_EQ(final_progress.payload["percent"], 100.0);
  EXPECT_EQ(final_progress.payload["stage"], "done");
  EXPECT_EQ(host->done_payload().dump(), R"({"success":6,"failed":0,"cancelled":false,"mode":"视频裂变 ×3","reason":""})");

  const Stats s = load_stats();
  EXPECT_EQ(s.totalJobs, 1u);
  EXPECT_EQ(s.totalFiles, 2u);
  EXPECT_EQ(s.totalCopies, 6u);
  EXPECT_EQ(s.lastMode, "视频裂变 ×3");
}

TEST_F(JobTest, ConversionWritesTheCanvasInEveryMode) {
  test::make_clip(tmp / "src/wide.mp4", clip(320, 180, 0.5));
  for (const char* mode : {"blur", "color", "crop", "stretch", "rotate"}) {
    SCOPED_TRACE(mode);
    state = std::make_shared<AppState>();
    fs::remove_all(tmp / "dst");
    auto host = run(conversion("toPortrait", mode));
    EXPECT_EQ(host->done_payload()["success"], 1);
    const auto facts = test::probe_file(tmp / "dst/wide.mp4");
    EXPECT_EQ(facts.width, 720);
    EXPECT_EQ(facts.height, 1280);
    EXPECT_TRUE(facts.sar.empty() || facts.sar == "1:1") << facts.sar;
    EXPECT_TRUE(facts.has_audio);
    EXPECT_EQ(host->done_payload()["mode"], "横屏转竖屏");
  }
}

TEST_F(JobTest, BrokenInputFailsAllItsCopiesAndTheJobGoesOn) {
  test::write_file(tmp / "src/a_broken.mp4", "not a video at all");
  test::make_clip(tmp / "src/b.mp4", clip(320, 180, 0.5));
  std::vector<double> percents;
  auto host = run(fission(2), [&](const Event& e) {
    if (e.name == "job:progress") percents.push_back(e.payload["percent"]);
  });
  const auto errs = host->log_texts("err");
  ASSERT_EQ(errs.size(), 1u);
  EXPECT_TRUE(errs[0].rfind("  探测失败: 不是视频文件（ffprobe 退出码 ", 0) == 0) << errs[0];
  EXPECT_EQ(host->done_payload()["failed"], 2);
  EXPECT_EQ(host->done_payload()["success"], 2);
  // The failed probe moves the percentage on by both copies at once.
  EXPECT_NE(std::find(percents.begin(), percents.end(), 50.0), percents.end());
  EXPECT_EQ(files_under(tmp / "dst"), (std::vector<std::string>{"b.mp4", "b_2.mp4"}));
}

TEST_F(JobTest, OutputFolderThatCannotBeCreatedFailsThatCopyOnly) {
  test::make_clip(tmp / "src/sub/a.mp4", clip(320, 180, 0.5));
  test::make_clip(tmp / "src/b.mp4", clip(320, 180, 0.5));
  test::write_file(tmp / "dst/sub", "a file where the folder should be");
  auto host = run(fission(1));
  const auto errs = host->log_texts("err");
  ASSERT_EQ(errs.size(), 1u);
  EXPECT_TRUE(errs[0].rfind("  创建目录失败: ", 0) == 0) << errs[0];
  EXPECT_NE(errs[0].find("(os error "), std::string::npos);
  EXPECT_EQ(host->done_payload()["success"], 1);
  EXPECT_EQ(host->done_payload()["failed"], 1);
}

TEST_F(JobTest, WatermarkComesFromTheFolder) {
  test::make_clip(tmp / "src/a.mp4", clip(320, 180, 0.5));
  test::make_image(tmp / "图片/logo.PNG", 40, 20);
  test::write_file(tmp / "图片/notes.txt", "not an image");
  auto host = run(fission(2, [](FissionOptions& o) {
    o.watermark = true;
    o.wmScale = 30;
  }));
  EXPECT_EQ(host->done_payload()["success"], 2);
  EXPECT_TRUE(fs::exists(tmp / "图片/logo.PNG"));   // the folder's files are never touched
  EXPECT_TRUE(leftover_images().empty());
}

// A JPEG watermark makes swscale repeat a harmless warning many times per
// copy; the run log leaves it out unless the verbose switch is set.
TEST_F(JobTest, HarmlessFfmpegWarningsStayOutOfTheRunLogUnlessVerbose) {
  test::make_clip(tmp / "src/a.mp4", clip(320, 180, 0.5));
  test::make_image(tmp / "图片/logo.jpg", 40, 20);
  const auto deprecated = [](const std::shared_ptr<RecordingHost>& host) {
    int n = 0;
    for (const auto& t : host->log_texts("dim")) n += t.find("deprecated pixel format used") != std::string::npos;
    return n;
  };
  auto quiet = run(fission(1, [](FissionOptions& o) { o.watermark = true; }));
  EXPECT_EQ(quiet->done_payload()["success"], 1);
  EXPECT_EQ(deprecated(quiet), 0);
  setenv("FISSORA_VERBOSE_FFMPEG", "1", 1);
  state = std::make_shared<AppState>();
  auto verbose = run(fission(1, [](FissionOptions& o) { o.watermark = true; }));
  unsetenv("FISSORA_VERBOSE_FFMPEG");
  EXPECT_EQ(verbose->done_payload()["success"], 1);
  EXPECT_GT(deprecated(verbose), 0) << "the verbose switch shows them again";
}

TEST_F(JobTest, WatermarkDownloadsAreUsedOnceAndDeleted) {
  test::make_clip(tmp / "src/a.mp4", clip(320, 180, 0.5));
  TempDir served{"wm-served"};
  // Every numbered image exists on the server; one real picture under all names.
  test::make_image(served / "model.jpg", 48, 24);
  for (int n = 1; n <= 885; ++n) fs::create_hard_link(served / "model.jpg", served / (std::to_string(n) + ".jpg"));
  test::HttpServer server(served.path());
  setenv("FISSORA_WATERMARK_BASE", server.url("/").c_str(), 1);
  auto host = run(fission(3, [](FissionOptions& o) { o.watermark = true; }));
  EXPECT_EQ(host->done_payload()["success"], 3);
  EXPECT_EQ(server.requests(), 4) << "one probe before the first encode, then one download per copy";
  EXPECT_TRUE(leftover_images().empty()) << "downloaded images must be deleted after their copy";
}

// With no image in the folder and none from the server, the job stops once,
// before any encode, with one message that says what to do; nothing is written.
TEST_F(JobTest, NoReachableWatermarkStopsTheJobBeforeEncoding) {
  test::make_clip(tmp / "src/a.mp4", clip(320, 180, 0.5));
  test::make_clip(tmp / "src/b.mp4", clip(320, 180, 0.5));
  struct Case {
    const char* name;
    bool empty_files;   // serve empty bodies; otherwise nothing (404)
    const char* cause;
  } cases[] = {
      {"empty body", true, "水印下载为空"},
      {"not found", false, "404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state = std::make_shared<AppState>();
    TempDir served{"wm-served"};
    if (c.empty_files)
      for (int n = 1; n <= 885; ++n) test::write_file(served / (std::to_string(n) + ".jpg"), "");
    test::HttpServer server(served.path());
    setenv("FISSORA_WATERMARK_BASE", server.url("/").c_str(), 1);
    auto host = run(fission(2, [](FissionOptions& o) { o.watermark = true; }));
    const auto errs = host->log_texts("err");
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0].rfind("水印图片不可用：「图片」文件夹（" + (tmp / "图片").string() + "）", 0), 0u) << errs[0];
    EXPECT_NE(errs[0].find(c.cause), std::string::npos) << errs[0];
    EXPECT_NE(errs[0].find("关闭「叠加图片水印」"), std::string::npos) << errs[0];
    const auto done = host->done_payload();
    EXPECT_EQ(done["reason"], errs[0]);
    EXPECT_EQ(done["success"], 0);
    EXPECT_EQ(done["failed"], 0);
    EXPECT_EQ(server.requests(), 1) << "one probe, not one download per copy";
    for (const auto& e : host->events()) EXPECT_NE(e.name, "job:progress");
    EXPECT_EQ(files_under(tmp / "dst"), std::vector<std::string>{});
    EXPECT_TRUE(leftover_images().empty());
  }
}

// Whichever way a job that took the output folder's lock ends, the folder is
// free again by the time the page hears job:done: a page that starts the next
// job at once must not be refused.
TEST_F(JobTest, TheOutputFolderIsFreeWhenJobDoneIsHeard) {
  test::make_clip(tmp / "src/a.mp4", clip(320, 180, 0.5));
  TempDir served{"wm-served"};   // nothing there: every image is a 404
  test::HttpServer server(served.path());
  setenv("FISSORA_WATERMARK_BASE", server.url("/").c_str(), 1);
  struct Case {
    const char* name;
    JobConfig config;
    bool stops_early;
  } cases[] = {
      {"every copy written", fission(1), false},
      {"stopped at the watermark check", fission(2, [](FissionOptions& o) { o.watermark = true; }), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state = std::make_shared<AppState>();
    std::atomic<int> locked_at_done{-1};
    auto host = run(c.config, [&](const Event& e) {
      if (e.name == "job:done") locked_at_done = fs::exists(tmp / "dst" / kOutputLockName) ? 1 : 0;
    });
    EXPECT_EQ(locked_at_done.load(), 0) << "the lock file was still there when job:done went out";
    EXPECT_EQ(host->done_payload()["reason"] != "", c.stops_early) << host->done_payload().dump();
  }
}

// Images that vanish during a job: each copy whose download then fails is
// counted as failed with the pick's message, and the job goes on.
TEST_F(JobTest, WatermarkDownloadFailuresFailOnlyThatCopy) {
  test::make_clip(tmp / "src/a.mp4", clip(320, 180, 0.5));
  test::make_image(tmp / "图片/logo.png", 40, 20);
  TempDir served{"wm-served"};
  test::HttpServer server(served.path());
  setenv("FISSORA_WATERMARK_BASE", server.url("/").c_str(), 1);
  const fs::path image = tmp / "图片/logo.png";
  auto host = run(fission(2, [](FissionOptions& o) { o.watermark = true; }), [image](const Event& e) {
    if (e.name == "job:log" && e.payload["kind"] == "file") fs::remove(image);
  });
  const auto errs = host->log_texts("err");
  ASSERT_EQ(errs.size(), 2u);
  for (const auto& e : errs) EXPECT_EQ(e.rfind("  水印获取失败: 下载水印失败: ", 0), 0u) << e;
  EXPECT_EQ(host->done_payload()["failed"], 2);
  EXPECT_EQ(host->done_payload()["reason"], "");
  // The page's file list learns the outcome from the progress events.
  nlohmann::ordered_json last;
  for (const auto& e : host->events())
    if (e.name == "job:progress") last = e.payload;
  EXPECT_EQ(last["file_failed"], 2);
  EXPECT_EQ(last["failed"], 2);
  EXPECT_EQ(last["file_error"].get<std::string>().rfind("水印获取失败: 下载水印失败: ", 0), 0u) << last.dump();
  EXPECT_TRUE(leftover_images().empty());
}

TEST_F(JobTest, CancelDuringAnEncodeEndsTheJobCleanly) {
  test::make_clip(tmp / "src/long.mp4", clip(320, 180, 20.0));
  std::atomic<bool> asked{false};
  auto host = run(fission(2, [](FissionOptions& o) { o.denoise = true; }), [&](const Event& e) {
    if (e.name == "job:progress" && e.payload["stage"] == "encoding" && !asked.exchange(true)) cancel();
  });
  EXPECT_EQ(host->log_texts("warn"), (std::vector<std::string>{"     已取消", "处理完成: 成功 0, 失败 0"}));
  EXPECT_EQ(host->done_payload().dump(), R"({"success":0,"failed":0,"cancelled":true,"mode":"视频裂变 ×2","reason":""})");
  Event last;
  for (const auto& e : host->events())
    if (e.name == "job:progress") last = e;
  EXPECT_EQ(last.payload["percent"], 100.0);
  EXPECT_EQ(last.payload["stage"], "cancelled");
  EXPECT_TRUE(files_under(tmp / "dst").empty()) << "no half-written file may remain";
  // It began encoding: it is a use of the program, with no copy made.
  const Stats s = load_stats();
  EXPECT_EQ(s.totalJobs, 1u);
  EXPECT_EQ(s.totalFiles, 1u);
  EXPECT_EQ(s.totalCopies, 0u);
}

TEST_F(JobTest, CancelBetweenCopiesWritesNoCancelledLine) {
  test::make_clip(tmp / "src/a.mp4", clip(320, 180, 0.5));
  auto host = run(fission(3), [&](const Event& e) {
    if (e.name == "job:log" && e.payload["kind"] == "ok") cancel();
  });
  EXPECT_EQ(host->log_texts("warn"), (std::vector<std::string>{"处理完成: 成功 1, 失败 0"}));
  EXPECT_EQ(host->done_payload()["cancelled"], true);
  EXPECT_EQ(files_under(tmp / "dst"), (std::vector<std::string>{"a.mp4"}));

  // The cancelled job is the first use; the next job adds to it and keeps that time.
  const int64_t first_done = platform::system_time_ns() / 1'000'000'000;
  const Stats first = load_stats();
  EXPECT_EQ(first.totalJobs, 1u);
  EXPECT_EQ(first.totalCopies, 1u);
  EXPECT_GT(first.firstRun, 0);
  EXPECT_LE(first.firstRun, first_done);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  state = std::make_shared<AppState>();
  auto again = run(fission(1));
  EXPECT_EQ(again->done_payload()["success"], 1);
  const Stats both = load_stats();
  EXPECT_EQ(both.totalJobs, 2u);
  EXPECT_EQ(both.totalCopies, 2u);
  EXPECT_EQ(both.firstRun, first.firstRun);
  EXPECT_GT(both.lastRun, first_done);
}

// A job whose every file failed before encoding still went through its files.
TEST_F(JobTest, AJobOfBrokenFilesOnlyCountsAsAUse) {
  test::write_file(tmp / "src/a.mp4", "not a video");
  auto host = run(fission(2));
  EXPECT_EQ(host->done_payload()["failed"], 2);
  const Stats s = load_stats();
  EXPECT_EQ(s.totalJobs, 1u);
  EXPECT_EQ(s.totalFiles, 1u);
  EXPECT_EQ(s.totalCopies, 0u);
}

// A job cancelled after its first copy, then outputs broken by hand: the
// second run with skip-existing encodes exactly the missing, the half-written
// and the broken ones, and leaves the complete one as it was.
TEST_F(JobTest, SkipExistingFinishesACancelledJobAndRedoesIncompleteOutputs) {
  test::make_clip(tmp / "src/a.mp4", clip(320, 180, 0.5));
  test::make_clip(tmp / "src/b.mp4", clip(180, 320, 0.5));
  auto first = run(fission(2), [&](const Event& e) {
    if (e.name == "job:log" && e.payload["kind"] == "ok") cancel();
  });
  ASSERT_EQ(first->done_payload()["cancelled"], true);
  ASSERT_EQ(files_under(tmp / "dst"), (std::vector<std::string>{"a.mp4"}));
  const std::string kept = test::read_file(tmp / "dst/a.mp4");
  const auto kept_time = fs::last_write_time(tmp / "dst/a.mp4");
  // Half of a good file under a_2's name (what a copy tool cut short leaves),
  // and text under b's.
  test::write_file(tmp / "dst/a_2.mp4", kept.substr(0, kept.size() / 2));
  test::write_file(tmp / "dst/b.mp4", "not a video");

  JobRunOptions skip;
  skip.skip_existing = true;
  auto host = run(fission(2), {}, skip);
  const auto done = host->done_payload();
  EXPECT_EQ(done["success"], 3) << done.dump();
  EXPECT_EQ(done["failed"], 0);
  EXPECT_EQ(done["cancelled"], false);
  EXPECT_EQ(test::read_file(tmp / "dst/a.mp4"), kept);
  EXPECT_EQ(fs::last_write_time(tmp / "dst/a.mp4"), kept_time);
  EXPECT_EQ(files_under(tmp / "dst"), (std::vector<std::string>{"a.mp4", "a_2.mp4", "b.mp4", "b_2.mp4"}));
  for (const char* name : {"a_2.mp4", "b.mp4", "b_2.mp4"}) {
    SCOPED_TRACE(name);
    const auto facts = test::probe_file(tmp / "dst" / name);
    EXPECT_TRUE(facts.has_video);
    EXPECT_GT(facts.duration, 0.4);
  }
  // The log says that skipping is on, which copy was skipped, and how many.
  const auto dims = host->log_texts("dim");
  EXPECT_NE(std::find(dims.begin(), dims.end(), "已存在且完整的成品将跳过"), dims.end());
  size_t encoded = 0;
  for (const auto& line : dims) encoded += line.rfind("  -> ", 0) == 0;
  EXPECT_EQ(encoded, 3u);
  EXPECT_EQ(host->log_texts("ok"), (std::vector<std::string>{"     成品已存在且完整，跳过: " + (tmp / "dst/a.mp4").string(),
                                                             "     完成", "     完成", "     完成"}));
  const auto infos = host->log_texts("info");
  EXPECT_EQ(infos.back(), "处理完成: 成功 3, 失败 0, 跳过 1");
  // The file list counts the skipped copy as the file's, so the first file is complete.
  nlohmann::ordered_json first_file_end, last;
  for (const auto& e : host->events())
    if (e.name == "job:progress") {
      if (e.payload["file_index"] == 1) first_file_end = e.payload;
      last = e.payload;
    }
  EXPECT_EQ(first_file_end["file_skipped"], 1) << first_file_end.dump();
  EXPECT_EQ(first_file_end["file_success"], 1) << first_file_end.dump();
  EXPECT_EQ(last["skipped"], 1) << last.dump();
  EXPECT_EQ(last["success"], 3) << last.dump();
}

TEST_F(JobTest, SecondStartIsRefusedAndRunningClearsOnlyAfterDone) {
  test::make_clip(tmp / "src/long.mp4", clip(320, 180, 20.0));
  auto host = std::make_shared<RecordingHost>();
  std::atomic<bool> running_at_done{false};
  host->on_event = [&](const Event& e) {
    if (e.name == "job:done") {
      std::lock_guard lk(state->running_mu);
      running_at_done = state->running;
    }
  };
  ASSERT_TRUE(start_job(state, host, fission(1)).ok());
  auto second = start_job(state, std::make_shared<RecordingHost>(), fission(1));
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "已有任务正在运行");
  cancel();
  ASSERT_TRUE(host->wait_done());
  wait_idle();
  EXPECT_TRUE(running_at_done);
  // A job accepted right after the first one ended gets its own working cancel flag.
  auto host2 = run(fission(1));
  EXPECT_EQ(host2->done_payload()["cancelled"], false);
}

TEST_F(JobTest, AnOutputThatWouldOverwriteASourceFileFailsAndLeavesItUntouched) {
  // With the source folder src/x inside the output folder src, x/clip.mp4's
  // output path is the other source file src/x/clip.mp4. (An output folder
  // inside the source folder is left out of the scan: its files are outputs.)
  test::make_clip(tmp / "src/x/clip.mp4", clip(320, 180, 0.5));
  test::make_clip(tmp / "src/x/x/clip.mp4", clip(180, 320, 0.5));
  const std::string before = test::read_file(tmp / "src/x/clip.mp4");
  JobConfig c = fission(1);
  c.srcDir = (tmp / "src/x").string();
  c.dstDir = (tmp / "src").string();
  auto host = run(c);
  EXPECT_EQ(test::read_file(tmp / "src/x/clip.mp4"), before);
  const auto errs = host->log_texts("err");
  ASSERT_EQ(errs.size(), 1u);
  EXPECT_NE(errs[0].find("输出文件与素材文件相同"), std::string::npos) << errs[0];
  EXPECT_EQ(host->done_payload()["failed"], 1);
  EXPECT_EQ(host->done_payload()["success"], 1);
}

TEST_F(JobTest, FailedRerunKeepsTheEarlierOutputAndLeavesNoPartialFile) {
  test::make_clip(tmp / "src/a.mp4", clip(320, 180, 0.5));
  auto first = run(fission(1));
  ASSERT_EQ(first->done_payload()["success"], 1);
  const std::string good = test::read_file(tmp / "dst/a.mp4");
  JobConfig broken = fission(1);
  broken.quality.encoder = "no_such_encoder";
  auto host = run(broken);
  EXPECT_EQ(host->done_payload()["failed"], 1);
  const auto errs = host->log_texts("err");
  ASSERT_EQ(errs.size(), 1u);
  // The cause in words, then ffmpeg's own line; the file list gets the cause and keeps the line behind it.
  EXPECT_EQ(errs[0], "     失败: 编码器不可用（ffmpeg 退出码 1: Unknown encoder 'no_such_encoder'）");
  nlohmann::ordered_json last;
  for (const auto& e : host->events())
    if (e.name == "job:progress" && e.payload["file_failed"] == 1) last = e.payload;
  EXPECT_EQ(last["file_error"], "失败: 编码器不可用");
  EXPECT_EQ(last["file_detail"], "ffmpeg 退出码 1: Unknown encoder 'no_such_encoder'");
  EXPECT_EQ(test::read_file(tmp / "dst/a.mp4"), good);
  EXPECT_EQ(files_under(tmp / "dst"), (std::vector<std::string>{"a.mp4"}));
}

// A hardware encoder chosen on a machine where its test encode fails: the job
// says so once and makes every copy with the encoder that works.
TEST_F(JobTest, AChosenEncoderThatFailedItsTestGivesWayOnce) {
  auto tools = locate_tools();
  ASSERT_TRUE(tools.ok());
  const std::string detected = probe_best_encoder(tools->ffmpeg);
  if (detected == "h264_nvenc") GTEST_SKIP() << "NVENC works on this machine";
  test::make_clip(tmp / "src/a.mp4", clip(320, 180, 0.5));
  test::make_clip(tmp / "src/b.mp4", clip(320, 180, 0.5));
  JobConfig c = fission(2);
  c.quality.encoder = "h264_nvenc";
  auto host = run(c);
  EXPECT_EQ(host->done_payload()["success"], 4);
  EXPECT_EQ(host->done_payload()["failed"], 0);
  const auto warns = host->log_texts("warn");
  EXPECT_EQ(std::count(warns.begin(), warns.end(),
                       "所选编码器 h264_nvenc 在本机不可用（测试编码失败），本次改用 " + detected),
            1)
      << testing::PrintToString(warns);
}

TEST_F(JobTest, AnEncodeWithoutAnyVideoFrameIsAFailure) {
  // A trim window past the end of a 0.2 s clip: ffmpeg exits 0 with nothing in it.
  test::make_clip(tmp / "src/short.mp4", clip(320, 180, 0.2));
  auto host = run(fission(1, [](FissionOptions& o) {
    o.trim = true;
    o.trimMs = 500;
  }));
  EXPECT_EQ(host->done_payload()["failed"], 1);
  const auto errs = host->log_texts("err");
  ASSERT_EQ(errs.size(), 1u);
  EXPECT_NE(errs[0].find("未生成任何视频帧"), std::string::npos) << errs[0];
  EXPECT_TRUE(files_under(tmp / "dst").empty());
}

TEST_F(JobTest, PreambleStopsSendNoProgress) {
  struct Case {
    const char* name;
    bool make_src;
    const char* kind;
    const char* text_prefix;
  } cases[] = {
      {"missing source", false, "err", "素材目录不存在: "},
      {"no videos", true, "warn", "未找到视频素材"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state = std::make_shared<AppState>();
    fs::remove_all(tmp / "src");
    if (c.make_src) test::write_file(tmp / "src/readme.txt", "no videos here");
    auto host = run(fission(2));
    for (const auto& e : host->events()) EXPECT_NE(e.name, "job:progress");
    EXPECT_EQ(host->log_texts(c.kind).back().rfind(c.text_prefix, 0), 0u);
    const auto done = host->done_payload();
    EXPECT_EQ(done["success"], 0);
    EXPECT_EQ(done["failed"], 0);
    EXPECT_EQ(done["cancelled"], false);
    EXPECT_EQ(done["mode"], "视频裂变 ×2");
    // The page shows why nothing was made; the reason names the cause.
    EXPECT_EQ(done["reason"].get<std::string>().rfind(c.text_prefix, 0), 0u) << done.dump();
  }
}

}  // namespace

namespace {

TEST_F(JobTest, TwoInputsWithOneOutputNameNeverReplaceEachOther) {
  test::make_clip(tmp / "src/clip.mov", clip(320, 180, 0.5));
  test::make_clip(tmp / "src/clip.mp4", clip(180, 320, 0.5));
  JobConfig c = fission(1);
  c.quality.container = "mp4";
  auto host = run(c);
  EXPECT_EQ(host->done_payload()["success"], 1);
  EXPECT_EQ(host->done_payload()["failed"], 1);
  const auto errs = host->log_texts("err");
  ASSERT_EQ(errs.size(), 1u);
  EXPECT_NE(errs[0].find("重复"), std::string::npos) << errs[0];
  // The first input (clip.mov, landscape) keeps its output.
  EXPECT_EQ(test::probe_file(tmp / "dst/clip.mp4").width, 320);
}

}  // namespace

// ---------------------------------------------------------------- what a job writes, and only that

namespace {

// Work files and lock files of any job, left anywhere below `root`.
std::vector<std::string> job_leftovers(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(".fissora-", 0) == 0) out.push_back(fs::relative(it->path(), root).string());
  }
  return out;
}

TEST_F(JobTest, SourceTreeInsideTheOutputFolderLosesNothing) {
  // The source folder is out/x inside the output folder out: copies of
  // x/clip.mp4 land in out/x, the source folder itself, beside sources named
  // like the older work files and like the present ones.
  const fs::path out = tmp / "out", src = tmp / "out/x";
  test::make_clip(src / "x/clip.mp4", clip(320, 180, 0.5));
  test::make_clip(src / "clip.mp4", clip(180, 320, 0.5));
  test::make_clip(src / ".clip_2.fissora-partial.mp4", clip(240, 160, 0.5));
  test::make_clip(src / ".fissora-0123456789abcdef.mp4", clip(160, 240, 0.5));
  const auto before = test::checksums(src);
  JobConfig c = fission(2);
  c.srcDir = src.string();
  c.dstDir = out.string();
  auto host = run(c);

  // Everything the user had is there, byte for byte.
  auto after = test::checksums(src);
  for (const auto& [name, sum] : before) EXPECT_EQ(after[name], sum) << name;
  // out/x/clip.mp4 is a source: that one copy is refused, every other is written.
  const auto errs = host->log_texts("err");
  ASSERT_EQ(errs.size(), 1u) << testing::PrintToString(errs);
  EXPECT_NE(errs[0].find("输出文件与素材文件相同"), std::string::npos) << errs[0];
  EXPECT_EQ(host->done_payload()["success"], 7);
  EXPECT_EQ(host->done_payload()["failed"], 1);
  EXPECT_EQ(test::probe_file(src / "clip_2.mp4").width, 320);   // the copy of x/clip.mp4
  // The source named like a work file has its copies; no work file is left.
  EXPECT_EQ(test::probe_file(out / ".fissora-0123456789abcdef.mp4").width, 160);
  EXPECT_EQ(test::probe_file(out / ".fissora-0123456789abcdef_2.mp4").width, 160);
  auto leftovers = job_leftovers(out);
  std::sort(leftovers.begin(), leftovers.end());
  EXPECT_EQ(leftovers, (std::vector<std::string>{".fissora-0123456789abcdef.mp4", ".fissora-0123456789abcdef_2.mp4",
                                                 "x/.fissora-0123456789abcdef.mp4"}));

  // A second run: its sweep takes neither the source nor the output named
  // like a work file for one that a killed program left.
  const auto outputs = test::checksums(out);
  state = std::make_shared<AppState>();
  bool looked = false;
  auto again = run(c, [&](const Event& e) {
    // The first copy's announcement comes after the sweep of out/ and before
    // any output there is rewritten.
    if (!looked && e.name == "job:log" && e.payload["text"].get<std::string>().rfind("  -> ", 0) == 0) {
      looked = true;
      EXPECT_EQ(test::checksums(out)[".fissora-0123456789abcdef.mp4"], outputs.at(".fissora-0123456789abcdef.mp4"));
    }
  });
  EXPECT_TRUE(looked);
  EXPECT_EQ(again->done_payload()["success"], 7);
  after = test::checksums(src);
  for (const auto& [name, sum] : before) EXPECT_EQ(after[name], sum) << name;
  EXPECT_TRUE(fs::exists(out / ".fissora-0123456789abcdef.mp4"));
}

TEST_F(JobTest, OutputFolderInsideTheSourceIsLeftOutOfTheScan) {
  test::make_clip(tmp / "src/a.mp4", clip(320, 180, 0.5));
  const auto before = test::checksums(tmp / "src");
  JobConfig c = fission(2);
  c.dstDir = (tmp / "src/成品").string();
  const std::string note = "成品目录位于素材目录内，扫描时已跳过: " + c.dstDir;
  // The second run sees the first one's outputs and must not copy them again.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    state = std::make_shared<AppState>();
    auto host = run(c);
    const auto logs = host->log_texts();
    EXPECT_EQ(std::count(logs.begin(), logs.end(), note), 1);
    EXPECT_NE(std::find(logs.begin(), logs.end(), "共发现 1 个视频素材"), logs.end());
    EXPECT_EQ(host->done_payload()["success"], 2);
    EXPECT_EQ(host->done_payload()["failed"], 0);
    EXPECT_EQ(files_under(tmp / "src/成品"), (std::vector<std::string>{"a.mp4", "a_2.mp4"}));
  }
  auto after = test::checksums(tmp / "src");
  EXPECT_EQ(after.at("a.mp4"), before.at("a.mp4"));
}

TEST_F(JobTest, StaleWorkFilesAreSweptAndNothingElse) {
  test::make_clip(tmp / "src/a.mp4", clip(320, 180, 0.5));
  test::make_clip(tmp / "src/sub/b.mp4", clip(320, 180, 0.5));
  const fs::path dst = tmp / "dst";
  test::write_file(dst / ".fissora-00000000000000aa.mp4", "left by a killed program");
  test::write_file(dst / "sub/.fissora-00000000000000bb.mov", "left by a killed program");
  test::write_file(dst / "notes.txt", "the user's");
  test::write_file(dst / ".a.fissora-partial.mp4", "older naming: not provably ours");
  test::write_file(dst / ".fissora-00000000000000cc.txt", "not a video: never ours");
  test::write_file(dst / ".fissora-job.lock", "");   // a killed program's lock: held by nobody
  // A work file another job is still writing into this folder.
  auto live = WorkFile::create(dst, "mp4");
  ASSERT_TRUE(live.ok());
  const std::string live_name = live.value().path().filename().string();
  auto kept = test::checksums(dst);
  kept.erase(".fissora-00000000000000aa.mp4");
  kept.erase("sub/.fissora-00000000000000bb.mov");
  kept.erase(".fissora-job.lock");

  auto host = run(fission(1));
  EXPECT_EQ(host->done_payload()["success"], 2);
  auto after = test::checksums(dst);
  for (const auto& [name, sum] : kept) EXPECT_EQ(after[name], sum) << name;
  EXPECT_FALSE(fs::exists(dst / ".fissora-00000000000000aa.mp4"));
  EXPECT_FALSE(fs::exists(dst / "sub/.fissora-00000000000000bb.mov"));
  EXPECT_FALSE(fs::exists(dst / ".fissora-job.lock"));
  EXPECT_TRUE(fs::exists(dst / live_name));
  EXPECT_TRUE(fs::exists(dst / "a.mp4") && fs::exists(dst / "sub/b.mp4"));
}

TEST_F(JobTest, LongChineseNamesWork) {
  std::string stem;
  for (int i = 0; i < 80; ++i) stem += "视";   // 240 bytes: a 244-byte file name with ".mp4"
  test::make_clip(tmp / "src" / (stem + ".mp4"), clip(320, 180, 0.5));
  test::make_clip(tmp / "src/sub" / (stem + "频.mp4"), clip(320, 180, 0.5));   // 247 bytes, 249 for copy 2
  const auto before = test::checksums(tmp / "src");
  auto host = run(fission(2));
  EXPECT_TRUE(host->log_texts("err").empty()) << testing::PrintToString(host->log_texts("err"));
  EXPECT_EQ(host->done_payload()["success"], 4);
  EXPECT_EQ(files_under(tmp / "dst"), (std::vector<std::string>{"sub/" + stem + "频.mp4", "sub/" + stem + "频_2.mp4",
                                                                stem + ".mp4", stem + "_2.mp4"}));
  EXPECT_EQ(test::checksums(tmp / "src"), before);
}

TEST_F(JobTest, AFaultInTheWorkerEndsTheJobWithOneDoneAndAnErrorLine) {
  test::make_clip(tmp / "src/a.mp4", clip(320, 180, 0.5));
  struct Case {
    const char* name;
    const char* fault_at;   // the worker's log line whose delivery throws
    int success;
  } cases[] = {
      {"in the preamble", "共发现 1 个视频素材", 0},
      {"before a copy", "  原始 320x180 (横屏, h264，含音轨)", 0},
      {"after a copy", "     完成", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state = std::make_shared<AppState>();
    fs::remove_all(tmp / "dst");
    bool thrown = false;
    auto host = run(fission(2), [&](const Event& e) {
      if (!thrown && e.name == "job:log" && e.payload["text"] == c.fault_at) {
        thrown = true;
        throw std::runtime_error("event delivery broke");
      }
    });
    ASSERT_TRUE(thrown);
    int done = 0;
    for (const auto& e : host->events()) done += e.name == "job:done";
    EXPECT_EQ(done, 1);
    EXPECT_EQ(host->done_payload()["success"], c.success);
    EXPECT_EQ(host->done_payload()["cancelled"], false);
    EXPECT_EQ(host->log_texts("err"), (std::vector<std::string>{"任务因内部错误中止: event delivery broke"}));
    EXPECT_TRUE(job_leftovers(tmp / "dst").empty()) << testing::PrintToString(job_leftovers(tmp / "dst"));
    // Nothing stays locked: the next job into the folder runs.
    state = std::make_shared<AppState>();
    auto next = run(fission(1));
    EXPECT_EQ(next->done_payload()["success"], 1);
  }
}

}  // namespace
