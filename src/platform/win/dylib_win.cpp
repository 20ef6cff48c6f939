#include <windows.h>

#include "platform/dylib.h"
#include "platform/error.h"
#include "platform/win/wide.h"

namespace fissora::platform {

Result<Dylib> dylib_open(const std::filesystem::path& file) {
  // The library's own dependencies are looked up in its folder and the system
  // folder only: never in the current folder, where anyone may have put a
  // DLL of a matching name. The folder search wants a full path.
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(file, ec);
  // No "missing DLL" dialog box: the failure comes back as an error.
  DWORD old_mode = 0;
  ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_mode);
  HMODULE h = ::LoadLibraryExW((ec ? file : full).c_str(), nullptr,
                               LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  const DWORD e = ::GetLastError();
  ::SetThreadErrorMode(old_mode, nullptr);
  if (!h) return make_error(os_error_text(static_cast<int>(e)));
  return Dylib{reinterpret_cast<void*>(h)};
}

Result<Dylib> dylib_open_system(const std::string& file_name) {
  if (file_name.empty() || file_name.find_first_of("/\\") != std::string::npos)
    return make_error("无法载入系统库 " + file_name + "（不是库的文件名）");
  DWORD old_mode = 0;
  ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_mode);
  HMODULE h = ::LoadLibraryExW(win::widen(file_name).c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  const DWORD e = ::GetLastError();
  ::SetThreadErrorMode(old_mode, nullptr);
  if (!h) return make_error("无法载入系统库 " + file_name + "（" + os_error_text(static_cast<int>(e)) + "）");
  return Dylib{reinterpret_cast<void*>(h)};
}

void* dylib_symbol(const Dylib& lib, const char* name) {
  if (!lib.handle) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(lib.handle), name));
}

std::string dylib_file_name(const std::string& base) { return base + ".dll"; }

}  // namespace fissora::platform
