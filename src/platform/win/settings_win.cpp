// The settings store as registry values under HKCU\SOFTWARE\zenmosoft.
#include <windows.h>

#include <vector>

#include "platform/error.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "platform/win/wide.h"
#include "text/text.h"

namespace fissora::platform {

namespace {
constexpr const wchar_t* kKey = L"SOFTWARE\\zenmosoft";

std::wstring wide(std::string_view s) { return win::widen(s); }
}  // namespace

Result<std::optional<std::string>> settings_get(std::string_view name) {
  HKEY key;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::optional<std::string>{};
  const std::wstring value_name = wide(name);
  DWORD size = 0;
  if (::RegQueryValueExW(key, value_name.c_str(), nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS || size == 0) {
    ::RegCloseKey(key);
    return std::optional<std::string>{};
  }
  std::vector<BYTE> buf(size + 2, 0);
  DWORD got = size;
  const LSTATUS rc = ::RegQueryValueExW(key, value_name.c_str(), nullptr, nullptr, buf.data(), &got);
  ::RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return make_error(os_error_text(static_cast<int>(rc)));
  // The value type is not looked at: the data is taken as UTF-16 up to the first NUL.
  std::wstring w;
  for (size_t i = 0; i + 1 < got + 2 && i / 2 < got / 2; i += 2) {
    const wchar_t c = static_cast<wchar_t>(buf[i] | (buf[i + 1] << 8));
    if (c == 0) break;
    w += c;
  }
  return std::optional<std::string>{text::trim(win::narrow(w))};
}

Status settings_set(std::string_view name, std::string_view value) {
  HKEY key;
  LSTATUS rc = ::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                                 &key, nullptr);
  if (rc != ERROR_SUCCESS) return make_error(os_error_text(static_cast<int>(rc)));
  const std::wstring w = wide(value);
  rc = ::RegSetValueExW(key, wide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()),
                        static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return make_error(os_error_text(static_cast<int>(rc)));
  return ok_status();
}

}  // namespace fissora::platform
