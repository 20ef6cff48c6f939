#include "cli/plan_printer.h"

#include "config/tool_locator.h"
#include "config/watermark.h"
#include "env/encoder_probe.h"
#include "filter/encode_args.h"
#include "job/copy_plan.h"
#include "job/probe.h"
#include "platform/paths.h"
#include "text/terminal_text.h"

namespace fissora::cli {

namespace {
using Json = nlohmann::ordered_json;

std::string dump(const Json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }
}  // namespace

int print_plan(const JobConfig& config, std::ostream& out, std::ostream& err) {
  const fs::path src = platform::text_path(config.srcDir);
  if (!platform::is_dir(src)) {
    err << "素材目录不存在: " << text::terminal_safe(platform::path_text(src)) << "\n";
    return 1;
  }
  const auto inputs = scan_videos(src);
  auto tools = locate_tools();
  if (!tools) {
    err << "未找到 ffmpeg / ffprobe：" << text::terminal_safe(tools.error()) << "\n";
    return 2;
  }
  const std::string encoder = choose_encoder(config.quality.encoder, probe_best_encoder(tools->ffmpeg));
  const fs::path wm_folder = watermark_folder();
  const auto* fission = as_fission(config);
  const uint64_t seed = fission ? job_seed(fission->options.seed) : 0;
  const uint64_t copies = copies_per_file(config);
  // The seed in force, beside the plan's lines: with it in the configuration
  // (or --seed), the same plan again.
  if (fission) err << "随机种子: " << seed << "\n";
  int status = 0;
  for (const auto& input : inputs) {
    auto probe = probe_media(tools->ffprobe, input);
    if (!probe) {
      Json line;
      line["input"] = platform::path_text(input);
      line["error"] = probe.error();
      out << dump(line) << "\n";
      status = 1;
      continue;
    }
    const InputPlan in = plan_input(config, input, *probe, seed);
    for (uint64_t ci = 1; ci <= copies; ++ci) {
      Rng rng = copy_rng(seed, in.rel_name, ci);
      // A plan never downloads: a watermark that would need one is marked as such.
      auto plan = plan_copy(config, encoder, in, ci, rng, [&]() -> Result<std::pair<fs::path, bool>> {
        const auto images = list_watermark_images(wm_folder);
        if (images.empty()) return std::make_pair(fs::path("download"), true);
        std::uniform_int_distribution<size_t> pick(0, images.size() - 1);
        return std::make_pair(images[pick(rng)], false);
      });
      Json line;
      line["input"] = platform::path_text(input);
      line["output"] = platform::path_text(plan->output);
      line["width"] = plan->width;
      line["height"] = plan->height;
      if (plan->variant) {
        const auto& v = *plan->variant;
        Json jv;
        jv["speed"] = v.speed;
        jv["rotation"] = v.rotation;
        jv["audio_bitrate"] = v.audio_bitrate;
        jv["wm_position"] = v.wm_position;
        jv["shift_x"] = v.shift_x;
        jv["shift_y"] = v.shift_y;
        jv["wm_image"] = v.wm_image ? Json(platform::path_text(*v.wm_image)) : Json(nullptr);
        if (v.diversity) {
          const auto& d = *v.diversity;
          Json jd;
          jd["zoom"] = d.zoom;
          jd["frame_x"] = d.frame_x;
          jd["frame_y"] = d.frame_y;
          jd["mirror"] = d.mirror;
          jd["tilt"] = d.tilt;
          jd["temperature"] = d.temperature;
          jd["gamma"] = d.gamma;
          jd["fps"] = d.fps;
          jd["pitch"] = d.pitch;
          jd["tone"] = d.tone;
          jd["shift_ms"] = d.shift_ms;
          jv["diversity"] = jd;
        }
        line["variant"] = jv;
      } else {
        line["variant"] = nullptr;
      }
      line["graph"] = plan->graph;
      line["audio_selector"] = plan->audio_selector ? Json(*plan->audio_selector) : Json(nullptr);
      line["args"] = plan->args;
      line["description"] = plan->description;
      line["expected_us"] = plan->expected_us;
      out << dump(line) << "\n";
    }
  }
  out.flush();
  return status;
}

}  // namespace fissora::cli
