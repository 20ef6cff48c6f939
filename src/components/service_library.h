// The vendor service library: a shared library with two C exports, loaded at
// run time. zm_call takes a NUL-terminated UTF-8 request (JSON) and returns a
// NUL-terminated reply (JSON) that stays the library's until handed back to
// zm_free exactly once; NULL means no reply. The program uses it only to read
// the component package's address (and its checksum). ("zm": the maker's
// prefix, product/product.h.in.)
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "text/result.h"

namespace fissora {

using ZmCallFn = const char* (*)(const char* request);
using ZmFreeFn = void (*)(const char* reply);

// The library's file name on this platform ("libzenmo_member.so", "zenmo_member.dll").
std::string service_library_file_name();

// The program's folder and up to six above it, each also with its "bin",
// then the installed program's library folder (locate/program_layout.h):
// the first that holds the library file.
std::optional<std::filesystem::path> find_service_library(const std::optional<std::filesystem::path>& program_dir);

// A load outcome: the two functions, or the load error shown on every call.
struct ServiceLibrary {
  ZmCallFn call = nullptr;
  ZmFreeFn free = nullptr;
  std::string error;
};

// Loads the file (nothing found: the "未找到" error). Never unloads.
ServiceLibrary load_service_library(const std::optional<std::filesystem::path>& file);

// One request through a loaded library: the reply's `data` when `ok` is true.
// The request is written compactly with keys in ascending byte order.
Result<nlohmann::json> call_service_library(const ServiceLibrary& lib, const nlohmann::json& request);

// The same through the program's library, found and loaded once per process;
// a failed load is not retried.
Result<nlohmann::json> service_call(const nlohmann::json& request);

}  // namespace fissora
