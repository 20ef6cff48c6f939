/*
 * Works out where the tool pair comes from by trying places in a fixed order: the program's own
 * bin folder, the registered folder, then the folder where the locator found ffmpeg. If all fail,
 * it returns a missing entry that names the bin folder. live_component_place gathers the real
 * values, so the overloads taking a ComponentPlace can be given other folders.
 */
#include "locate/component_status.h"

#include "locate/tool_locator.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "text/text.h"

namespace fissora {

ComponentPlace live_component_place() {
  ComponentPlace p;
  p.local_bin = local_bin_dir();
  p.registered = registered_tool_dir();
  // located is ffmpeg's parent folder, taken only when the locator found tools and the path has a
  // parent; a bare name yields none.
  if (auto tools = locate_tools(); tools && tools->ffmpeg.has_parent_path()) p.located = tools->ffmpeg.parent_path();
  p.temp_root = platform::temp_dir();
  // The result of writing the setting is discarded.
  p.record_tool_dir = [](const std::string& folder) { (void)platform::settings_set(kToolDirSetting, folder); };
  return p;
}

ComponentInfo component_info_of(const std::filesystem::path& folder, const std::string& source) {
  return {platform::path_text(folder), source, platform::path_text(folder / tool_file_name("ffmpeg")),
          platform::path_text(folder / tool_file_name("ffprobe"))};
}

std::optional<ComponentInfo> installed_tools(const ComponentPlace& place) {
  if (has_both_tools(place.local_bin)) return component_info_of(place.local_bin, kSourceLocal);
  if (place.registered) {
    // The stored value is trimmed first, so a whitespace-only value counts as none.
    const std::string r = text::trim(*place.registered);
    if (!r.empty() && has_both_tools(platform::text_path(r))) return component_info_of(platform::text_path(r), kSourceRegistered);
  }
  return std::nullopt;
}

ComponentInfo component_status(const ComponentPlace& place) {
  if (auto installed = installed_tools(place)) return *installed;
  // The locator's folder is reported without checking for both tools; where a tool is not found,
  // the composed path stays.
  if (place.located && !place.located->empty()) {
    ComponentInfo info = component_info_of(*place.located, kSourceSystem);
    // The locator may take bare names on Windows; show the files it found.
    if (auto f = find_tool_in(*place.located, "ffmpeg")) info.ffmpeg = platform::path_text(*f);
    if (auto f = find_tool_in(*place.located, "ffprobe")) info.ffprobe = platform::path_text(*f);
    return info;
  }
  // The missing entry still names the bin folder, with both tool paths empty.
  return {platform::path_text(place.local_bin), kSourceMissing, "", ""};
}

ComponentInfo component_status() { return component_status(live_component_place()); }

nlohmann::ordered_json component_info_json(const ComponentInfo& info) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["binDir"] = info.binDir;
  j["source"] = info.source;
  j["ffmpeg"] = info.ffmpeg;
  j["ffprobe"] = info.ffprobe;
  return j;
}

}  // namespace fissora
