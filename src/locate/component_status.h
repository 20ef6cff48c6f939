// Where the FFmpeg tools are and by which route they were found: the
// program's own "bin" folder, the registered tool folder, or neither.
// Shown by `component_info` and the account information; changes nothing.
#pragma once

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace fissora {

inline constexpr const char* kSourceLocal = "本地";
inline constexpr const char* kSourceRegistered = "注册表";
inline constexpr const char* kSourceDownloaded = "已下载";
inline constexpr const char* kSourceMissing = "缺失";
// Found by the tool locator elsewhere (beside or above the program, or on PATH):
// what jobs then run with, although neither folder above holds it.
inline constexpr const char* kSourceSystem = "系统";

struct ComponentInfo {
  std::string binDir;
  std::string source;
  std::string ffmpeg;    // "" when the source is "缺失"
  std::string ffprobe;
};

// The folders the status and the installer work with. The live values come
// from live_component_place(); tests hand in their own.
struct ComponentPlace {
  std::filesystem::path local_bin;            // the program's own "bin" folder
  std::optional<std::string> registered;      // the registered tool folder, as stored
  std::optional<std::filesystem::path> located;   // the locator's tool folder, when it found one
  std::filesystem::path temp_root;            // where the installer's work folder goes
  // Records the tool folder after an installation; failures are ignored.
  std::function<void(const std::string& folder)> record_tool_dir;
};

ComponentPlace live_component_place();

// The shape of a folder that holds both tools.
ComponentInfo component_info_of(const std::filesystem::path& folder, const std::string& source);

// The tools as installed: the program's own "bin" folder ("本地"), else the
// registered folder ("注册表") when it holds both; an empty registered value
// counts as none. The installer asks the same before it downloads anything.
std::optional<ComponentInfo> installed_tools(const ComponentPlace& place);

// installed_tools, else the folder the tool locator found ("系统"), else "缺失".
ComponentInfo component_status();
ComponentInfo component_status(const ComponentPlace& place);

// {binDir, source, ffmpeg, ffprobe} in this order.
nlohmann::ordered_json component_info_json(const ComponentInfo& info);

}  // namespace fissora
