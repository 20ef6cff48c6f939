/*
 * Gathers the environment report: machine facts, ffmpeg and ffprobe with their version lines, a
 * full encoder probe, which required filters ffmpeg lists, and the watermark and temp folders. It
 * then renders the report as ordered JSON. One build_env_report overload takes its inputs from the
 * running process and the other builds from given inputs. External programs run through
 * inspect_output with null input and error output, so a program that cannot start yields empty
 * text, not an error.
 */
#include "env/env_report.h"

#include <algorithm>
#include <system_error>

#include "locate/watermark.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "text/text.h"

namespace fissora {

namespace {

// Standard output of a program that only inspects, read to the end; "" when it cannot start.
std::string inspect_output(const std::filesystem::path& program, std::vector<std::string> args) {
  platform::SpawnSpec launch{platform::path_text(program), std::move(args)};
  launch.in = platform::Stdio::Null;
  launch.out = platform::Stdio::Pipe;
  launch.err = platform::Stdio::Null;
  launch.no_window = true;
  // The output is repaired to valid UTF-8, so words_of can decode it byte by byte.
  auto run = platform::run_capture(launch);
  return run ? text::repair_utf8(run->out) : std::string();
}

// Splits at runs of Unicode white space.
std::vector<std::string> words_of(const std::string& s) {
  std::vector<std::string> words;
  std::string cur;
  size_t i = 0;
  while (i < s.size()) {
    // Decode one code point of the (already repaired) UTF-8 text.
    const unsigned char b = static_cast<unsigned char>(s[i]);
    // The length comes from the lead byte: below 0x80 it is one byte, below 0xE0 two, below 0xF0
    // three, otherwise four. It is clamped so that a sequence cut off at the end never reads past
    // the string.
    size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    len = std::min(len, s.size() - i);
    // This keeps the lead byte's payload bits: for len 2 the mask is 0xFF >> 3 = 0x1F, for 3 it is
    // 0x0F, for 4 it is 0x07. Each continuation byte then adds six bits, so E3 80 80 gives 0x3000.
    char32_t cp = len == 1 ? b : (b & (0xFF >> (len + 1)));
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    if (text::is_unicode_space(cp)) {
      if (!cur.empty()) words.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.append(s, i, len);
    }
    i += len;
  }
  if (!cur.empty()) words.push_back(std::move(cur));
  return words;
}

WatermarkDirInfo watermark_dir_info(const EnvReportInputs& in) {
  // An explicit folder wins; otherwise watermark_folder_in is asked, given the program folder.
  const std::filesystem::path w = in.watermark_dir ? *in.watermark_dir : watermark_folder_in({in.program_dir});
  WatermarkDirInfo info;
  info.path = platform::path_text(w);
  info.exists = platform::is_dir(w);
  std::error_code ec;
  // An error opening or advancing the iterator quietly ends the count, so a missing folder reports
  // exists false and adds nothing to count.
  for (std::filesystem::directory_iterator it(w, ec), end; !ec && it != end; it.increment(ec)) {
    if (is_watermark_image(*it)) ++info.count;
  }
  return info;
}

}  // namespace

const std::vector<FilterRow>& required_filters() {
  static const std::vector<FilterRow> k = {
      {"scale", "分辨率缩放"},       {"crop", "画面裁剪"},
      {"pad", "边框填充"},           {"rotate", "随机旋转"},
      {"transpose", "旋转 90°"},     {"hflip", "水平镜像"},
      {"vflip", "垂直镜像"},         {"eq", "亮度对比度饱和度"},
      {"hue", "色相偏移"},           {"colortemperature", "色温调整"},
      {"unsharp", "锐化"},           {"gblur", "高斯模糊"},
      {"noise", "噪点颗粒"},         {"fps", "帧率调整"},
      {"trim", "首尾裁剪"},          {"setpts", "变速"},
      {"overlay", "水印叠加"},       {"colorchannelmixer", "水印透明度"},
      {"atempo", "音频变速"},        {"asetrate", "音调调整"},
      {"volume", "音量调整"},        {"split", "画面分流"},
  };
  return k;
}

std::string tool_version_line(const std::filesystem::path& program) {
  const std::string out = inspect_output(program, {"-version"});
  // When there is no newline, find gives npos and substr takes the whole output; a trailing \r
  // from a CRLF line end is dropped.
  std::string first = out.substr(0, out.find('\n'));
  if (!first.empty() && first.back() == '\r') first.pop_back();
  return text::trim(first);
}

std::vector<std::string> ffmpeg_filter_words(const std::filesystem::path& ffmpeg) {
  return words_of(inspect_output(ffmpeg, {"-hide_banner", "-filters"}));
}

EnvReport build_env_report(const EnvReportInputs& in) {
  EnvReport r;
  r.machine = query_machine();
  auto tools = locate_tools(in.tools);
  if (tools) {
    const auto& t = tools.value();
    auto probe = probe_encoders(t.ffmpeg);
    r.encoders = std::move(probe.rows);
    r.best_encoder = std::move(probe.best);
    const auto words = ffmpeg_filter_words(t.ffmpeg);
    for (const auto& row : required_filters()) {
      // A filter counts when its name appears as any whole word of the -filters listing.
      const bool has = std::find(words.begin(), words.end(), row.name) != words.end();
      r.filters.push_back({row.name, row.purpose, has});
    }
    r.bin_dir = t.ffmpeg.has_parent_path() ? platform::path_text(t.ffmpeg.parent_path()) : "";
    r.ffmpeg = {true, platform::path_text(t.ffmpeg), tool_version_line(t.ffmpeg)};
    r.ffprobe = {true, platform::path_text(t.ffprobe), tool_version_line(t.ffprobe)};
  } else {
    // When the tools are not found, the locate error goes into ffmpeg's path field, and encoders
    // and filters stay empty.
    r.ffmpeg = {false, tools.error(), ""};
    r.ffprobe = {false, "", ""};
  }
  r.watermark_dir = watermark_dir_info(in);
  r.temp_dir = platform::path_text(platform::temp_dir());
  return r;
}

EnvReport build_env_report() {
  EnvReportInputs in;
  if (auto exe = platform::exe_path(); exe && exe->has_parent_path()) in.program_dir = exe->parent_path();
  in.tools.program_dir = in.program_dir;
  in.tools.registered = registered_tool_dir();
  in.tools.path_env = platform::get_env("PATH");
  in.watermark_dir = watermark_folder();
  return build_env_report(in);
}

// ordered_json keeps keys in insertion order, so the fields come out in the order they are
// assigned below, not sorted.
nlohmann::ordered_json env_report_json(const EnvReport& r) {
  using Json = nlohmann::ordered_json;
  Json gpus = Json::array();
  for (const auto& g : r.machine.gpus) gpus.push_back(Json{{"name", g.name}, {"driver", g.driver}, {"vendor", g.vendor}});
  Json encoders = Json::array();
  for (const auto& e : r.encoders)
    encoders.push_back(
        Json{{"id", e.id}, {"label", e.label}, {"kind", e.kind}, {"available", e.available}, {"ms", e.ms}});
  auto tool = [](const ToolEntry& t) { return Json{{"found", t.found}, {"path", t.path}, {"version", t.version}}; };
  Json filters = Json::array();
  for (const auto& f : r.filters) filters.push_back(Json{{"name", f.name}, {"purpose", f.purpose}, {"available", f.available}});
  Json j = Json::object();
  j["os"] = r.machine.os;
  j["arch"] = r.machine.arch;
  j["cpu"] = r.machine.cpu;
  j["memory"] = r.machine.memory;
  j["gpus"] = std::move(gpus);
  j["encoders"] = std::move(encoders);
  j["best_encoder"] = r.best_encoder;
  j["ffmpeg"] = tool(r.ffmpeg);
  j["ffprobe"] = tool(r.ffprobe);
  j["filters"] = std::move(filters);
  j["watermark_dir"] = Json{{"path", r.watermark_dir.path}, {"exists", r.watermark_dir.exists}, {"count", r.watermark_dir.count}};
  j["temp_dir"] = r.temp_dir;
  j["bin_dir"] = r.bin_dir;
  return j;
}

}  // namespace fissora
