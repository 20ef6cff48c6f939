/*
 * Keeps the presets a user saves: reads the list from its stored JSON text, writes it back, and
 * checks, adds, renames and deletes entries. Every entry, whether loaded from storage or saved
 * from the page, goes through read_settings. That call wraps the settings in a minimal fission job
 * configuration for read_job_config, so only values a job reading accepts are kept. Each change
 * takes the list by value and returns the new list or an error, so the caller's list is untouched
 * on refusal.
 */
#include "options/user_presets.h"

#include <algorithm>

#include "options/presets.h"
#include "text/json_text.h"
#include "text/text.h"

namespace fissora {

namespace {

using Json = nlohmann::ordered_json;

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx). For example, "预设" is 6 bytes
// but 2 characters.
size_t characters(std::string_view s) {
  size_t n = 0;
  for (const unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// The settings as a job reads them, so a saved preset holds only what a
// start would accept.
Result<UserPreset> read_settings(std::string name, const Json& settings) {
  if (!settings.is_object()) return make_error("预设的设置不是一个对象");
  // The folders stay blank; from the result only the count, the fission options and the quality
  // are kept.
  Json config = Json::object();
  config["srcDir"] = "";
  config["dstDir"] = "";
  if (const auto q = settings.find("quality"); q != settings.end()) config["quality"] = *q;
  Json kind = Json::object();
  kind["type"] = "fission";
  if (const auto f = settings.find("fission"); f != settings.end()) kind["options"] = *f;
  // A missing count reads as 1.
  kind["fission"] = settings.contains("fissionCount") ? settings.at("fissionCount") : Json(1);
  config["kind"] = std::move(kind);
  std::vector<std::string> warnings;
  auto read = read_job_config(config, warnings);
  if (!read) return make_error("预设「" + name + "」的设置无法读取: " + read.error());
  const auto* fission = as_fission(*read);
  UserPreset p;
  p.name = std::move(name);
  // A count of 0 is raised to 1.
  p.fissionCount = std::max<uint64_t>(1, fission->fission);
  p.fission = fission->options;
  p.quality = read->quality;
  return p;
}

// Trims the wanted name but compares exactly with stored names, which check_preset_name stored
// trimmed; returns the first match.
std::vector<UserPreset>::iterator find_named(std::vector<UserPreset>& list, std::string_view name) {
  const std::string want = text::trim(name);
  return std::find_if(list.begin(), list.end(), [&](const UserPreset& p) { return p.name == want; });
}

Result<std::vector<UserPreset>> missing(std::string_view name) {
  return make_error("没有名为「" + text::trim(name) + "」的预设");
}

}  // namespace

Result<std::vector<UserPreset>> read_user_presets(std::string_view text) {
  std::vector<UserPreset> list;
  // Blank or whitespace-only text is an empty list, not an error.
  if (text::trim(text).empty()) return list;
  auto parsed = parse_json_text(text);
  if (!parsed) return make_error("已存的用户预设无法读取: " + parsed.error());
  if (!parsed->is_array()) return make_error("已存的用户预设无法读取: 不是列表");
  // One bad entry rejects the whole list; no partial list is returned.
  for (const auto& e : *parsed) {
    if (!e.is_object() || !e.contains("name") || !e.at("name").is_string())
      return make_error("已存的用户预设无法读取: 有一项没有名称");
    // The whole entry is passed as the settings; read_settings looks only at its quality, fission
    // and fissionCount members.
    auto p = read_settings(e.at("name").get<std::string>(), e);
    if (!p) return make_error("已存的用户预设无法读取: " + p.error());
    list.push_back(std::move(p).value());
  }
  return list;
}

Json user_presets_json(const std::vector<UserPreset>& list) {
  Json out = Json::array();
  for (const auto& p : list)
    out.push_back(
        Json{{"name", p.name}, {"fissionCount", p.fissionCount}, {"fission", to_json(p.fission)}, {"quality", to_json(p.quality)}});
  return out;
}

// Compact dump with no indentation.
std::string user_presets_text(const std::vector<UserPreset>& list) { return user_presets_json(list).dump(); }

Result<std::string> check_preset_name(const std::vector<UserPreset>& list, std::string_view name,
                                      std::string_view except) {
  // Checked first, so characters() below counts well-formed text.
  if (!text::is_valid_utf8(name)) return make_error("预设名称含有无法识别的字符");
  const std::string n = text::trim(name);
  if (n.empty()) return make_error("请填写预设名称");
  // The limit is in characters, not bytes: a 20-character Chinese name of 60 bytes passes.
  if (characters(n) > kPresetNameMax)
    return make_error("预设名称不能超过 " + std::to_string(kPresetNameMax) + " 个字");
  // Both the display name and the id of every built-in preset are refused, so "standard" itself is
  // taken.
  for (const auto& b : presets())
    if (b.name == n || b.id == n) return make_error("「" + n + "」是内置预设的名称，请换一个");
  for (const auto& p : list)
    if (p.name == n && p.name != except) return make_error("已有名为「" + n + "」的预设，请换一个名称");
  return n;
}

Result<std::vector<UserPreset>> save_user_preset(std::vector<UserPreset> list, std::string_view name,
                                                 const Json& settings) {
  // No `except` here, so any name already in the list is refused; the new preset goes to the end.
  auto n = check_preset_name(list, name);
  if (!n) return make_error(n.error());
  auto p = read_settings(*n, settings);
  if (!p) return make_error(p.error());
  list.push_back(std::move(p).value());
  return list;
}

Result<std::vector<UserPreset>> rename_user_preset(std::vector<UserPreset> list, std::string_view name,
                                                   std::string_view to) {
  const auto it = find_named(list, name);
  if (it == list.end()) return missing(name);
  // The current name is passed as `except`, so only other presets' names block the rename.
  auto n = check_preset_name(list, to, it->name);
  if (!n) return make_error(n.error());
  it->name = *n;
  return list;
}

Result<std::vector<UserPreset>> delete_user_preset(std::vector<UserPreset> list, std::string_view name) {
  const auto it = find_named(list, name);
  if (it == list.end()) return missing(name);
  // Only the first entry with that name is removed.
  list.erase(it);
  return list;
}

}  // namespace fissora
