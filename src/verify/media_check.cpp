#include "verify/media_check.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "job/probe.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "text/text.h"

namespace fissora {

namespace {

Result<platform::Captured> run_ffmpeg_capture(const fs::path& ffmpeg, std::vector<std::string> args) {
  platform::SpawnSpec launch{ffmpeg.string(), std::move(args)};
  launch.out = platform::Stdio::Null;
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

std::string failure(const char* what, const platform::Captured& run) {
  std::string msg = std::string(what) + "（ffmpeg 退出码 " + std::to_string(run.exit_code) + "）";
  const std::string l = last_line(run.err);
  if (!l.empty()) msg += ": " + l;
  return msg;
}

}  // namespace

RenditionSize rendition_size(int32_t width, int32_t height) {
  if (width < 1 || height < 1) return {kRenditionEdge, kRenditionEdge};
  const double f = static_cast<double>(kRenditionEdge) / std::max(width, height);
  auto side = [&](int32_t s) { return std::max<int32_t>(32, text::even_size(s * f)); };
  return {side(width), side(height)};
}

Result<Rendition> make_rendition(const ToolPaths& tools, const fs::path& video, const fs::path& out,
                                 RenditionSize size) {
  const std::string filter = "scale=" + std::to_string(size.width) + ":" + std::to_string(size.height) +
                             ":flags=area,setsar=1,format=gray";
  auto run = run_ffmpeg_capture(tools.ffmpeg, {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i",
                                               platform::path_text(video), "-map", "0:v:0", "-an", "-sn", "-dn",
                                               "-vf", filter, "-c:v", "ffv1", platform::path_text(out)});
  if (!run) return make_error(run.error());
  if (run->exit_code != 0) return make_error(failure("解码失败", *run));
  auto probe = probe_media(tools.ffprobe, out);
  if (!probe) return make_error("解码失败: " + probe.error());
  return Rendition{out, probe->duration_us};
}

Result<Rendition> make_reference_rendition(const ToolPaths& tools, const fs::path& source,
                                           const std::string& geometry_graph, const fs::path& out,
                                           RenditionSize size) {
  const std::string graph = geometry_graph + ";[vout]scale=" + std::to_string(size.width) + ":" +
                            std::to_string(size.height) + ":flags=area,setsar=1,format=gray[ref]";
  auto run = run_ffmpeg_capture(tools.ffmpeg, {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i",
                                               platform::path_text(source), "-filter_complex", graph, "-map",
                                               "[ref]", "-c:v", "ffv1", platform::path_text(out)});
  if (!run) return make_error(run.error());
  if (run->exit_code != 0) return make_error(failure("参照画面生成失败", *run));
  auto probe = probe_media(tools.ffprobe, out);
  if (!probe) return make_error("参照画面生成失败: " + probe.error());
  return Rendition{out, probe->duration_us};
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
  const size_t k = kSteps.size();
  std::string g = "[0:v]setpts=PTS-STARTPTS,split=2[plain][tomirror];[tomirror]hflip[mirror];";
  g += "[plain]split=" + std::to_string(k);
  for (size_t i = 0; i < k; ++i) g += "[p" + std::to_string(i) + "]";
  g += ";[mirror]split=" + std::to_string(k);
  for (size_t i = 0; i < k; ++i) g += "[m" + std::to_string(i) + "]";
  g += ";[1:v]setpts=PTS-STARTPTS,split=" + std::to_string(2 * k);
  for (size_t i = 0; i < 2 * k; ++i) g += "[c" + std::to_string(i) + "]";
  for (size_t i = 0; i < k; ++i) {
    const std::string s = text::fixed(base * (1.0 + kSteps[i]), 6);
    const std::string n = std::to_string(i);
    g += ";[c" + n + "]setpts=PTS*" + s + "[cp" + n + "];[p" + n + "][cp" + n + "]ssim@p" + n + "=shortest=1";
    const std::string n2 = std::to_string(k + i);
    g += ";[c" + n2 + "]setpts=PTS*" + s + "[cm" + n + "];[m" + n + "][cm" + n + "]ssim@m" + n + "=shortest=1";
  }
  auto run = run_ffmpeg_capture(ffmpeg, {"-nostdin", "-hide_banner", "-nostats", "-loglevel", "info", "-i",
                                         platform::path_text(source.file), "-i", platform::path_text(copy.file),
                                         "-filter_complex", g, "-f", "null", "-"});
  if (!run) return make_error(run.error());
  if (run->exit_code != 0) return make_error(failure("画质比对失败", *run));
  const auto figures = parse_ssim_log(run->err);
  Quality best;
  bool found = false;
  for (size_t i = 0; i < k; ++i) {
    for (const bool mirrored : {false, true}) {
      auto it = figures.find((mirrored ? "m" : "p") + std::to_string(i));
      if (it == figures.end() || !std::isfinite(it->second)) continue;
      if (!found || it->second > best.ssim) {
        best = {it->second, base * (1.0 + kSteps[i]), mirrored};
        found = true;
      }
    }
  }
  if (!found) return make_error("画质比对没有给出结果");
  return best;
}

}  // namespace fissora
