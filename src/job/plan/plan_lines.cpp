/*
 * Builds and reads plan lines. plan_line and plan_error_line build the JSON objects that
 * plan_line_text writes one per line. parse_plan and parse_plan_line turn that text back into
 * PlannedCopy values; a line that is readable but cannot run gets `problem` set instead of
 * failing. copy_plan_of rebuilds the CopyPlan that exec encodes. map_copy_paths rewrites paths by
 * the first matching OLD=NEW rule, and take_slice deals lines round-robin to one of N workers.
 */
#include "job/plan/plan_lines.h"

#include <charconv>

#include "locate/watermark.h"
#include "platform/paths.h"
#include "text/text.h"

namespace fissora {

namespace {

using Json = nlohmann::ordered_json;

// A missing key and a non-string value both read as "", so later checks treat either as absent.
std::string text_member(const Json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Folder boundary: OLD is the whole path, or is followed by a separator, or
// itself ends in one. So /mnt/a never rewrites /mnt/ab.
bool has_prefix(const std::string& path, const std::string& old) {
  // The match is byte-wise and case-sensitive. Old "/mnt/a" on "/mnt/ab" fails, because 'b' is not
  // a separator. It matches "/mnt/a/x". Old "/mnt/" matches "/mnt/ab" because old itself ends in a
  // separator.
  if (old.empty() || path.compare(0, old.size(), old) != 0) return false;
  if (path.size() == old.size()) return true;
  const char last = old.back(), next = path[old.size()];
  const auto sep = [](char c) { return c == '/' || c == '\\'; };
  return sep(last) || sep(next);
}

// Only a whole unsigned decimal is accepted. "", "-1", "+1" and "3x" fail, and a value beyond
// uint64 fails on the range error.
bool parse_u64(std::string_view s, uint64_t& out) {
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

WatermarkPicker plan_watermark_picker(const fs::path& folder, Rng& rng) {
  // The folder is listed again on every call, so images added between copies are seen. rng is held
  // by reference and must outlive the picker.
  return [folder, &rng]() -> Result<std::pair<fs::path, bool>> {
    const auto images = list_watermark_images(folder);
    if (images.empty()) return std::make_pair(platform::text_path(kPlanDownloadMarker), true);
    // The draw is uniform over the indices, for example 0, 1 or 2 when there are three images.
    std::uniform_int_distribution<size_t> pick(0, images.size() - 1);
    return std::make_pair(images[pick(rng)], false);
  };
}

Json plan_line(const fs::path& input, const CopyPlan& plan) {
  Json line;
  line["input"] = platform::path_text(input);
  line["output"] = platform::path_text(plan.output);
  line["width"] = plan.width;
  line["height"] = plan.height;
  // A missing variant is written as null, so every copy line carries the same keys.
  if (plan.variant) {
    const auto& v = *plan.variant;
    Json jv;
    jv["speed"] = v.speed;
    jv["rotation"] = v.rotation;
    jv["audio_bitrate"] = v.audio_bitrate;
    jv["wm_position"] = v.wm_position;
    jv["shift_x"] = v.shift_x;
    jv["shift_y"] = v.shift_y;
    // No image is written as null. The download marker is instead a relative string, which
    // parse_plan_line refuses.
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
  line["graph"] = plan.graph;
  line["audio_selector"] = plan.audio_selector ? Json(*plan.audio_selector) : Json(nullptr);
  line["args"] = plan.args;
  line["description"] = plan.description;
  line["expected_us"] = plan.expected_us;
  return line;
}

Json plan_error_line(const fs::path& input, const std::string& error) {
  Json line;
  line["input"] = platform::path_text(input);
  line["error"] = error;
  return line;
}

std::string plan_line_text(const Json& line) {
  // An indent of -1 keeps the object on one line, as the plan needs. The replace handler writes
  // U+FFFD for bytes that are not UTF-8 instead of throwing.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Only output, args, description and expected_us come from the line. Its width, height, graph and
// variant are not used to run it.
CopyPlan copy_plan_of(const PlannedCopy& c) {
  CopyPlan plan;
  plan.output = platform::text_path(c.output);
  plan.key = path_key(plan.output);
  plan.output_name = plan.output.filename();
  plan.args = c.args;
  plan.description = c.description;
  plan.expected_us = c.expected_us;
  return plan;
}

CopyTarget copy_target_of(const CopyPlan& plan) { return CopyTarget{plan.output_name, plan.output, plan.key}; }

Result<PlannedCopy> parse_plan_line(std::string_view text, uint64_t line_number) {
  const std::string where = "计划第 " + std::to_string(line_number) + " 行";
  // With exceptions off, malformed JSON yields a discarded value rather than a throw.
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return make_error(where + "不是一行 JSON 对象");
  PlannedCopy c;
  c.line = line_number;
  // source keeps the line as read; map_copy_paths later rewrites only the fields below.
  c.source = j;
  c.input = text_member(j, "input");
  c.output = text_member(j, "output");
  c.description = text_member(j, "description");
  // expected_us is taken only when it is an integer; a value such as 1.5e6 leaves it at 0.
  if (const auto it = j.find("expected_us"); it != j.end() && it->is_number_integer()) c.expected_us = it->get<int64_t>();

  // An error line stops here. Its text, or its JSON dump when it is not a string, becomes the
  // problem.
  if (const auto err = j.find("error"); err != j.end()) {
    c.problem = "计划生成时探测失败: " + (err->is_string() ? err->get<std::string>() : err->dump());
    return c;
  }
  const auto args = j.find("args");
  if (c.output.empty() || args == j.end() || !args->is_array() || args->empty()) {
    // Only a line with neither input nor output is rejected outright, which aborts parse_plan. Any
    // other incomplete line is kept with a problem.
    if (c.input.empty() && c.output.empty()) return make_error(where + "不是计划行（缺少 input、output 与 args）");
    c.problem = "计划行缺少 output 或 args";
    return c;
  }
  for (const auto& a : *args) {
    // A single non-text argument clears args, so a problem line never carries a partial argument
    // list.
    if (!a.is_string()) {
      c.problem = "计划行的 args 含有非文本的参数";
      c.args.clear();
      return c;
    }
    c.args.push_back(a.get<std::string>());
  }
  // The comparison is exact text. map_copy_paths applies the same rules to both, so a line that
  // matches keeps matching after rewriting.
  if (c.args.back() != c.output) c.problem = "计划行的最后一个参数不是其 output";
  // The download marker, or any image that is not an absolute path.
  if (const auto v = j.find("variant"); v != j.end() && v->is_object()) {
    const auto wm = v->find("wm_image");
    // Any relative image, the download marker among them, replaces an earlier problem on this
    // line.
    if (wm != v->end() && wm->is_string() && !platform::text_path(wm->get<std::string>()).has_root_path())
      c.problem = "该份的水印图片需要下载，计划中没有图片；请在水印目录放入图片后重新生成计划";
  }
  return c;
}

Result<std::vector<PlannedCopy>> parse_plan(std::string_view text) {
  std::vector<PlannedCopy> out;
  uint64_t number = 0;
  size_t start = 0;
  // Blank lines still advance number, so reported numbers match the text. In "a\n\nb" the lines
  // are 1 and 3.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    ++number;
    const std::string line = text::trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    auto copy = parse_plan_line(line, number);
    // The first line that is not a plan line rejects the whole plan.
    if (!copy) return make_error(copy.error());
    out.push_back(std::move(copy).value());
  }
  return out;
}

Result<PrefixMap> parse_prefix_map(std::string_view text) {
  // The split is at the first '=', so NEW may itself contain '='. "=x" is refused, and "a=" maps
  // to an empty NEW.
  const auto eq = text.find('=');
  if (eq == std::string_view::npos || eq == 0)
    return make_error("--map-prefix 需要 OLD=NEW 的形式（OLD 不能为空）: " + std::string(text));
  return PrefixMap{std::string(text.substr(0, eq)), std::string(text.substr(eq + 1))};
}

std::string map_prefix(const std::string& path, const std::vector<PrefixMap>& rules) {
  // The first match wins, so order matters. With "/mnt=/x" listed before "/mnt/a=/y", "/mnt/a/f"
  // becomes "/x/a/f".
  for (const auto& [old, now] : rules)
    if (has_prefix(path, old)) return now + path.substr(old.size());
  return path;
}

void map_copy_paths(PlannedCopy& copy, const std::vector<PrefixMap>& rules) {
  // With no rules the copy is left untouched.
  if (rules.empty()) return;
  copy.input = map_prefix(copy.input, rules);
  copy.output = map_prefix(copy.output, rules);
  // Only whole arguments are paths here (after -i, and the output); option
  // values and filter graphs never start with an absolute folder.
  for (auto& a : copy.args) a = map_prefix(a, rules);
}

Result<PlanSlice> parse_slice(std::string_view text) {
  const auto slash = text.find('/');
  PlanSlice s;
  // "1/2" is accepted. "2/2" fails on index < count, and "1/2/3" fails because "2/3" is not a
  // whole number.
  if (slash == std::string_view::npos || !parse_u64(text.substr(0, slash), s.index) ||
      !parse_u64(text.substr(slash + 1), s.count) || s.count == 0 || s.index >= s.count)
    return make_error("--slice 需要 I/N 的形式，0 ≤ I < N: " + std::string(text));
  return s;
}

std::vector<PlannedCopy> take_slice(std::vector<PlannedCopy> plan, const PlanSlice& slice) {
  std::vector<PlannedCopy> out;
  // Positions index the parsed lines, so blank lines are not counted. With seven copies, slice 1/3
  // takes positions 1 and 4.
  for (size_t i = slice.index; i < plan.size(); i += slice.count) out.push_back(std::move(plan[i]));
  return out;
}

}  // namespace fissora
