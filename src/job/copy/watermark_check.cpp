#include "job/copy/watermark_check.h"

#include <algorithm>
#include <chrono>

#include "filter/encode_args.h"
#include "job/copy/watermark_memory.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "text/text.h"

namespace fissora {

namespace {

// A huge image takes seconds to decode on a busy machine; a probe that runs
// for minutes is not a watermark anyone can use.
constexpr std::chrono::seconds kProbeLimit{90};

// Why the image cannot be used, or "" when it can.
std::string image_problem(const fs::path& ffprobe, const fs::path& image, const std::function<bool()>& cancelled) {
  platform::SpawnSpec launch;
  launch.program = platform::path_arg(ffprobe);
  // -count_frames decodes the picture, which a damaged chunk only fails at;
  // the input takes the copies' own single-picture form.
  launch.args = {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                 "stream=width,height,nb_read_frames", "-of", "csv=p=0"};
  for (auto& a : image_input_args(tool_file_arg(image))) launch.args.push_back(std::move(a));
  launch.out = platform::Stdio::Pipe;
  launch.err = platform::Stdio::Pipe;
  platform::CaptureLimits limits;
  limits.time_limit = kProbeLimit;
  if (cancelled) limits.stop = cancelled;
  auto run = platform::run_capture(launch, limits);
  if (!run) return "无法读取: " + run.error();
  if (run->stopped) return "已取消";
  if (run->timed_out) return "读取超时";
  const auto fields = text::split(text::trim(run->out), ',');
  const auto width = fields.size() == 3 ? text::parse_i32(fields[0]) : std::nullopt;
  const auto height = fields.size() == 3 ? text::parse_i32(fields[1]) : std::nullopt;
  const auto frames = fields.size() == 3 ? text::parse_i32(fields[2]) : std::nullopt;
  if (run->exit_code != 0 || !width || !height || !frames || *width <= 0 || *height <= 0 || *frames < 1) {
    const auto lines = text::split(text::repair_utf8(run->err), '\n');
    std::string first_line = lines.empty() ? std::string() : text::trim(lines.front());
    // "[png @ 0x55…] chunk too big": the decoder's instance address says nothing to a person.
    if (const auto close = first_line.find("] "); first_line.rfind('[', 0) == 0 && close != std::string::npos)
      first_line = first_line.substr(close + 2);
    return first_line.empty() ? "无法读取" : "无法读取: " + first_line;
  }
  if (*width > kMaxWatermarkSide || *height > kMaxWatermarkSide)
    return "图片过大: " + std::to_string(*width) + "x" + std::to_string(*height) + "，每边最多 " +
           std::to_string(kMaxWatermarkSide) + " 像素";
  return {};
}

}  // namespace

WatermarkCheck check_watermark_images(const fs::path& ffprobe, const std::vector<fs::path>& images,
                                      const std::function<bool()>& cancelled,
                                      const std::optional<fs::path>& memory) {
  const auto tool = memory ? file_stamp(ffprobe) : std::nullopt;
  const auto recalled = tool ? recall_usable_images(*memory, *tool) : std::vector<FileStamp>{};
  std::vector<FileStamp> passed;
  WatermarkCheck out;
  for (const auto& image : images) {
    if (cancelled && cancelled()) break;
    // Looked at before the read: a file changed meanwhile has another stamp next time.
    const auto stamp = tool ? file_stamp(image) : std::nullopt;
    if (stamp && std::find(recalled.begin(), recalled.end(), *stamp) != recalled.end()) {
      out.usable.push_back(image);
      passed.push_back(*stamp);
      continue;
    }
    const std::string problem = image_problem(ffprobe, image, cancelled);
    if (problem.empty()) {
      out.usable.push_back(image);
      if (stamp) passed.push_back(*stamp);
    } else if (!(cancelled && cancelled())) {
      out.left_out.push_back(platform::path_text(image.filename()) + "（" + problem + "）");
    }
  }
  // Kept as the folder's passes now, so removed images drop out; a check cut
  // short by a cancel keeps the earlier answer.
  const bool whole = !(cancelled && cancelled());
  if (tool && whole && passed != recalled) remember_usable_images(*memory, *tool, passed);
  return out;
}

}  // namespace fissora
