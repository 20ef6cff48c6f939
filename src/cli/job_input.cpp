/*
 * Turns terminal input into a JobConfig, either read from a file or standard input, or built from
 * the page's defaults with a preset or a conversion direction. The fission flags are registered
 * from the option records while the command is set up, filled in during parsing, and applied
 * afterwards by apply_job_flags. apply_job_flags writes the configuration to JSON, sets the
 * flagged members and reads it back, so flag values get the same range checks and warnings as a
 * file.
 */
#include "cli/job_input.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <tuple>

#include "options/choices.h"
#include "options/limits.h"
#include "options/option_record.h"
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
    // With "-", all of standard input is read up to end of file.
    textbuf.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream in(platform::text_path(path), std::ios::binary);
    if (!in) return make_error("无法读取配置文件 " + path + ": " + platform::last_os_error_text());
    textbuf.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  auto json = parse_json_text(textbuf);
  if (!json) return make_error(json.error());
  // The JSON goes through the same reader as every other source, which may add warnings and refuse
  // values out of range.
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
    // The loop does not stop at a match, so the error text still lists every accepted direction
    // word.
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
  // Without --convert the job is a fission job, so a --mode here is refused rather than ignored.
  if (q.mode) return make_error("--mode 只用于 --convert");
  const auto preset = find_preset(q.preset);
  if (!preset) {
    std::string ids;
    for (const auto& p : presets()) ids += (ids.empty() ? "" : "、") + p.id;
    return make_error("未知预设: " + q.preset + "（可用 " + ids + "）");
  }
  // The page's fission defaults and copy count come first, and the preset then overrides the
  // options it sets.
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

namespace {

// Where a flag's member sits in the configuration's JSON.
nlohmann::ordered_json::json_pointer flag_member(const OptionRecord& r) {
  // A record whose record is "kind" sits directly under the kind, and any other under its options;
  // for example, id X gives "/kind/X" or "/kind/options/X".
  return nlohmann::ordered_json::json_pointer(std::string(r.record == "kind" ? "/kind/" : "/kind/options/") +
                                              std::string(r.id));
}

// Only records with a terminal spelling become flags.
bool is_flag(const OptionRecord& r) { return !r.cli.empty(); }

}  // namespace

Status apply_job_flags(JobConfig& c, const JobFlags& f, std::vector<std::string>& warnings) {
  // With no flags the configuration is left as it is, even for a conversion job.
  if (!f.any()) return ok_status();
  // Any flag on a non-fission job is an error, and the message names every flag spelling.
  if (!as_fission(c)) {
    std::string flags;
    for (const auto& r : option_records())
      if (is_flag(r)) flags += (flags.empty() ? "" : "、") + std::string(r.cli);
    return make_error(flags + " 只用于视频裂变任务");
  }
  nlohmann::ordered_json j = to_json(c);
  for (const auto& r : option_records()) {
    if (!is_flag(r)) continue;
    if (r.type == "bool") {
      // A switch can only turn a member on; a switch that is absent keeps the value from the
      // configuration.
      if (f.switches.count(r.cli)) j[flag_member(r)] = true;
      continue;
    }
    const auto typed = f.numbers.find(r.cli);
    if (typed == f.numbers.end()) continue;
    // A number as typed, any sign and size; the reader below names its range.
    auto v = parse_json_text(text::trim(typed->second));
    if (!v || !v->is_number()) return make_error(std::string(r.cli) + " 需要一个整数: " + typed->second);
    j[flag_member(r)] = std::move(v).value();
  }
  auto read = read_job_config(j, warnings);
  if (!read) return make_error(read.error());
  // The configuration is replaced only when the reader accepts the result; on any error `c` is
  // unchanged.
  c = std::move(read).value();
  return ok_status();
}

void add_job_flags(CLI::App& sub, JobFlags& f, bool with_copies) {
  for (const auto& r : option_records()) {
    if (!is_flag(r)) continue;
    const std::string flag(r.cli);
    if (r.type == "bool") {
      sub.add_flag_callback(flag, [&f, flag] { f.switches.insert(flag); }, std::string(r.label) + "：" + std::string(r.desc));
      continue;
    }
    // The callbacks keep `f` by reference, so `f` must live until parsing ends.
    const auto take = [&f, flag](const std::string& v) { f.numbers[flag] = v; };
    if (r.record == "kind") {
      // The copy count is left out when `with_copies` is false.
      if (!with_copies) continue;
      sub.add_option_function<std::string>(flag, take,
                                           "每个素材生成份数，" + number_text(*r.min) + " 到 " + number_text(*r.max) +
                                               "（默认 " + std::to_string(kPageFissionCount) + "）");
    } else {
      sub.add_option_function<std::string>(
          flag, take, "随机种子：同一种子重做同样的各份参数（0 或不填：每次新取一个，并在日志中给出）");
    }
  }
}

}  // namespace fissora::cli
