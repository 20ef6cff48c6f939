#include <windows.h>

#include "platform/dylib.h"
#include "platform/error.h"

namespace fissora::platform {

Result<Dylib> dylib_open(const std::filesystem::path& file) {
  HMODULE h = ::LoadLibraryW(file.c_str());
  if (!h) return make_error(last_os_error_text());
  return Dylib{reinterpret_cast<void*>(h)};
}

void* dylib_symbol(const Dylib& lib, const char* name) {
  if (!lib.handle) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(lib.handle), name));
}

std::string dylib_file_name(const std::string& base) { return base + ".dll"; }

}  // namespace fissora::platform
