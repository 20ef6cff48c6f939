#include "cli/job_input.h"

#include <fstream>
#include <iostream>
#include <iterator>

#include "options/choices.h"
#include "options/presets.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "text/json_text.h"
#include "text/terminal_text.h"

namespace fissora::cli {

Result<JobConfig> read_config_file(const std::string& path) {
  std::string textbuf;
  if (path == "-") {
    textbuf.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream in(platform::text_path(path), std::ios::binary);
    if (!in) return make_error("无法读取配置文件 " + path + ": " + platform::last_os_error_text());
    textbuf.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  auto json = parse_json_text(textbuf);
  if (!json) return make_error(json.error());
  return read_job_config(*json);
}

Result<JobConfig> make_quick_job(const QuickJob& q) {
  JobConfig c;
  c.srcDir = q.src;
  c.dstDir = q.dst;
  c.quality = page_quality_defaults();
  if (q.convert) {
    // The terminal spells the directions its own way: to-portrait, to-landscape.
    const Choice* direction = nullptr;
    std::string accepted;
    for (const auto& choice : choices::direction().choices) {
      if (cli_word(choice.id) == *q.convert) direction = &choice;
      accepted += (accepted.empty() ? "" : " 或 ") + cli_word(choice.id);
    }
    if (!direction) return make_error("--convert 只接受 " + accepted);
    ConvertKind k{page_convert_defaults(direction->id)};
    if (q.mode) {
      if (!choices::convert_mode().find(*q.mode))
        return make_error("--mode 只接受 " + choices::convert_mode().ids_text());
      k.options.mode = *q.mode;
    }
    c.kind = k;
    return c;
  }
  if (q.mode) return make_error("--mode 只用于 --convert");
  const auto preset = find_preset(q.preset);
  if (!preset) {
    std::string ids;
    for (const auto& p : presets()) ids += (ids.empty() ? "" : "、") + p.id;
    return make_error("未知预设: " + q.preset + "（可用 " + ids + "）");
  }
  FissionKind k{page_fission_defaults(), q.copies};
  apply_preset(k.options, *preset);
  c.kind = k;
  return c;
}

void warn_unknown_words(const JobConfig& config, std::ostream& err) {
  for (const auto& w : unknown_word_warnings(config)) err << "警告: " << text::terminal_safe(w) << "\n";
}

std::string preset_words() {
  std::string out;
  for (const auto& p : presets()) out += (out.empty() ? "" : " | ") + p.id;
  return out;
}

std::string direction_words() {
  std::string out;
  for (const auto& c : choices::direction().choices) out += (out.empty() ? "" : " | ") + cli_word(c.id);
  return out;
}

std::string mode_words() { return choices::convert_mode().ids_text(" | "); }

Status apply_job_flags(JobConfig& c, const JobFlags& f) {
  if (!f.any()) return ok_status();
  auto* k = std::get_if<FissionKind>(&c.kind);
  if (!k) return make_error("--seed、--diversity、--verify 只用于视频裂变任务");
  if (f.seed) k->options.seed = *f.seed;
  if (f.diversity) k->options.diversity = true;
  if (f.verify) k->options.verify = true;
  return ok_status();
}

void add_job_flags(CLI::App& sub, JobFlags& f, bool with_switches) {
  sub.add_option_function<uint64_t>(
      "--seed", [&f](const uint64_t& v) { f.seed = v; },
      "随机种子：同一种子重做同样的各份参数（0 或不填：每次新取一个，并在日志中给出）");
  if (!with_switches) return;
  sub.add_flag("--diversity", f.diversity, "逐份差异化：每份再随机构图、镜像、倾斜、色温、帧率、音调、音色与声音起点，避免被判为同一视频或同源音频");
  sub.add_flag("--verify", f.verify, "每份完成后查重（与素材及同批副本比对视频签名）并给出 SSIM");
}

}  // namespace fissora::cli
