/*
 * Windows versions of the platform path and environment helpers: they call the wide-character APIs
 * and convert results with narrow or the WTF-8 helpers, so paths holding unpaired surrogates
 * survive a round trip through path_arg and arg_path.
 */
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/paths.h"
#include "platform/win/wide.h"
#include "text/text.h"

namespace fissora::platform {

using win::has_unpaired_surrogate;
using win::narrow;
using win::widen;

std::optional<fs::path> exe_path() {
  std::wstring buf(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::nullopt;
    // An n equal to the buffer size means the name was cut short, so the buffer doubles from
    // MAX_PATH until it passes 32768 characters.
    if (n < buf.size()) {
      buf.resize(n);
      return fs::path(buf);
    }
    if (buf.size() > 32768) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
}

fs::path temp_dir() {
  std::error_code ec;
  auto p = fs::temp_directory_path(ec);
  if (ec) return fs::path(L"C:\\Windows\\Temp");
  return p;
}

std::optional<std::string> get_env(const char* name) {
  const std::wstring wname = widen(name);
  const DWORD n = ::GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  // The first call returns the size including the terminator and the second returns the length
  // without it, so the resize drops the NUL.
  const DWORD got = ::GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  value.resize(got);
  // A value holding an unpaired surrogate is treated as unset.
  if (has_unpaired_surrogate(value)) return std::nullopt;
  return narrow(value);
}

bool set_env(const char* name, const std::optional<std::string>& value) {
  // The C runtime's copy and the process environment both: _wputenv_s keeps
  // them in step (an empty value removes the variable, as Windows has no
  // empty variables).
  const std::wstring wname = widen(name);
  return ::_wputenv_s(wname.c_str(), value ? widen(*value).c_str() : L"") == 0;
}

std::optional<std::string> appdata_env() { return get_env("APPDATA"); }

char path_list_separator() { return ';'; }

std::string path_text(const fs::path& p) { return narrow(p.native()); }

std::string path_arg(const fs::path& p) {
  const std::wstring& w = p.native();
  return text::wtf8_from_utf16(std::u16string(w.begin(), w.end()));
}

fs::path arg_path(const std::string& s) {
  const auto u = text::utf16_from_wtf8(s, false);
  return fs::path(std::wstring(u->begin(), u->end()));
}

}  // namespace fissora::platform
