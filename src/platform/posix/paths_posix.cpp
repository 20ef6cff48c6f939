/*
 * Path forms for POSIX, where paths are raw bytes: argument forms pass them unchanged and only the
 * display text is repaired.
 */
#include <cstdlib>
#include <system_error>
#include <unistd.h>

#include "platform/paths.h"
#include "text/text.h"

namespace fissora::platform {

std::optional<fs::path> exe_path() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  // No /proc, or a link that cannot be read, gives nothing.
  if (ec || p.empty()) return std::nullopt;
  return p;
}

fs::path temp_dir() {
  std::error_code ec;
  auto p = fs::temp_directory_path(ec);
  // Falls back to /tmp when the library finds no usable temporary folder.
  if (ec) return "/tmp";
  return p;
}

std::optional<std::string> get_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  std::string s(v);
  // A value holding bytes that are not UTF-8 counts as unset.
  if (!text::is_valid_utf8(s)) return std::nullopt;
  return s;
}

bool set_env(const char* name, const std::optional<std::string>& value) {
  return (value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name)) == 0;
}

std::optional<std::string> appdata_env() {
  for (const char* name : {"APPDATA", "XDG_DATA_HOME"}) {
    auto v = get_env(name);
    // A value that trims to empty is skipped; the value returned is the untrimmed one.
    if (v && !text::trim(*v).empty()) return v;
  }
  if (auto home = get_env("HOME"); home && !home->empty()) return *home + "/.local/share";
  return std::nullopt;
}

char path_list_separator() { return ':'; }

std::string path_text(const fs::path& p) { return text::repair_utf8(p.native()); }

std::string path_arg(const fs::path& p) { return p.native(); }

fs::path arg_path(const std::string& s) { return fs::path(s); }

}  // namespace fissora::platform
