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
// Sets an environment variable of this process, or removes it when `value`
// is nothing; children started afterwards inherit it. False when refused.
bool set_env(const char* name, const std::optional<std::string>& value);
// The roaming application-data folder variable: APPDATA, or on POSIX
// $XDG_DATA_HOME, else ~/.local/share. Nothing when none is usable.
std::optional<std::string> appdata_env();
// Path separator of the PATH variable (":" or ";").
char path_list_separator();
// A path as UTF-8 text for people to read; what cannot be converted becomes
// U+FFFD, so the text does not always lead back to the path.
std::string path_text(const fs::path& p);
// An input's path relative to the source folder it was found under (the
// whole path when it is not under the folder), with the name's own bytes.
fs::path relative_path(const fs::path& src_dir, const fs::path& input);
// The same as text to show (what is not text becomes U+FFFD).
std::string relative_name(const fs::path& src_dir, const fs::path& input);
// A path as UTF-8 text that text_path() turns back into exactly this path,
// for paths that travel through JSON and come back (folder pickers, the
// folders `fissora run` hands to its job): the path's own text when it is
// valid UTF-8, otherwise "file://" followed by the path with '%' and every
// byte that is not text written as %XX (for an absolute POSIX path, the
// path's file URI).
std::string path_ref(const fs::path& p);
// Text to path: a text beginning with "file://" is decoded as path_ref writes
// it; any other text is the path's own (UTF-8 on Windows; on POSIX the bytes
// as given, so a name from the command line keeps bytes that are not UTF-8).
fs::path text_path(const std::string& s);
// The exact form of a path as a child process argument or program name:
// POSIX its bytes, Windows WTF-8 (UTF-8 that also carries unpaired
// surrogates; the process layer turns it back into the same UTF-16).
std::string path_arg(const fs::path& p);
// The inverse of path_arg (Windows: sequences that are not WTF-8 become U+FFFD).
fs::path arg_path(const std::string& s);
// True when the path exists (links followed) and is a regular file. Errors count as no.
bool is_file(const fs::path& p);
bool is_dir(const fs::path& p);

}  // namespace fissora::platform
