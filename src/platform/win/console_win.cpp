#include <windows.h>
#include <shellapi.h>

#include <io.h>

#include "platform/console.h"
#include "platform/win/wide.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace fissora::platform {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  // The narrow argv went through the ANSI code page: every character outside
  // it (Chinese on most systems) arrived as "?".
  int n = 0;
  LPWSTR* wargv = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (!wargv) return {argv, argv + argc};
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out.push_back(win::narrow(wargv[i]));
  ::LocalFree(wargv);
  return out;
}

void console_setup() {
  ::SetConsoleOutputCP(CP_UTF8);
  ::SetConsoleCP(CP_UTF8);
  for (DWORD id : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE h = ::GetStdHandle(id);
    DWORD mode = 0;
    if (h && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode))
      ::SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
}

bool stream_supports_colour(std::FILE* f) {
  const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(f)));
  DWORD mode = 0;
  // Only a console that took the sequences on (console_setup) shows them; a
  // pipe or an older console would print them as text.
  return h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

}  // namespace fissora::platform
