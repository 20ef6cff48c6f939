/*
 * Loads libcurl at run time and binds each function named in FISSORA_CURL_CALLS into one
 * process-wide table, built on the first call.
 */
#include "net/curl_calls.h"

#include "platform/dylib.h"

namespace fissora::net {

// A build-time macro.
std::string curl_library_name() { return FISSORA_LIBCURL_FILE; }

Result<CurlCalls> load_curl_calls(const std::string& file_name) {
  auto lib = platform::dylib_open_system(file_name);
  if (!lib) return make_error(lib.error());
  CurlCalls calls;
// Expands once per name, binding symbol "curl_<name>". The first missing symbol ends loading with
// its error.
#define FISSORA_CURL_RESOLVE(name)                                                                  \
  if (auto bound = platform::dylib_bind(lib.value(), file_name, "curl_" #name, calls.name); !bound) \
    return make_error(bound.error());
  FISSORA_CURL_CALLS(FISSORA_CURL_RESOLVE)
#undef FISSORA_CURL_RESOLVE
  return calls;
}

const Result<CurlCalls>& curl_calls() {
  // Once, before any thread makes a handle: curl_global_init is not thread-safe.
  static const Result<CurlCalls> calls = [] {
    auto loaded = load_curl_calls(curl_library_name());
    // Runs only when every call was bound.
    if (loaded) loaded->global_init(CURL_GLOBAL_DEFAULT);
    return loaded;
  }();
  return calls;
}

}  // namespace fissora::net
