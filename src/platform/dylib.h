// Shared libraries loaded at run time (dlopen / LoadLibraryW). A library once
// opened stays loaded for the life of the process: nothing here unloads it.
#pragma once

#include <filesystem>
#include <string>

#include "text/result.h"

namespace fissora::platform {

// An opaque handle of a loaded library; never closed.
struct Dylib {
  void* handle = nullptr;
};

// Loads the library file by its full path. Error: the loader's own text.
Result<Dylib> dylib_open(const std::filesystem::path& file);
// A library the system provides, by its file name alone ("libcurl.so.4"),
// from where the system keeps its libraries, never the current folder. For
// what only some commands need: loaded at first use, the others start without
// mapping it. Error: "无法载入系统库 <file_name>（<the loader's text>）".
Result<Dylib> dylib_open_system(const std::string& file_name);
// The address of an exported symbol, or nullptr when it is not exported.
void* dylib_symbol(const Dylib& lib, const char* name);
// The same, or an error naming the symbol and `file_name`, the library's name
// as it was opened.
Result<void*> dylib_require(const Dylib& lib, const std::string& file_name, const char* name);
// dylib_require into one member of a table of calls, as the member's own
// function type.
template <class Fn>
Status dylib_bind(const Dylib& lib, const std::string& file_name, const char* name, Fn*& slot) {
  auto p = dylib_require(lib, file_name, name);
  if (!p) return make_error(p.error());
  slot = reinterpret_cast<Fn*>(p.value());
  return ok_status();
}
// The platform's file name of a library with the given base name
// ("libX.so" on POSIX, "X.dll" on Windows).
std::string dylib_file_name(const std::string& base);

}  // namespace fissora::platform
