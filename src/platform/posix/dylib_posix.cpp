#include <dlfcn.h>

#include "platform/dylib.h"

namespace fissora::platform {

Result<Dylib> dylib_open(const std::filesystem::path& file) {
  // RTLD_LOCAL keeps the library's symbols from leaking into later loads.
  void* h = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* why = ::dlerror();
    return make_error(why ? why : "dlopen failed");
  }
  return Dylib{h};
}

Result<Dylib> dylib_open_system(const std::string& file_name) {
  // A name without a slash is looked up as the loader looks up the program's
  // own libraries (its cache and the system folders), not in the current folder.
  if (file_name.empty() || file_name.find('/') != std::string::npos)
    return make_error("无法载入系统库 " + file_name + "（不是库的文件名）");
  void* h = ::dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* why = ::dlerror();
    return make_error("无法载入系统库 " + file_name + "（" + (why ? why : "dlopen failed") + "）");
  }
  return Dylib{h};
}

void* dylib_symbol(const Dylib& lib, const char* name) {
  if (!lib.handle) return nullptr;
  return ::dlsym(lib.handle, name);
}

std::string dylib_file_name(const std::string& base) { return "lib" + base + ".so"; }

}  // namespace fissora::platform
