#include "cli/job_input.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <tuple>

#include "options/choices.h"
#include "options/presets.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "text/json_text.h"
#include "text/terminal_text.h"
#include "text/text.h"

namespace fissora::cli {

Result<JobConfig> read_config_file(const std::string& path, std::vector<std::string>& warnings) {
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
  return read_job_config(*json, warnings);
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
  FissionKind k{page_fission_defaults(), kPageFissionCount};
  apply_preset(k.options, *preset);
  c.kind = k;
  return c;
}

void warn_about_config(const JobConfig& config, const std::vector<std::string>& reader_warnings, std::ostream& err) {
  for (const auto& w : reader_warnings) err << "警告: " << text::terminal_safe(w) << "\n";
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

Status apply_job_flags(JobConfig& c, const JobFlags& f, std::vector<std::string>& warnings) {
  if (!f.any()) return ok_status();
  if (!as_fission(c)) return make_error("--copies、--seed、--diversity、--verify 只用于视频裂变任务");
  nlohmann::ordered_json j = to_json(c);
  // A number as typed, any sign and size; the reader below names its range.
  const auto number = [](std::string_view flag, const std::string& typed) -> Result<nlohmann::ordered_json> {
    auto v = parse_json_text(text::trim(typed));
    if (!v || !v->is_number()) return make_error(std::string(flag) + " 需要一个整数: " + typed);
    return std::move(v).value();
  };
  for (const auto& [flag, typed, member] :
       {std::tuple{"--copies", f.copies, nlohmann::ordered_json::json_pointer("/kind/fission")},
        std::tuple{"--seed", f.seed, nlohmann::ordered_json::json_pointer("/kind/options/seed")}}) {
    if (!typed) continue;
    auto v = number(flag, *typed);
    if (!v) return make_error(v.error());
    j[member] = std::move(v).value();
  }
  if (f.diversity) j["kind"]["options"]["diversity"] = true;
  if (f.verify) j["kind"]["options"]["verify"] = true;
  auto read = read_job_config(j, warnings);
  if (!read) return make_error(read.error());
  c = std::move(read).value();
  return ok_status();
}

void add_job_flags(CLI::App& sub, JobFlags& f, bool with_switches) {
  sub.add_option_function<std::string>(
      "--seed", [&f](const std::string& v) { f.seed = v; },
      "随机种子：同一种子重做同样的各份参数（0 或不填：每次新取一个，并在日志中给出）");
  if (!with_switches) return;
  sub.add_flag("--diversity", f.diversity, "逐份差异化：每份再随机构图、镜像、倾斜、色温、帧率、音调、音色与声音起点，避免被判为同一视频或同源音频");
  sub.add_flag("--verify", f.verify, "每份完成后查重（与素材及同批副本比对视频签名）并给出 SSIM");
}

}  // namespace fissora::cli
