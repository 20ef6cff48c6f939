#include "verify/media_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "platform/paths.h"
#include "platform/process.h"
#include "text/text.h"

namespace fissora {

namespace {

Result<platform::Captured> run_ffmpeg_capture(const fs::path& ffmpeg, std::vector<std::string> args,
                                              bool want_stdout = false) {
  platform::SpawnSpec launch{platform::path_arg(ffmpeg), std::move(args)};
  launch.out = want_stdout ? platform::Stdio::Pipe : platform::Stdio::Null;
  auto run = platform::run_capture(launch);
  if (!run) return make_error(run.error());
  return std::move(run).value();
}

// The last non-empty line of FFmpeg's messages, for an error text.
std::string last_line(const std::string& err) {
  std::string line;
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    if (end == std::string::npos) end = err.size();
    std::string l = text::trim(err.substr(start, end - start));
    if (!l.empty()) line = l;
    start = end + 1;
  }
  return line;
}

// The last "out_time_us=" of a -progress report: how long the written video is.
int64_t last_out_time_us(const std::string& progress) {
  int64_t v = 0;
  size_t at = 0;
  while ((at = progress.find("out_time_us=", at)) != std::string::npos) {
    at += 12;
    const int64_t t = std::strtoll(progress.c_str() + at, nullptr, 10);
    if (t > 0) v = t;
  }
  return v;
}

// "ssim@NAME" filters comparing the copy, stretched by each factor, with the
// reference. The copy leads: each of its frames meets the reference frame on
// show at its time, as the encoder picked frames when it kept a frame rate.
std::string ssim_fanout(const std::string& ref_label, const std::string& copy_label, const std::string& prefix,
                        const std::vector<double>& factors) {
  const size_t k = factors.size();
  std::string g = "[" + ref_label + "]split=" + std::to_string(k);
  for (size_t i = 0; i < k; ++i) g += "[" + prefix + "r" + std::to_string(i) + "]";
  g += ";[" + copy_label + "]split=" + std::to_string(k);
  for (size_t i = 0; i < k; ++i) g += "[" + prefix + "c" + std::to_string(i) + "]";
  for (size_t i = 0; i < k; ++i) {
    const std::string n = std::to_string(i);
    g += ";[" + prefix + "c" + n + "]setpts=PTS*" + text::fixed(factors[i], 6) + "[" + prefix + "s" + n + "];[" +
         prefix + "s" + n + "][" + prefix + "r" + n + "]ssim@" + prefix + n + "=shortest=1";
  }
  return g;
}

std::string failure(const char* what, const platform::Captured& run) {
  std::string msg = std::string(what) + "（ffmpeg 退出码 " + std::to_string(run.exit_code) + "）";
  const std::string l = last_line(run.err);
  if (!l.empty()) msg += ": " + l;
  return msg;
}

// One reading of a comparison graph: the ssim filter to read, and what the
// copy is taken for when that reading is the best.
struct Candidate {
  std::string filter;
  Quality quality;
};

// Runs the comparison graph over the reference (input 0) and the copy
// (input 1) and keeps the candidate with the highest SSIM; on a tie the
// earlier one.
Result<Quality> best_candidate(const fs::path& ffmpeg, const fs::path& reference, const fs::path& copy,
                               const std::string& graph, const std::vector<Candidate>& candidates) {
  auto run = run_ffmpeg_capture(ffmpeg, {"-nostdin", "-hide_banner", "-nostats", "-loglevel", "info", "-i",
                                         platform::path_text(reference), "-i", platform::path_text(copy),
                                         "-filter_complex", graph, "-f", "null", "-"});
  if (!run) return make_error(run.error());
  if (run->exit_code != 0) return make_error(failure("画质比对失败", *run));
  const auto figures = parse_ssim_log(run->err);
  std::optional<Quality> best;
  for (const auto& c : candidates) {
    const auto it = figures.find(c.filter);
    if (it == figures.end() || !std::isfinite(it->second)) continue;
    if (!best || it->second > best->ssim) {
      best = c.quality;
      best->ssim = it->second;
    }
  }
  if (!best) return make_error("画质比对没有给出结果");
  return *best;
}

}  // namespace

Result<Rendition> make_rendition(const ToolPaths& tools, const fs::path& video, const fs::path& out,
                                 RenditionSize size, const std::string& stream) {
  const std::string filter = "scale=" + std::to_string(size.width) + ":" + std::to_string(size.height) +
                             ":flags=area,setsar=1,format=gray";
  // The length comes from the run's own progress report: no probe afterwards.
  auto run = run_ffmpeg_capture(tools.ffmpeg,
                                {"-nostdin", "-hide_banner", "-loglevel", "error", "-nostats", "-progress", "pipe:1",
                                 "-y", "-i", platform::path_text(video), "-map", stream, "-an", "-sn", "-dn", "-vf",
                                 filter, "-c:v", "ffv1", platform::path_text(out)},
                                true);
  if (!run) return make_error(run.error());
  if (run->exit_code != 0) return make_error(failure("解码失败", *run));
  return Rendition{out, last_out_time_us(run->out)};
}

Result<std::map<std::pair<int, int>, Match>> compare_signatures(const fs::path& ffmpeg,
                                                                const std::vector<fs::path>& renditions) {
  if (renditions.size() < 2) return std::map<std::pair<int, int>, Match>{};
  std::vector<std::string> args = {"-nostdin", "-hide_banner", "-nostats", "-loglevel", "info"};
  std::string graph;
  for (size_t i = 0; i < renditions.size(); ++i) {
    args.insert(args.end(), {"-i", platform::path_text(renditions[i])});
    graph += "[" + std::to_string(i) + ":v]";
  }
  graph += "signature=nb_inputs=" + std::to_string(renditions.size()) + ":detectmode=full";
  args.insert(args.end(), {"-filter_complex", graph, "-f", "null", "-"});
  auto run = run_ffmpeg_capture(ffmpeg, args);
  if (!run) return make_error(run.error());
  if (run->exit_code != 0) return make_error(failure("签名比对失败", *run));
  auto verdicts = parse_signature_log(run->err);
  const int n = static_cast<int>(renditions.size());
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if (!verdicts.count({i, j})) return make_error("签名比对没有给出第 " + std::to_string(i) + " 与第 " +
                                                     std::to_string(j) + " 个视频的结果");
  return verdicts;
}

Result<Quality> aligned_quality(const fs::path& ffmpeg, const Rendition& source, const Rendition& copy) {
  // Steps around the duration ratio: a trimmed copy is a little shorter than
  // its speed says, and frame-rate changes round the length.
  static constexpr std::array<double, 9> kSteps = {-0.03, -0.02, -0.01, -0.005, 0, 0.005, 0.01, 0.02, 0.03};
  double base = 1.0;
  if (source.duration_us > 0 && copy.duration_us > 0)
    base = text::clamp(static_cast<double>(source.duration_us) / static_cast<double>(copy.duration_us), 0.25, 4.0);
  std::vector<double> factors;
  for (double s : kSteps) factors.push_back(base * (1.0 + s));
  const std::string g = "[0:v]setpts=PTS-STARTPTS,split=2[plain][tomirror];[tomirror]hflip[mirror];"
                        "[1:v]setpts=PTS-STARTPTS,split=2[copyp][copym];" +
                        ssim_fanout("plain", "copyp", "p", factors) + ";" + ssim_fanout("mirror", "copym", "m", factors);
  std::vector<Candidate> candidates;
  for (size_t i = 0; i < factors.size(); ++i)
    for (const bool mirrored : {false, true})
      candidates.push_back({(mirrored ? "m" : "p") + std::to_string(i), {0, factors[i], mirrored, false}});
  return best_candidate(ffmpeg, source.file, copy.file, g, candidates);
}

Result<Quality> framed_quality(const fs::path& ffmpeg, const fs::path& source, const std::string& geometry_graph,
                               RenditionSize size, const Rendition& copy) {
  // The reference has the copy's timing already; the small steps absorb
  // rounding of frame rates and trims.
  const std::vector<double> factors = {0.99, 1.0, 1.01};
  const std::string g = geometry_graph + ";[vout]scale=" + std::to_string(size.width) + ":" +
                        std::to_string(size.height) +
                        ":flags=area,setsar=1,format=gray,setpts=PTS-STARTPTS[ref];[1:v]setpts=PTS-STARTPTS[copy];" +
                        ssim_fanout("ref", "copy", "f", factors);
  std::vector<Candidate> candidates;
  for (size_t i = 0; i < factors.size(); ++i)
    candidates.push_back({"f" + std::to_string(i), {0, factors[i], false, true}});
  return best_candidate(ffmpeg, source, copy.file, g, candidates);
}

Result<AudioPrint> make_audio_print(const fs::path& ffmpeg, const fs::path& file) {
  // Quieter than this throughout is taken for silence: a silent track prints
  // one constant item, which would match any other silence perfectly.
  static constexpr double kSilentBelowDb = -60.0;
  auto run = run_ffmpeg_capture(ffmpeg,
                                {"-nostdin", "-hide_banner", "-nostats", "-loglevel", "info", "-i",
                                 platform::path_text(file), "-map", "0:a:0?", "-vn", "-sn", "-dn", "-af",
                                 "volumedetect", "-f", "chromaprint", "-fp_format", "raw", "pipe:1"},
                                true);
  if (!run) return make_error(run.error());
  AudioPrint print;
  if (run->exit_code != 0) {
    // The optional map leaves an output without streams when there is no
    // sound; the input listing then names no audio stream.
    if (run->err.find("Input #0") != std::string::npos && run->err.find(": Audio:") == std::string::npos)
      return print;
    return make_error(failure("声音指纹失败", *run));
  }
  const auto peak = parse_max_volume(run->err);
  if (peak && *peak < kSilentBelowDb) {
    print.kind = SoundKind::Silent;
    return print;
  }
  print.items = parse_raw_print(run->out);
  print.kind = print.items.empty() ? SoundKind::TooShort : SoundKind::Sound;
  return print;
}

}  // namespace fissora
