// Where things are: the program file, the temporary folder, environment
// variables, the roaming data folder, and paths as UTF-8 text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace fissora::platform {

namespace fs = std::filesystem;

// Full path of the running program file (/proc/self/exe, GetModuleFileNameW).
std::optional<fs::path> exe_path();
// The system's temporary folder.
fs::path temp_dir();
// An environment variable; nothing when unset or not valid UTF-8.
std::optional<std::string> get_env(const char* name);
// The roaming application-data folder variable: APPDATA, or on POSIX
// $XDG_DATA_HOME, else ~/.local/share. Nothing when none is usable.
std::optional<std::string> appdata_env();
// Path separator of the PATH variable (":" or ";").
char path_list_separator();
// A path as UTF-8 text; what cannot be converted becomes U+FFFD.
std::string path_text(const fs::path& p);
// Text to path (UTF-8 on both platforms).
fs::path text_path(const std::string& s);
// True when the path exists (links followed) and is a regular file. Errors count as no.
bool is_file(const fs::path& p);
bool is_dir(const fs::path& p);

}  // namespace fissora::platform
