/*
 * Renders one JPEG frame of what a job would produce. preview_frame takes the first video of the
 * source folder in scan order and plans one copy with the software encoder, using only local
 * watermark images. It then runs ffmpeg on the planned filter graph plus a downscale, writing a
 * single frame to a temporary file, and reads the bytes back. frame_preview_json wraps the frame
 * as a base64 data URL, next to the file name, picture size and note. TempFile removes the work
 * file on every return path.
 */
#include "job/preview/frame_preview.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "env/encoder_probe.h"
#include "filter/encode_args.h"
#include "job/copy/copy_plan.h"
#include "job/input/probe.h"
#include "locate/tool_locator.h"
#include "locate/watermark.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "text/text.h"

namespace fissora {

namespace {

// Standard base64 with '=' padding: every three bytes become four characters. The reserve is
// ceil(n/3)*4, so 4 bytes give 8 characters.
std::string base64(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One leftover byte gives two characters and "=="; two leftover bytes give three characters and
  // "=".
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const uint32_t n = (uint8_t(bytes[i]) << 16) | (two ? uint8_t(bytes[i + 1]) << 8 : 0);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += two ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Removes the work file on every way out.
struct TempFile {
  fs::path path;
  ~TempFile() {
    std::error_code ec;
    // The error_code overload keeps a missing file, one ffmpeg never wrote, from throwing inside a
    // destructor.
    fs::remove(path, ec);
  }
};

}  // namespace

Result<FramePreview> preview_frame(const JobConfig& config) {
  auto tools = locate_tools();
  if (!tools) return make_error(tools.error());
  const fs::path src = platform::text_path(config.srcDir);
  // The first file in scan_videos' byte order is used, so the same folder always previews the same
  // file.
  const auto inputs = scan_videos(src);
  if (inputs.empty()) return make_error("素材目录里没有视频");
  const fs::path& input = inputs.front();
  auto probe = probe_media(tools->ffprobe, input);
  if (!probe) return make_error("探测失败: " + probe.error());

  FramePreview result;
  result.file = relative_name(src, input);
  // A copy, so that turning the watermark off below never changes the caller's config.
  JobConfig c = config;
  InputPlan in = plan_input(c, input, *probe);
  // The picture only: without sound the graph has no audio chain to leave unconnected.
  in.probe.has_audio = false;
  result.width = in.width;
  result.height = in.height;

  // A preview never downloads: a folder without images previews without the watermark.
  std::vector<fs::path> images;
  // Only a fission job with the watermark on reads the local image folder.
  if (auto* f = std::get_if<FissionKind>(&c.kind); f && f->options.watermark) {
    images = list_watermark_images(watermark_folder());
    if (images.empty()) {
      // With no local images, the watermark is dropped from this preview only and the note says
      // why.
      f->options.watermark = false;
      result.note = "「图片」文件夹里没有图片，预览未叠加水印（任务会从图片服务器取图）";
    }
  }
  Rng& rng = thread_rng();
  // The picker draws uniformly from the listed local images, so the preview never reaches the
  // image server.
  auto plan = plan_copy(c, kSoftwareEncoder, in, 1, rng, [&]() -> Result<std::pair<fs::path, bool>> {
    std::uniform_int_distribution<size_t> pick(0, images.size() - 1);
    return std::make_pair(images[pick(rng)], false);
  });
  if (!plan) return make_error(plan.error());

  // A frame a little into the clip, where the opening black of many videos is over.
  const double seconds = probe->duration_us > 0 ? std::min(2.0, probe->duration_us / 1e6 * 0.3) : 0.0;
  // The name carries the system time in nanoseconds, so previews started at different moments
  // write different files.
  TempFile out{platform::temp_dir() / ("zm_preview_" + std::to_string(platform::system_time_ns()) + ".jpg")};
  platform::SpawnSpec launch;
  launch.program = platform::path_text(tools->ffmpeg);
  // -ss before -i seeks the input, and -y overwrites any file of that name.
  launch.args = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-ss", text::fixed(seconds, 3),
                 "-i", platform::path_text(input)};
  if (plan->variant && plan->variant->wm_image) {
    // The watermark image is added as an extra ffmpeg input, and the planned graph refers to it.
    const auto wm = image_input_args(tool_file_arg(*plan->variant->wm_image));
    launch.args.insert(launch.args.end(), wm.begin(), wm.end());
  }
  // The graph must label its picture [vout]. A landscape picture is capped at 720 wide and a
  // portrait one at 720 high. The other side follows the aspect ratio, rounded to an even number
  // by -2.
  launch.args.insert(launch.args.end(),
                     {"-filter_complex",
                      plan->graph + ";[vout]scale=w='if(gt(iw,ih),min(720,iw),-2)':h='if(gt(iw,ih),-2,min(720,ih))'[zm_preview]",
                      "-map", "[zm_preview]", "-frames:v", "1", "-c:v", "mjpeg", "-q:v", "3", "-f", "image2",
                      platform::path_text(out.path)});
  launch.in = platform::Stdio::Null;
  launch.out = platform::Stdio::Null;
  // Only stderr is captured, to explain a failure; stdin and stdout are null.
  launch.err = platform::Stdio::Pipe;
  launch.no_window = true;
  auto run = platform::run_capture(launch);
  if (!run) return make_error(run.error());
  std::ifstream f(out.path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // Either a nonzero exit or an empty file fails the preview. Only the last 400 bytes of ffmpeg's
  // error text are kept.
  if (run->exit_code != 0 || bytes.empty()) {
    std::string why = text::trim(text::repair_utf8(run->err));
    if (why.size() > 400) why = why.substr(why.size() - 400);
    return make_error(why.empty() ? "ffmpeg 退出码 " + std::to_string(run->exit_code) : why);
  }
  result.jpeg = std::move(bytes);
  return result;
}

nlohmann::ordered_json frame_preview_json(const FramePreview& p) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["file"] = p.file;
  j["width"] = p.width;
  j["height"] = p.height;
  // The image is sent as a data URL, so it can be shown without writing a file.
  j["image"] = "data:image/jpeg;base64," + base64(p.jpeg);
  j["note"] = p.note;
  return j;
}

}  // namespace fissora
