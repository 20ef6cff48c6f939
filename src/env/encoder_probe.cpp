#include "env/encoder_probe.h"

#include <chrono>

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace fissora {

const std::vector<EncoderCandidate>& encoder_candidates() {
  static const std::vector<EncoderCandidate> k = {
      {"h264_nvenc", "NVIDIA NVENC", "NVIDIA"},
      {"h264_amf", "AMD AMF", "AMD"},
      {"h264_qsv", "Intel Quick Sync", "Intel"},
      {"libx264", "CPU 软件编码", "CPU"},
  };
  return k;
}

std::vector<std::string> test_encode_args(const std::string& encoder_id) {
  // -nostdin as well as the null standard input: ffmpeg then neither reads
  // keyboard commands nor touches the settings of a terminal.
  return {"-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=duration=0.1:size=320x240",
          "-c:v", encoder_id, "-f", "null", "-"};
}

namespace {

// A 0.1 s encode ends well within a second; the limit only keeps a driver
// that hangs from holding up the page or the job for ever.
constexpr std::chrono::milliseconds kTestEncodeLimit{30'000};

// True when the test encode started and exited with 0 within the limit. The
// child reads nothing: an inherited standard input would let ffmpeg swallow
// what a script pipes into the program for its next step.
bool test_encode(const std::filesystem::path& ffmpeg, const std::string& id, bool no_window) {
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

}  // namespace

std::string probe_best_encoder(const std::filesystem::path& ffmpeg) {
  for (const auto& c : encoder_candidates()) {
    if (std::string(c.id) == "libx264") break;
    if (test_encode(ffmpeg, c.id, false)) return c.id;
  }
  return "libx264";
}

EncoderProbeReport probe_encoders(const std::filesystem::path& ffmpeg) {
  EncoderProbeReport report;
  report.best = "libx264";
  bool hardware_found = false;
  for (const auto& c : encoder_candidates()) {
    EncoderProbe row{c.id, c.label, c.kind};
    const uint64_t start = platform::monotonic_ms();
    row.available = test_encode(ffmpeg, c.id, true);
    row.ms = platform::monotonic_ms() - start;
    if (row.available && !hardware_found && row.id != "libx264") {
      report.best = row.id;
      hardware_found = true;
    }
    report.rows.push_back(std::move(row));
  }
  return report;
}

}  // namespace fissora
