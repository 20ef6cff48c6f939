// The encoder process runner against a scripted stand-in for ffmpeg
// (tests/tools/fake_encoder.cpp, scripted through FAKE_SCRIPT).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/host.h"
#include "job/copy/ffmpeg_runner.h"
#include "job/events/job_state.h"
#include "platform/paths.h"
#include "support/system.h"

using namespace fissora;
using Clock = std::chrono::steady_clock;

namespace {

// Collects every event; an optional hook sees each one on the emitting thread.
class RecordingHost : public Host {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    if (hook) hook(event, payload);
    std::lock_guard lk(mu_);
    events_.emplace_back(std::string(event), payload);
  }
  Status open_external(const std::string&) override { return ok_status(); }

  std::vector<std::pair<std::string, nlohmann::ordered_json>> events() {
    std::lock_guard lk(mu_);
    return events_;
  }
  std::vector<std::string> log_texts() {
    std::vector<std::string> out;
    for (const auto& [name, p] : events()) {
      if (name != "job:log") continue;
      EXPECT_EQ(p["kind"], "dim");
      out.push_back(p["text"].get<std::string>());
    }
    return out;
  }
  std::vector<double> percents() {
    std::vector<double> out;
    for (const auto& [name, p] : events())
      if (name == "job:progress") out.push_back(p["percent"].get<double>());
    return out;
  }

  std::function<void(std::string_view, const nlohmann::ordered_json&)> hook;

 private:
  std::mutex mu_;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events_;
};

class FfmpegRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_shared<RecordingHost>();
    job = std::make_shared<JobState>();
    job->host = host;
    job->cancel = std::make_shared<std::atomic<bool>>(false);
    job->total_units = 1;
  }

  EncodeOutcome run(const std::string& script, int64_t expected_us = 0,
                    const std::vector<std::string>& args = {}) {
    platform::set_env("FAKE_SCRIPT", script);
    return run_ffmpeg(FAKE_ENCODER, args, expected_us, job);
  }

  static std::string msg(const std::string& line) { return "     ffmpeg: " + line; }

  std::shared_ptr<RecordingHost> host;
  std::shared_ptr<JobState> job;
};

using Kind = EncodeOutcome::Kind;

}  // namespace

TEST(ParseProgressLine, ReadsOnlyStrictOutTimeValues) {
  constexpr int64_t k10s = 10'000'000;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    const char* line;
    int64_t expected_us;
    int64_t want;
  } cases[] = {
      {"out_time_us=2500000", k10s, 2500},
      {"   out_time_us=  2500000   ", k10s, 2500},   // blanks around key and value
      {"\tout_time_us=\u30002500000\u3000", k10s, 2500},  // Unicode white space
      {"out_time_us=+4000000", k10s, 4000},
      {"out_time_us=-5", k10s, 0},                  // negative clamps to 0
      {"out_time_us=-9223372036854775808", k10s, 0},
      {"out_time_us=20000000", k10s, 10000},        // beyond the duration clamps to 10000
      {"out_time_us=9223372036854775807", 1, 10000},
      {"out_time_us=10000000", k10s, 10000},
      {"out_time_us=0", k10s, 0},
      {"out_time_us=1", 3, 3333},                   // cut toward zero, not rounded
      {"out_time_us=2", 3, 6666},
      {"out_time_us=1", kMax, 0},
      {"out_time_us=N/A", k10s, -1},
      {"out_time_us=", k10s, -1},
      {"out_time_us=   ", k10s, -1},
      {"out_time_us=-", k10s, -1},
      {"out_time_us=+", k10s, -1},
      {"out_time_us=12a", k10s, -1},
      {"out_time_us=1.5", k10s, -1},
      {"out_time_us=0x10", k10s, -1},
      {"out_time_us=1 2", k10s, -1},
      {"out_time_us=+-1", k10s, -1},
      {"out_time_us=9223372036854775808", k10s, -1},   // overflows 64 bits
      {"out_time_us=-9223372036854775809", k10s, -1},
      {"out_time_ms=2500000", k10s, -1},            // the other key ffmpeg writes
      {"out_time=00:00:02.500000", k10s, -1},
      {"OUT_TIME_US=2500000", k10s, -1},
      {"xout_time_us=2500000", k10s, -1},
      {"out_time_us =2500000", k10s, -1},
      {"frame=25", k10s, -1},
      {"", k10s, -1},
      {"out_time_us=2500000", 0, -1},               // unknown duration
      {"out_time_us=2500000", -1, -1},
      {"out_time_us=2500000", std::numeric_limits<int64_t>::min(), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " / " + std::to_string(c.expected_us));
    EXPECT_EQ(parse_progress_line(c.line, c.expected_us), c.want);
  }
}

TEST(FfmpegMessages, OnlyKnownHarmlessLinesAreLeftOut) {
  const struct {
    const char* line;
    bool harmless;
  } cases[] = {
      {"[swscaler @ 0x55d0c8a3c0c0] deprecated pixel format used, make sure you did set range correctly", true},
      {"deprecated pixel format used, make sure you did set range correctly", true},
      {"[libx264 @ 0x5600] using cpu capabilities: MMX2 SSE2Fast", false},
      {"Error while decoding stream #0:0: Invalid data found when processing input", false},
      {"deprecated pixel format used", false},   // only the whole known message
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(is_known_harmless_ffmpeg_message(c.line), c.harmless);
  }
}

TEST_F(FfmpegRunner, ProgressLinesMoveTheCurrentFileAndReportTheLastFrame) {
  // A slow host: events still being delivered when the process ends must all
  // arrive before run_ffmpeg returns.
  host->hook = [](std::string_view, const nlohmann::ordered_json&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  };
  const auto o = run(
      "out:frame=0;out:out_time_us=N/A;out:out_time_ms=5000000;out:progress=continue;"
      "out:frame=7;out:out_time_us=2500000;"
      "out:   out_time_us=  5000000 \\r;"   // CRLF and blanks
      "outraw:FFFE0A;"                      // invalid UTF-8 does not stop the reader
      "out:frame=N/A;out:out_time_us=12a;out:frame=12;out:out_time_us=-3;"
      "out:out_time_us=99000000;out:progress=end;"
      "outraw:6F75745F74696D655F75733D37353030303030",  // out_time_us=7500000 without line feed
      10'000'000);
  EXPECT_EQ(o.kind, Kind::Succeeded);
  EXPECT_EQ(o.last_frame, 12);
  EXPECT_EQ(host->percents(), (std::vector<double>{25.0, 50.0, 0.0, 100.0, 75.0}));
  EXPECT_EQ(job->current_progress.load(), 7500u);
  EXPECT_TRUE(host->log_texts().empty());
  // The readers gave their references back.
  EXPECT_EQ(job.use_count(), 1);
}

TEST_F(FfmpegRunner, ProgressEventCarriesTheJobPosition) {
  job->file_index = 2;
  job->file_total = 2;
  job->copy_index = 1;
  job->copy_total = 2;
  job->done_units = 2;
  job->total_units = 4;
  job->begin_file(2, "子目录/a.mp4", stage::kEncoding);
  ASSERT_EQ(run("out:out_time_us=5000000", 10'000'000).kind, Kind::Succeeded);
  const auto ev = host->events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].first, "job:progress");
  EXPECT_EQ(ev[0].second.dump(),
            R"({"file_index":2,"file_total":2,"file_name":"子目录/a.mp4","copy_index":1,)"
            R"("copy_total":2,"percent":62.5,"stage":"encoding","success":0,"failed":0,"file_success":0,)"
            R"("file_failed":0,"file_error":"","file_note":"","file_detail":""})");
}

TEST_F(FfmpegRunner, UnknownDurationLeavesProgressAtZero) {
  const auto o = run("out:out_time_us=2500000;out:out_time_us=9000000;out:frame=3", 0);
  EXPECT_EQ(o.kind, Kind::Succeeded);
  EXPECT_EQ(o.last_frame, 3);
  EXPECT_TRUE(host->percents().empty());
  EXPECT_EQ(job->current_progress.load(), 0u);
}

TEST_F(FfmpegRunner, NoFrameLineGivesMinusOne) {
  const auto o = run("out:out_time_us=1000;out:frame=abc", 10'000'000);
  EXPECT_EQ(o.kind, Kind::Succeeded);
  EXPECT_EQ(o.last_frame, -1);
}

TEST_F(FfmpegRunner, StandardErrorLinesBecomeDimLogLinesInOrder) {
  const auto o = run(
      "err:[mp4 @ 0x1] warning one;"
      "err:   indented\\t ;"
      "err:;"
      "err:   \\t ;"
      "err:\u3000\u3000;"
      "err:crlf line\\r;"
      "errraw:61FF620A;"             // a, invalid byte, b
      "errraw:E4B80A;"               // truncated UTF-8 sequence
      "err:\u3000全角 空格\u3000;"
      "err:inner\\rcarriage;"
      "errraw:0D0A;"                 // a bare CRLF is an empty line
      "errraw:7461696C",             // "tail" without a line feed
      10'000'000, {"-i", "a b.mp4"});
  EXPECT_EQ(o.kind, Kind::Succeeded);
  EXPECT_EQ(host->log_texts(),
            (std::vector<std::string>{
                msg("[mp4 @ 0x1] warning one"),
                msg("indented"),
                msg("crlf line"),
                msg("a\uFFFDb"),
                msg("\uFFFD"),
                msg("全角 空格"),
                msg("inner\rcarriage"),
                msg("tail"),
            }));
  EXPECT_TRUE(host->percents().empty());
}

TEST_F(FfmpegRunner, ArgumentsReachTheProgramUnchanged) {
  const std::vector<std::string> args = {"-y", "-i", "带 空格/a\"b.mp4", "", "-vf", "scale=2:2;x"};
  ASSERT_EQ(run("args", 0, args).kind, Kind::Succeeded);
  std::vector<std::string> want;
  for (const auto& a : args) want.push_back(msg("arg:" + a));
  EXPECT_EQ(host->log_texts(), want);
}

TEST_F(FfmpegRunner, MegabytesOfOutputAreDrainedWithoutBlocking) {
  constexpr long kBytes = 8L * 1024 * 1024;
  const auto t0 = Clock::now();
  const auto o = run("errbulk:" + std::to_string(kBytes) + ";outbulk:" + std::to_string(kBytes) +
                         ";out:out_time_us=5000000;err:last",
                     10'000'000);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  EXPECT_EQ(o.kind, Kind::Succeeded);
  const auto logs = host->log_texts();
  ASSERT_EQ(logs.size(), static_cast<size_t>((kBytes + 99) / 100) + 1);
  EXPECT_EQ(logs.front(), msg(std::string(99, 'x')));
  EXPECT_EQ(logs.back(), msg("last"));
  EXPECT_EQ(host->percents(), std::vector<double>{50.0});
  RecordProperty("bulk_ms", static_cast<int>(ms));
}

TEST_F(FfmpegRunner, OverlongLineIsCutAndReadingGoesOn) {
  const auto o = run("errlong:1000000;err:next;out:out_time_us=1000000", 10'000'000);
  EXPECT_EQ(o.kind, Kind::Succeeded);
  const auto logs = host->log_texts();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0], msg(std::string(64 * 1024, 'y')));
  EXPECT_EQ(logs[1], msg("next"));
  EXPECT_EQ(host->percents(), std::vector<double>{10.0});
}

TEST_F(FfmpegRunner, ExitCodeDecidesTheOutcome) {
  struct Case {
    const char* script;
    Kind kind;
    const char* message;
  } cases[] = {
      {"exit:0", Kind::Succeeded, ""},
      {"", Kind::Succeeded, ""},
      {"exit:1", Kind::Failed, "ffmpeg 退出码 1"},
      {"err:Conversion failed!;exit:187", Kind::Failed, "ffmpeg 退出码 187"},
      // A cause ffmpeg names comes first, its own line after the exit code.
      {"err:[h264_nvenc @ 0x5591] Cannot load libcuda.so.1;err:Error initializing output stream 0:0 -- Error while "
       "opening encoder for output stream #0:0;exit:1",
       Kind::Failed, "编码器不可用（ffmpeg 退出码 1: Cannot load libcuda.so.1）"},
      {"exit:255", Kind::Failed, "ffmpeg 退出码 255"},
#ifndef _WIN32   // Windows has no signals: a crash there is an exit code like any other
      {"signal:11", Kind::Failed, "ffmpeg 退出码 -11"},   // killed by SIGSEGV
      {"signal:15", Kind::Failed, "ffmpeg 退出码 -15"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const auto o = run(c.script);
    EXPECT_EQ(o.kind, c.kind);
    EXPECT_EQ(o.message, c.message);
    EXPECT_EQ(o.last_frame, -1);
  }
}

TEST_F(FfmpegRunner, MissingProgramFailsWithTheSystemText) {
  const auto o = run_ffmpeg("/nonexistent/dir/ffmpeg", {"-y"}, 10'000'000, job);
  EXPECT_EQ(o.kind, Kind::Failed);
  // The system's own words: a folder that does not exist.
  EXPECT_EQ(o.message, test::kWindows ? "Path not found. (os error 3)" : "No such file or directory (os error 2)");
  EXPECT_EQ(o.last_frame, -1);
  EXPECT_TRUE(host->events().empty());
  EXPECT_EQ(job.use_count(), 1);   // no reader was started

  // With a cancel already asked for, the failed start is the cancel.
  job->cancel->store(true);
  EXPECT_EQ(run_ffmpeg("/nonexistent/dir/ffmpeg", {"-y"}, 10'000'000, job).kind, Kind::Cancelled);
}

// A child that would run for half a minute: a cancel that is not honoured
// shows as a success long after the limit below instead of a test that hangs.
constexpr const char* kLongRun = "sleep:30000;exit:0";
// Far above one polling period even on a loaded machine, far below kLongRun.
constexpr long long kCancelLimitMs = 10'000;

TEST_F(FfmpegRunner, CancelDuringAHangEndsTheProcess) {
  // The hook tells the canceller the moment the child is known to run; the
  // flag goes up from another thread while run_ffmpeg waits on the child.
  std::mutex mu;
  std::condition_variable cv;
  bool started = false;
  host->hook = [&](std::string_view event, const nlohmann::ordered_json&) {
    if (event != "job:log") return;
    {
      std::lock_guard lk(mu);
      started = true;
    }
    cv.notify_all();
  };
  Clock::time_point cancelled_at;
  std::thread canceller([&] {
    std::unique_lock lk(mu);
    cv.wait(lk, [&] { return started; });
    cancelled_at = Clock::now();
    job->cancel->store(true);
  });
  const auto o = run(std::string("out:out_time_us=1000000;err:running;") + kLongRun, 10'000'000);
  const auto returned_at = Clock::now();
  canceller.join();
  const auto latency =
      std::chrono::duration_cast<std::chrono::milliseconds>(returned_at - cancelled_at).count();
  EXPECT_EQ(o.kind, Kind::Cancelled);
  EXPECT_TRUE(o.message.empty());
  EXPECT_LT(latency, kCancelLimitMs);
  RecordProperty("cancel_latency_ms", static_cast<int>(latency));
  std::printf("cancel latency: %lld ms\n", static_cast<long long>(latency));
  EXPECT_EQ(host->percents(), std::vector<double>{10.0});
  EXPECT_EQ(host->log_texts(), std::vector<std::string>{msg("running")});
}

TEST_F(FfmpegRunner, CancelSetBeforeTheStartEndsIt) {
  job->cancel->store(true);
  for (const char* script : {kLongRun, "exit:0", "exit:3"}) {
    SCOPED_TRACE(script);
    const auto t0 = Clock::now();
    const auto o = run(script);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    EXPECT_EQ(o.kind, Kind::Cancelled);
    EXPECT_LT(ms, kCancelLimitMs);
  }
}

TEST_F(FfmpegRunner, CancelArrivingAsTheProcessEndsByItselfStillCancels) {
  // The flag goes up only while the message reader is still delivering the
  // child's last line, after the child has already exited with code 0: the
  // flag must be looked at again once the end of the process is seen.
  host->hook = [&](std::string_view, const nlohmann::ordered_json& p) {
    if (p.contains("text") && p["text"] == "     ffmpeg: bye") {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      job->cancel->store(true);
    }
  };
  const auto o = run("err:bye;exit:0");
  EXPECT_EQ(o.kind, Kind::Cancelled);
}

TEST_F(FfmpegRunner, JobWithoutCancelFlagRuns) {
  job->cancel = nullptr;
  EXPECT_EQ(run("exit:0").kind, Kind::Succeeded);
}
