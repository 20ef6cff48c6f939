#include "env/encoder_probe.h"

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
  return {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=duration=0.1:size=320x240",
          "-c:v", encoder_id, "-f", "null", "-"};
}

std::string probe_best_encoder(const std::filesystem::path& ffmpeg) {
  for (const auto& c : encoder_candidates()) {
    if (std::string(c.id) == "libx264") break;
    platform::SpawnSpec launch{ffmpeg.string(), test_encode_args(c.id)};
    launch.in = platform::Stdio::Inherit;
    launch.out = platform::Stdio::Null;
    launch.err = platform::Stdio::Null;
    launch.no_window = false;
    auto child = platform::spawn(launch);
    if (!child) continue;
    auto code = child.value().wait();
    if (code && *code == 0) return c.id;
  }
  return "libx264";
}

EncoderProbeReport probe_encoders(const std::filesystem::path& ffmpeg) {
  EncoderProbeReport report;
  report.best = "libx264";
  bool hardware_found = false;
  for (const auto& c : encoder_candidates()) {
    EncoderProbe row{c.id, c.label, c.kind};
    platform::SpawnSpec launch{platform::path_text(ffmpeg), test_encode_args(c.id)};
    launch.in = platform::Stdio::Null;
    launch.out = platform::Stdio::Null;
    launch.err = platform::Stdio::Null;
    launch.no_window = true;
    const uint64_t start = platform::monotonic_ms();
    if (auto child = platform::spawn(launch)) {
      auto code = child.value().wait();
      row.available = code && *code == 0;
    }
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
