/*
 * Reports whether the Windows build runs under Wine and whether POSIX tests run as effective root.
 */
#include "support/system.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fissora::test {

bool under_wine() {
#ifdef _WIN32
  // Computed once on first call and cached.
  static const bool wine = [] {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
#else
  return false;
#endif
}

bool running_as_root() {
#ifdef _WIN32
  return false;
#else
  return ::geteuid() == 0;
#endif
}

}  // namespace fissora::test
