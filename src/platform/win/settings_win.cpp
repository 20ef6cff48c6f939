// The settings store as registry values under HKCU\SOFTWARE\zenmosoft
// (FISSORA_SETTINGS_KEY names another key under HKCU, for the tests, as
// XDG_CONFIG_HOME moves the store on POSIX).
#include <windows.h>

#include <vector>

#include "platform/error.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "platform/win/wide.h"
#include "text/text.h"

namespace fissora::platform {

namespace {

std::wstring key_name() {
  if (auto k = get_env("FISSORA_SETTINGS_KEY"); k && !text::trim(*k).empty()) return win::widen(text::trim(*k));
  return L"SOFTWARE\\zenmosoft";
}

// UTF-16 text of a string value up to its first NUL (the stored size may or
// may not count the terminator).
std::wstring wide_text(const std::vector<BYTE>& buf, DWORD got) {
  std::wstring w;
  for (DWORD i = 0; i + 1 < got; i += 2) {
    const wchar_t c = static_cast<wchar_t>(buf[i] | (buf[i + 1] << 8));
    if (c == 0) break;
    w += c;
  }
  return w;
}

std::wstring expand(const std::wstring& w) {
  const DWORD n = ::ExpandEnvironmentStringsW(w.c_str(), nullptr, 0);
  if (n == 0) return w;
  std::wstring out(n, L'\0');
  const DWORD got = ::ExpandEnvironmentStringsW(w.c_str(), out.data(), n);
  if (got == 0 || got > n) return w;
  out.resize(got - 1);
  return out;
}

}  // namespace

Result<std::optional<std::string>> settings_get(std::string_view name) {
  HKEY key;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, key_name().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return std::optional<std::string>{};
  const std::wstring value_name = win::widen(name);
  DWORD size = 0, type = 0;
  if (::RegQueryValueExW(key, value_name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size == 0) {
    ::RegCloseKey(key);
    return std::optional<std::string>{};
  }
  std::vector<BYTE> buf(size + 2, 0);
  DWORD got = size;
  const LSTATUS rc = ::RegQueryValueExW(key, value_name.c_str(), nullptr, &type, buf.data(), &got);
  ::RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return make_error(os_error_text(static_cast<int>(rc)));
  std::wstring w;
  switch (type) {
    case REG_SZ: w = wide_text(buf, got); break;
    // A folder written as "%LOCALAPPDATA%\ffmpeg" by an installer or by hand.
    case REG_EXPAND_SZ: w = expand(wide_text(buf, got)); break;
    case REG_DWORD:
      if (got < 4) return std::optional<std::string>{};
      return std::optional<std::string>{
          std::to_string(static_cast<DWORD>(buf[0] | (buf[1] << 8) | (buf[2] << 16) | (DWORD(buf[3]) << 24)))};
    default: return std::optional<std::string>{};   // binary and list values are no text
  }
  return std::optional<std::string>{text::trim(win::narrow(w))};
}

Status settings_set(std::string_view name, std::string_view value) {
  HKEY key;
  LSTATUS rc = ::RegCreateKeyExW(HKEY_CURRENT_USER, key_name().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_WRITE, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return make_error(os_error_text(static_cast<int>(rc)));
  const std::wstring w = win::widen(value);
  rc = ::RegSetValueExW(key, win::widen(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()),
                        static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return make_error(os_error_text(static_cast<int>(rc)));
  return ok_status();
}

}  // namespace fissora::platform
