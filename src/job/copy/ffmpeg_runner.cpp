#include "job/copy/ffmpeg_runner.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "job/events/events.h"
#include "job/events/failure_cause.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "text/text.h"

namespace fissora {

namespace {

// Exit codes of an encoder stopped by an interrupt: killed by SIGINT (-2 as
// the process layer reports signals), ffmpeg's own exit after it caught one
// (255), or Windows' Ctrl-C termination status.
bool ended_by_interrupt(int code) {
  return code == -2 || code == 255 || code == static_cast<int>(0xC000013Au);
}

constexpr std::string_view kOutTimeKey = "out_time_us=";
constexpr std::string_view kFrameKey = "frame=";
constexpr std::string_view kMessagePrefix = "     ffmpeg: ";
constexpr auto kPollPeriod = std::chrono::milliseconds(120);
constexpr size_t kReadBuffer = 8192;
// No real ffmpeg line comes near this; the cap only keeps a child that writes
// endless bytes without a line feed from eating the program's memory. The
// rest of such a line is still read (and dropped) so the child never blocks.
constexpr size_t kMaxLineBytes = 64 * 1024;
// A failing ffmpeg names its cause among its last lines (an encoder that
// cannot load says so before anything else is written).
constexpr size_t kSaidKept = 40;

// Reads the stream to its end, handing every line (without its line feed and
// one carriage return before it) to on_line. A last line without a line feed
// is delivered at end of file. A read error ends the reading quietly. Bytes
// are never interpreted here, so invalid UTF-8 cannot stop the draining.
template <class OnLine>
void read_lines(platform::ReadStream& in, OnLine&& on_line) {
  char buf[kReadBuffer];
  std::string line;
  bool overlong = false;
  auto deliver = [&] {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A failing consumer must not stop the draining: the child would block
    // on a full pipe and never end.
    try {
      on_line(line);
    } catch (...) {
    }
    line.clear();
    overlong = false;
  };
  auto append = [&](const char* p, size_t n) {
    if (overlong) return;
    if (line.size() + n > kMaxLineBytes) {
      line.append(p, kMaxLineBytes - line.size());
      overlong = true;
      return;
    }
    line.append(p, n);
  };
  for (;;) {
    const ptrdiff_t got = in.read(buf, sizeof buf);
    if (got <= 0) break;
    const size_t n = static_cast<size_t>(got);
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
      if (buf[i] != '\n') continue;
      append(buf + start, i - start);
      deliver();
      start = i + 1;
    }
    append(buf + start, n - start);
  }
  if (!line.empty()) deliver();
}

std::string clean_line(const std::string& raw) { return text::trim(text::repair_utf8(raw)); }

// What the progress reader leaves for the worker; shared because a reader
// may outlive the run when waiting for the process fails.
struct ProgressShared {
  std::atomic<int64_t> last_frame{-1};
  // ffmpeg's latest messages, for the cause of a failed run.
  std::mutex said_mu;
  std::deque<std::string> said;
  // Readers at the end of their pipe. Both ends closed means ffmpeg is
  // exiting, so the worker need not sleep out the rest of its polling period.
  std::mutex mu;
  std::condition_variable cv;
  int readers_done = 0;

  void reader_done() {
    std::lock_guard lk(mu);
    ++readers_done;
    cv.notify_all();
  }
  // Waits one polling period, or less once both pipes have closed; true
  // when they have.
  bool pause(std::chrono::milliseconds period) {
    std::unique_lock lk(mu);
    return cv.wait_for(lk, period, [&] { return readers_done >= 2; });
  }
};

void progress_reader(platform::ReadStream in, int64_t expected_us, std::shared_ptr<JobState> job,
                     std::shared_ptr<ProgressShared> shared) {
  read_lines(in, [&](const std::string& raw) {
    const std::string line = clean_line(raw);
    if (text::starts_with(line, kFrameKey)) {
      if (auto f = text::parse_i64(text::trim(std::string_view(line).substr(kFrameKey.size())))) {
        shared->last_frame.store(*f);
      }
      return;
    }
    const int64_t progress = parse_progress_line(line, expected_us);
    if (progress < 0) return;
    job->current_progress.store(static_cast<uint64_t>(progress));
    emit_progress(*job);
  });
  shared->reader_done();
}

void message_reader(platform::ReadStream in, std::shared_ptr<JobState> job,
                    std::shared_ptr<ProgressShared> shared, bool verbose) {
  read_lines(in, [&](const std::string& raw) {
    const std::string line = clean_line(raw);
    if (line.empty()) return;
    {
      std::lock_guard lk(shared->said_mu);
      shared->said.push_back(line);
      if (shared->said.size() > kSaidKept) shared->said.pop_front();
    }
    if (!verbose && is_known_harmless_ffmpeg_message(line)) return;
    std::string text(kMessagePrefix);
    text += line;
    emit_log(*job, log_kind::kDim, text);
  });
  shared->reader_done();
}

// "编码器不可用（ffmpeg 退出码 1: Cannot load libcuda.so.1）" when ffmpeg's
// messages name a known cause, else the exit code alone.
std::string exit_failure(int code, ProgressShared& shared) {
  const std::string exit = "ffmpeg 退出码 " + std::to_string(code);
  std::string said;
  {
    std::lock_guard lk(shared.said_mu);
    for (const auto& l : shared.said) said += l + "\n";
  }
  const auto c = failure_cause(said);
  return c.reason.empty() ? exit : c.reason + "（" + exit + ": " + c.line + "）";
}

EncodeOutcome with_frame(EncodeOutcome o, const ProgressShared& shared) {
  o.last_frame = shared.last_frame.load();
  return o;
}

}  // namespace

bool is_known_harmless_ffmpeg_message(std::string_view line) {
  static constexpr std::string_view kHarmless[] = {
      "deprecated pixel format used, make sure you did set range correctly",
  };
  for (const auto h : kHarmless)
    if (line.find(h) != std::string_view::npos) return true;
  return false;
}

int64_t parse_progress_line(std::string_view line, int64_t expected_us) {
  const std::string trimmed = text::trim(line);
  if (!text::starts_with(trimmed, kOutTimeKey)) return -1;
  const auto value = text::parse_i64(text::trim(std::string_view(trimmed).substr(kOutTimeKey.size())));
  if (!value) return -1;
  if (expected_us <= 0) return -1;
  double fraction = static_cast<double>(*value) / static_cast<double>(expected_us);
  if (fraction < 0.0) fraction = 0.0;
  if (fraction > 1.0) fraction = 1.0;
  return static_cast<int64_t>(fraction * 10000.0);
}

EncodeOutcome run_ffmpeg(const std::filesystem::path& ffmpeg, const std::vector<std::string>& args,
                         int64_t expected_us, const std::shared_ptr<JobState>& job) {
  platform::SpawnSpec launch;
  launch.program = platform::path_arg(ffmpeg);
  launch.args = args;
  launch.in = platform::Stdio::Null;
  launch.out = platform::Stdio::Pipe;
  launch.err = platform::Stdio::Pipe;
  launch.no_window = true;

  auto started = platform::spawn(launch);
  // A cancel asked for before the start stays a cancel when the start fails.
  if (!started) return job->cancelled() ? EncodeOutcome::cancelled() : EncodeOutcome::failed(started.error());
  platform::Child child = std::move(started).value();

  auto shared = std::make_shared<ProgressShared>();
  const auto verbose_env = platform::get_env("FISSORA_VERBOSE_FFMPEG");
  const bool verbose = verbose_env && !verbose_env->empty();
  std::thread progress, messages;
  try {
    progress = std::thread(progress_reader, child.take_stdout(), expected_us, job, shared);
    messages = std::thread(message_reader, child.take_stderr(), job, shared, verbose);
  } catch (const std::system_error& e) {
    // Without both readers a pipe could fill and stall ffmpeg forever, so the
    // run is given up. The child is ended first so a started reader sees the
    // end of its pipe and can be joined.
    (void)child.kill();
    (void)child.wait();
    if (progress.joinable()) progress.join();
    return EncodeOutcome::failed(std::string("无法启动 ffmpeg 输出读取线程: ") + e.what());
  }

  int code = 0;
  bool pipes_closed = false;
  for (;;) {
    // Repeated every round while the flag stays set: a failed kill is simply
    // tried again.
    if (job->cancelled()) (void)child.kill();
    auto state = pipes_closed ? child.try_wait_for(kPollPeriod) : child.try_wait();
    if (!state) {
      // The readers end by themselves when the pipes close; their own
      // references keep the job state alive until then, and a thread of
      // their own joins them.
      auto readers = std::make_shared<std::pair<std::thread, std::thread>>(std::move(progress), std::move(messages));
      auto joiner = platform::start_detached_thread([readers] {
        readers->first.join();
        readers->second.join();
      });
      if (!joiner) {
        // No thread to spare: the readers are left to end on their own.
        readers->first.detach();  // thread-detach: ok
        readers->second.detach();  // thread-detach: ok
      }
      return with_frame(EncodeOutcome::failed(state.error()), *shared);
    }
    if (state->has_value()) {
      code = **state;
      break;
    }
    if (!pipes_closed) pipes_closed = shared->pause(kPollPeriod);
  }

  // Every line and progress event of this file reaches the host before the
  // caller writes the file's result line.
  progress.join();
  messages.join();

  // A Ctrl-C at a terminal reaches ffmpeg and this program at once, and
  // ffmpeg can be gone before the program's own stop request has raised the
  // flag. An encoder that ended from an interrupt gives that request a moment,
  // so the user's cancel is not reported as a failed copy.
  if (code != 0 && ended_by_interrupt(code)) {
    for (int i = 0; i < 50 && !job->cancelled(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (job->cancelled()) return with_frame(EncodeOutcome::cancelled(), *shared);
  if (code == 0) return with_frame(EncodeOutcome::succeeded(), *shared);
  return with_frame(EncodeOutcome::failed(exit_failure(code, *shared)), *shared);
}

}  // namespace fissora
