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
// The address of an exported symbol, or nullptr when it is not exported.
void* dylib_symbol(const Dylib& lib, const char* name);
// The platform's file name of a library with the given base name
// ("libX.so" on POSIX, "X.dll" on Windows).
std::string dylib_file_name(const std::string& base);

}  // namespace fissora::platform
