#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <climits>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/win/wide.h"

namespace fissora::platform {

std::string os_error_text(int code) {
  const DWORD err = static_cast<DWORD>(code);
  wchar_t* buf = nullptr;
  // Language 0: the user's own language, as the rest of the system shows it.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, err, 0, reinterpret_cast<LPWSTR>(&buf), 0, nullptr);
  std::string msg;
  if (n > 0 && buf) {
    std::wstring_view w(buf, n);
    // System messages end in "\r\n"; the text is shown inside other lines.
    while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r')) w.remove_suffix(1);
    msg = win::narrow(w);
  }
  if (buf) ::LocalFree(buf);
  if (msg.empty()) msg = "OS Error " + std::to_string(code);
  return msg + " (os error " + std::to_string(code) + ")";
}

int last_os_error() { return static_cast<int>(::GetLastError()); }

}  // namespace fissora::platform
