#include "env/encoder_probe.h"

#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

#include "env/encoder_memory.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace fissora {

namespace fs = std::filesystem;

const std::vector<EncoderCandidate>& encoder_candidates() {
  static const std::vector<EncoderCandidate> k = {
      {"h264_nvenc", "NVIDIA NVENC", "NVIDIA"},
      {"h264_amf", "AMD AMF", "AMD"},
      {"h264_qsv", "Intel Quick Sync", "Intel"},
      {kSoftwareEncoder, "CPU 软件编码", "CPU"},
  };
  return k;
}

bool failed_in_detection(std::string_view encoder, std::string_view detected) {
  for (const auto& c : encoder_candidates()) {
    const std::string_view id = c.id;
    if (id == detected || id == kSoftwareEncoder) return false;
    if (id == encoder) return true;
  }
  return false;
}

std::vector<std::string> test_encode_args(const std::string& encoder_id) {
  // -nostdin as well as the null standard input: ffmpeg then neither reads
  // keyboard commands nor touches the settings of a terminal.
  return {"-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=duration=0.1:size=320x240",
          "-c:v", encoder_id, "-f", "null", "-"};
}

namespace {

// What identifies one ffmpeg file: a program replaced in place (an update, a
// reinstall) changes its size or its modification time.
using ToolKey = std::tuple<std::string, uintmax_t, fs::file_time_type::rep>;

std::optional<ToolKey> tool_key(const fs::path& ffmpeg) {
  std::error_code ec;
  const auto size = fs::file_size(ffmpeg, ec);
  if (ec) return std::nullopt;
  const auto mtime = fs::last_write_time(ffmpeg, ec);
  if (ec) return std::nullopt;
  return ToolKey{platform::path_text(ffmpeg), size, mtime.time_since_epoch().count()};
}

// A 0.1 s encode ends well within a second; the limit only keeps a driver
// that hangs from holding up the page or the job for ever.
constexpr std::chrono::milliseconds kTestEncodeLimit{30'000};

// The exit code, or nothing when the child had not ended by the deadline (it
// is then stopped) or could not be waited for.
std::optional<int> wait_within(platform::Child& child, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    auto state = child.try_wait();
    if (!state) return std::nullopt;
    if (state->has_value()) return **state;
    if (std::chrono::steady_clock::now() >= deadline) {
      (void)child.kill();
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// True when the test encode started and exited with 0 within the limit. The
// child reads nothing: an inherited standard input would let ffmpeg swallow
// what a script pipes into the program for its next step.
bool test_encode(const fs::path& ffmpeg, const std::string& id, bool no_window) {
  platform::SpawnSpec launch{platform::path_arg(ffmpeg), test_encode_args(id)};
  launch.in = platform::Stdio::Null;
  launch.out = platform::Stdio::Null;
  launch.err = platform::Stdio::Null;
  launch.no_window = no_window;
  platform::CaptureLimits limits;
  limits.time_limit = kTestEncodeLimit;
  limits.poll = std::chrono::milliseconds(20);
  auto run = platform::run_capture(launch, limits);
  return run && !run->timed_out && run->exit_code == 0;
}

struct QuickAnswer {
  std::string best;
  bool complete = false;   // every test process could be started
};

// The three hardware tests side by side. Standard input is the null device:
// several ffmpeg processes sharing a terminal would each switch it to raw mode
// and restore what they saw, which can leave the terminal raw.
QuickAnswer run_quick_tests(const fs::path& ffmpeg) {
  struct Trial {
    const char* id;
    std::optional<platform::Child> child;
  };
  std::vector<Trial> trials;
  QuickAnswer answer{kSoftwareEncoder, true};
  for (const auto& c : encoder_candidates()) {
    if (std::string(c.id) == kSoftwareEncoder) break;
    platform::SpawnSpec launch{platform::path_arg(ffmpeg), test_encode_args(c.id)};
    launch.in = platform::Stdio::Null;
    launch.out = platform::Stdio::Null;
    launch.err = platform::Stdio::Null;
    launch.no_window = true;
    auto child = platform::spawn(launch);
    Trial t{c.id, std::nullopt};
    if (child) t.child.emplace(std::move(child.value()));
    else answer.complete = false;
    trials.push_back(std::move(t));
  }
  // In order of preference: the first success decides, and the later tests are
  // no longer needed (destroying a Child stops and reaps it).
  const auto deadline = std::chrono::steady_clock::now() + kTestEncodeLimit;
  for (auto& t : trials) {
    if (!t.child) continue;
    auto code = wait_within(*t.child, deadline);
    if (code && *code == 0) {
      answer.best = t.id;
      return answer;
    }
  }
  return answer;
}

// Answers per ffmpeg file. A caller that finds a probe of the same file under
// way waits for it instead of starting a second set of tests.
struct QuickCache {
  std::mutex mu;
  std::map<ToolKey, std::shared_future<std::string>> answers;
};

QuickCache& quick_cache() {
  static QuickCache cache;
  return cache;
}

}  // namespace

std::string probe_best_encoder(const fs::path& ffmpeg) {
  const auto key = tool_key(ffmpeg);
  if (!key) return run_quick_tests(ffmpeg).best;  // nothing to remember it by; the tests fail anyway

  auto& cache = quick_cache();
  std::promise<std::string> mine;
  std::shared_future<std::string> answer;
  {
    std::lock_guard lk(cache.mu);
    if (auto it = cache.answers.find(*key); it != cache.answers.end()) {
      answer = it->second;
    } else {
      // An answer for an older file at the same path is of no further use.
      std::erase_if(cache.answers, [&](const auto& e) { return std::get<0>(e.first) == std::get<0>(*key); });
      cache.answers.emplace(*key, mine.get_future().share());
    }
  }
  if (answer.valid()) return answer.get();

  QuickAnswer found{kSoftwareEncoder, false};
  try {
    // An earlier run's software answer for this very file and hardware.
    const auto memory = encoder_memory_file();
    const auto memory_key = memory ? encoder_memory_key(ffmpeg) : std::nullopt;
    if (memory_key && recalls_software_answer(*memory, *memory_key)) {
      found = {"libx264", true};
    } else {
      found = run_quick_tests(ffmpeg);
      if (memory_key && found.complete && found.best == "libx264") remember_software_answer(*memory, *memory_key);
    }
  } catch (...) {
    // Waiting callers still get an answer; the next call tests again.
  }
  if (!found.complete) {
    // A test that could not even start (no free process slot, say) says
    // nothing lasting about the encoder.
    std::lock_guard lk(cache.mu);
    cache.answers.erase(*key);
  }
  mine.set_value(found.best);
  return found.best;
}

EncoderProbeReport probe_encoders(const fs::path& ffmpeg) {
  EncoderProbeReport report;
  report.best = kSoftwareEncoder;
  bool hardware_found = false;
  for (const auto& c : encoder_candidates()) {
    EncoderProbe row{c.id, c.label, c.kind};
    const uint64_t start = platform::monotonic_ms();
    row.available = test_encode(ffmpeg, c.id, true);
    row.ms = platform::monotonic_ms() - start;
    if (row.available && !hardware_found && row.id != kSoftwareEncoder) {
      report.best = row.id;
      hardware_found = true;
    }
    report.rows.push_back(std::move(row));
  }
  return report;
}

}  // namespace fissora
