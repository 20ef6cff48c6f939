/*
 * Turns Windows error codes into UTF-8 text: system_message asks FormatMessageW for the system's
 * message, or for a named loaded module's message, and os_error_text appends the number, falling
 * back to a plain label when no message exists.
 */
#include "platform/win/windows_lean.h"

#include <climits>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/win/system_message.h"
#include "platform/win/wide.h"

namespace fissora::platform {

namespace win {

std::string system_message(unsigned long code, const wchar_t* module) {
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE from = nullptr;
  if (module) {
    flags |= FORMAT_MESSAGE_FROM_HMODULE;
    from = ::GetModuleHandleW(module);
  }
  wchar_t* buf = nullptr;
  // With ALLOCATE_BUFFER the system allocates buf, which LocalFree releases below; n counts wide
  // characters without the terminator and is 0 on failure, leaving msg empty.
  const DWORD n = ::FormatMessageW(flags, from, code, 0, reinterpret_cast<LPWSTR>(&buf), 0, nullptr);
  std::string msg;
  if (n > 0 && buf) {
    std::wstring_view w(buf, n);
    // The line end a message comes with goes, and any blank before it: the
    // text is shown inside other lines.
    while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L' ')) w.remove_suffix(1);
    msg = narrow(w);
  }
  if (buf) ::LocalFree(buf);
  return msg;
}

}  // namespace win

std::string os_error_text(int code) {
  std::string msg = win::system_message(static_cast<DWORD>(code));
  if (msg.empty()) msg = "OS Error " + std::to_string(code);
  return msg + " (os error " + std::to_string(code) + ")";
}

int last_os_error() { return static_cast<int>(::GetLastError()); }

}  // namespace fissora::platform
