// Finding ffmpeg and ffprobe: the program's folder and up to six folders
// above it (each also with a "bin" below), then the registered tool folder,
// then PATH. Both tools come from the first folder that holds ffmpeg.
// Nothing is cached: every call looks at the disk again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "text/result.h"

namespace fissora {

namespace fs = std::filesystem;

struct ToolPaths {
  fs::path ffmpeg;
  fs::path ffprobe;
};

inline constexpr const char* kToolsNotFound = "未找到 ffmpeg（已在 exe 向上 7 层及 PATH 中查找）";

// Where to look; the live values come from locate_tools().
struct ToolSearch {
  std::optional<fs::path> program_dir;     // folder of the running program
  std::optional<std::string> registered;   // registered tool folder (settings store)
  std::optional<std::string> path_env;     // PATH
};

Result<ToolPaths> locate_tools();
Result<ToolPaths> locate_tools(const ToolSearch& where);

// The tool's file in a folder: "<name>.exe" then "<name>" on Windows, "<name>" on POSIX.
std::optional<fs::path> find_tool_in(const fs::path& folder, const std::string& base);
// The registered tool folder, trimmed; nothing when missing or unreadable.
std::optional<std::string> registered_tool_dir();
// The program's own "bin" folder (relative "./bin" when the program's path is unknown).
fs::path local_bin_dir();
// Both tools' program files are in the folder.
bool has_both_tools(const fs::path& folder);
// The platform's file name of a tool ("ffmpeg" / "ffmpeg.exe").
std::string tool_file_name(const std::string& base);

// The settings-store value that holds the registered tool folder.
inline constexpr const char* kToolDirSetting = "ffmpeg";

}  // namespace fissora
