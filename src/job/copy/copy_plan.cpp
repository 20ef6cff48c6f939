#include "job/copy/copy_plan.h"

#include <algorithm>

#include "filter/convert_graph.h"
#include "filter/encode_args.h"
#include "filter/fission_graph.h"
#include "job/events/events.h"
#include "options/choices.h"
#include "options/limits.h"
#include "options/option_record.h"
#include "options/presets.h"
#include "platform/paths.h"
#include "text/text.h"

namespace fissora {

std::string mode_label(const JobConfig& c) {
  if (const auto* f = as_fission(c)) return "视频裂变 ×" + std::to_string(f->fission);
  return std::string(choices::direction().resolve(as_convert(c)->options.direction)->label);
}

uint64_t copies_per_file(const JobConfig& c) {
  // The reader refuses counts past the range; a configuration built in code is held to it.
  if (const auto* f = as_fission(c)) {
    const OptionRecord& count = option_record("kind", "fission");
    return std::clamp<uint64_t>(f->fission, static_cast<uint64_t>(*count.min), static_cast<uint64_t>(*count.max));
  }
  return 1;
}

std::string enabled_line(const FissionOptions& o) {
  // The line lists the items in the records' order, which is not the page's grouping.
  std::string list;
  for (const auto& r : option_records()) {
    if (r.record != "fission" || r.log.empty()) continue;
    const bool* on = fission_switch(o, r.id);
    if (!on || !*on) continue;
    if (!list.empty()) list += " + ";
    list += r.log;
  }
  return "已启用: " + (list.empty() ? std::string("仅重编码") : list);
}

std::string conversion_line(const ConvertOptions& o) {
  // Names what the graph makes of the words: an unknown mode or tier is
  // shown as the one the graph falls back to.
  return "转换模式: " + std::string(choices::convert_mode().resolve(o.mode)->log_name()) + " · 目标比例 " + o.ratio +
         " · 长边 " + std::string(choices::tier().resolved_id(o.resolution));
}

fs::path output_file_name(const fs::path& input, const std::string& ext, uint64_t copy_index) {
  // Built from path pieces, never through text, so that a name that is not
  // UTF-8 (a GBK name from a Windows archive) keeps its bytes.
  fs::path name = input.stem();
  if (name.empty()) name = "output";
  if (copy_index >= 2) name += platform::arg_path("_" + std::to_string(copy_index));
  name += platform::arg_path("." + ext);
  return name;
}

fs::path output_path(const fs::path& dst_dir, const fs::path& rel, const fs::path& file_name) {
  fs::path out = dst_dir;
  // "/other/clip.mp4" is not absolute on Windows but has a root, and joining
  // it would replace the output folder's own root: only a plain relative
  // name may add folders.
  if (rel.has_parent_path() && !rel.has_root_path()) out /= rel.parent_path();
  return out / file_name;
}

fs::path path_key(const fs::path& p) {
  std::error_code ec;
  const fs::path abs = fs::absolute(p, ec);
  const fs::path resolved = fs::weakly_canonical(abs, ec);
  return ec ? abs.lexically_normal() : resolved.lexically_normal();
}

InputPlan name_input(const JobConfig& c, const fs::path& src_dir, const fs::path& input) {
  InputPlan p;
  p.input = input;
  p.rel = relative_path(src_dir, input);
  p.rel_name = platform::path_text(p.rel);
  p.ext = output_extension(platform::path_arg(input.filename()), c.quality.container, c.quality.audioCodec);
  const uint64_t copies = copies_per_file(c);
  p.targets.reserve(copies);
  for (uint64_t i = 1; i <= copies; ++i) p.targets.push_back(plan_target(c, p, i));
  return p;
}

InputPlan plan_input(const JobConfig& c, const fs::path& input, const ProbeInfo& probe, uint64_t seed) {
  InputPlan p = name_input(c, platform::text_path(c.srcDir), input);
  p.seed = seed;
  p.probe = probe;
  if (const auto* f = as_fission(c)) {
    const auto size = output_frame_size(probe.width, probe.height, c.quality, f->options.scale);
    p.width = size.width;
    p.height = size.height;
    if (f->options.diversity) {
      Rng shared = copy_rng(seed, p.rel_name, 0);
      p.diversity = draw_diversity_plan(shared);
    }
  } else {
    auto g = build_conversion_graph(as_convert(c)->options, {probe.video_label(), probe.width, probe.height});
    p.width = g.width;
    p.height = g.height;
    p.conversion_graph = std::move(g.graph);
    p.turn_left_out = g.turn_left_out;
  }
  return p;
}

namespace {

std::string container_name(const std::string& ext) {
  if (ext == "webm") return "WebM";
  if (ext == "mpg" || ext == "mpeg") return "MPEG";
  std::string up = ext;
  for (char& ch : up)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return up;
}

}  // namespace

InputNotes input_notes(const JobConfig& c, const InputPlan& in) {
  InputNotes n;
  const ProbeInfo& p = in.probe;
  if (p.rotation != 0)
    n.log.push_back("画面旋转 " + std::to_string(p.rotation) + "°（存储尺寸 " + std::to_string(p.coded_width) + "x" +
                    std::to_string(p.coded_height) + "），按显示尺寸 " + std::to_string(p.width) + "x" +
                    std::to_string(p.height) + " 处理");
  if (p.video_streams > 1 || p.cover_pictures > 0) {
    std::string line = "使用视频流 #" + std::to_string(p.video_index) + "（" + p.codec_name + "）";
    if (p.video_streams > 1) line = "共 " + std::to_string(p.video_streams) + " 路视频，" + line;
    if (p.cover_pictures > 0) line += "，封面图片 " + std::to_string(p.cover_pictures) + " 张不写入成品";
    n.log.push_back(line);
  }
  std::vector<std::string> dropped;
  if (p.subtitle_streams > 0) dropped.push_back("字幕流 " + std::to_string(p.subtitle_streams) + " 条");
  if (p.data_streams > 0) dropped.push_back("数据流 " + std::to_string(p.data_streams) + " 条");
  if (!dropped.empty()) {
    std::string line;
    for (const auto& d : dropped) line += (line.empty() ? "" : "、") + d;
    n.log.push_back(line + "不写入成品（成品只含画面和音轨）");
  }
  const std::string kept = source_extension(platform::path_arg(in.input.filename()));
  if (choices::container().resolved_id(c.quality.container) == "keep" && !kept.empty() && kept != in.ext) {
    const std::string line = container_name(kept) + " 容器不能存放 H.264 视频和所选音频，成品改存为 " +
                             container_name(in.ext) + "（." + in.ext + "）";
    n.log.push_back(line);
    n.file.push_back("改存为 ." + in.ext);
  }
  const std::string lies = std::string("已是") + (p.landscape() ? "横屏" : "竖屏");
  if (in.turn_left_out) {
    n.log.push_back(lies + "，不做 90° 旋转，按居中裁剪铺满");
    n.file.push_back(lies + "，未旋转");
  } else if (const auto* conv = as_convert(c); conv && already_in_target_orientation(conv->options, p.width, p.height)) {
    // The person chose a conversion; a clip that needs none is still
    // re-encoded to the canvas, which costs time and a generation of quality.
    n.log.push_back(lies + "，仍按目标尺寸 " + std::to_string(in.width) + "x" + std::to_string(in.height) + " 重新编码");
    n.file.push_back(lies + "，仍重新编码");
  }
  return n;
}

std::string audio_tracks_line(const ProbeInfo& p, const std::optional<std::string>& audio_selector) {
  if (p.audio_tracks < 2 || !audio_selector) return {};
  const std::string n = std::to_string(p.audio_tracks);
  // An unfiltered selector maps every audio track; a filter chain reads one.
  if (*audio_selector == "0:a") return "共 " + n + " 条音轨，全部保留";
  return "共 " + n + " 条音轨，音频处理只作用于第 1 条，成品只保留第 1 条";
}

CopyTarget plan_target(const JobConfig& c, const InputPlan& in, uint64_t copy_index) {
  CopyTarget t;
  t.output_name = output_file_name(in.input, in.ext, copy_index);
  t.output = output_path(platform::text_path(c.dstDir), in.rel, t.output_name);
  t.key = path_key(t.output);
  return t;
}

Result<CopyPlan> plan_copy(const JobConfig& c, const std::string& encoder, const InputPlan& in,
                           uint64_t copy_index, Rng& rng, const WatermarkPicker& pick_wm) {
  std::optional<CopyVariant> variant;
  if (const auto* f = as_fission(c)) {
    CopyVariant v = draw_variant(f->options, in.width, in.height, rng, in.diversity, copy_index);
    if (f->options.watermark) {
      auto picked = pick_wm();
      if (!picked) return make_error(picked.error());
      v.wm_image = picked->first;
      v.wm_temporary = picked->second;
    }
    variant = std::move(v);
  }
  return plan_copy_with(c, encoder, in, copy_index, std::move(variant));
}

CopyPlan plan_copy_with(const JobConfig& c, const std::string& encoder, const InputPlan& in, uint64_t copy_index,
                        std::optional<CopyVariant> variant) {
  // An input plan made by hand may lack its targets; the rule is the same.
  const CopyTarget target = copy_index >= 1 && copy_index <= in.targets.size() ? in.targets[copy_index - 1]
                                                                               : plan_target(c, in, copy_index);
  CopyPlan plan;
  plan.output_name = target.output_name;
  plan.output = target.output;
  plan.key = target.key;
  plan.width = in.width;
  plan.height = in.height;
  const bool audio = sound_out(c, in.probe.has_audio);

  EncodeArgsInput args;
  args.config = &c;
  args.encoder = encoder;
  args.input = tool_file_arg(in.input);
  args.has_audio = in.probe.has_audio;
  args.output = tool_file_arg(plan.output);

  if (const auto* f = as_fission(c)) {
    CopyVariant v = variant ? std::move(*variant) : CopyVariant{};
    FissionGraphInput gi;
    gi.W = in.width;
    gi.H = in.height;
    gi.audio_out = audio;
    gi.sample_rate = in.probe.sample_rate;
    gi.duration_us = in.probe.duration_us;
    gi.source_w = in.probe.width;
    gi.source_h = in.probe.height;
    gi.video_input = in.probe.video_label();
    auto g = build_fission_graph(f->options, gi, v);
    // Four times the rendition (capped at the copy's size): each step then
    // resamples a picture fine enough that the final shrink, not the steps,
    // decides what the rendition shows.
    const RenditionSize r = rendition_size(in.probe.width, in.probe.height);
    plan.geometry_graph = build_geometry_graph(
        f->options, gi, v, {std::min(in.width, 4 * r.width), std::min(in.height, 4 * r.height)});
    plan.graph = g.graph;
    plan.audio_selector = g.audio_selector;
    if (v.wm_image) args.wm_image = tool_file_arg(*v.wm_image);
    args.audio_bitrate = v.audio_bitrate;
    const double speed = f->options.speed ? v.speed : 1.0;
    plan.expected_us =
        in.probe.duration_us < 1 ? 0 : text::trunc_sat_i64(static_cast<double>(in.probe.duration_us) / speed);
    plan.description = copy_description(f->options, v, copy_index, copies_per_file(c));
    plan.variant = std::move(v);
  } else {
    plan.graph = in.conversion_graph;
    if (in.probe.has_audio) plan.audio_selector = "0:a";
    plan.expected_us = in.probe.duration_us;
    plan.description = std::to_string(in.width) + "x" + std::to_string(in.height);
  }
  args.graph = plan.graph;
  args.audio_selector = plan.audio_selector;
  plan.args = build_encode_args(args);
  return plan;
}

}  // namespace fissora
