// What the system under the tests can do, so that a test needing what it
// lacks skips itself by name and says why (never silently passes).
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace fissora::test {

// Built for Windows.
constexpr bool kWindows =
#ifdef _WIN32
    true;
#else
    false;
#endif

// A relative name written with '/' as the system shows it (Windows: '\\').
inline std::string native_seps(std::string name) {
  if (kWindows)
    for (auto& c : name)
      if (c == '/') c = '\\';
  return name;
}

// The file name ending of programs.
constexpr const char* kExeSuffix = kWindows ? ".exe" : "";

// Running under Wine (its ntdll exports wine_get_version).
bool under_wine();
// POSIX: the effective user is root (who reads every folder). Windows: false.
bool running_as_root();

}  // namespace fissora::test

// Wine has no symbolic links, no PowerShell, and runs no Linux program as a child.
#define FISSORA_SKIP_UNDER_WINE(why) \
  if (::fissora::test::under_wine()) GTEST_SKIP() << "under Wine: " << (why)
// What Windows itself does not have (POSIX shells, signals, file modes).
#define FISSORA_SKIP_ON_WINDOWS(why) \
  if (::fissora::test::kWindows) GTEST_SKIP() << "on Windows: " << (why)
