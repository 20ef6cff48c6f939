// The libcurl functions the HTTP client calls, taken from the library when the
// first transfer starts rather than linked: libcurl brings some thirty
// libraries (TLS, Kerberos, LDAP, SSH...), and mapping them at every start
// cost the terminal commands that never download anything most of their own
// start-up time. Not on Windows, where the client is WinHTTP.
#pragma once

#include <curl/curl.h>

#include <string>

#include "text/result.h"

namespace fissora::net {

// Each X(name) is the function curl_<name>.
#define FISSORA_CURL_CALLS(X) \
  X(global_init)              \
  X(easy_init)                \
  X(easy_setopt)              \
  X(easy_perform)             \
  X(easy_cleanup)             \
  X(easy_strerror)

struct CurlCalls {
#define FISSORA_CURL_POINTER(name) decltype(&::curl_##name) name = nullptr;
  FISSORA_CURL_CALLS(FISSORA_CURL_POINTER)
#undef FISSORA_CURL_POINTER
};

// The file name of the libcurl the program was built against ("libcurl.so.4").
std::string curl_library_name();

// Loads the library `file_name` and takes every call from it. Error: the
// library that could not be loaded, or the call it lacks, by name.
Result<CurlCalls> load_curl_calls(const std::string& file_name);

// The program's one table, loaded (and curl_global_init run) at the first
// call; a library that failed stays failed for the life of the process.
const Result<CurlCalls>& curl_calls();

}  // namespace fissora::net
