// HTTP GET (libcurl; WinHTTP on Windows): into memory with a size cap, or
// handed piece by piece to a sink. Redirects are followed, certificates checked, an error status is a failure.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "text/result.h"

namespace fissora::net {

struct GetOptions {
  long timeout_seconds = 30;
  uint64_t max_bytes = UINT64_MAX;   // bytes beyond are not read (memory form)
  bool https_only = false;           // refuse http, also on redirects
};

// The body, at most max_bytes of it. Error: the client's error text.
Result<std::string> http_get(const std::string& url, const GetOptions& opt = {});

// Hands the body to `sink` piece by piece as it arrives. A sink that returns
// false stops the transfer and the call fails with the client's write-error
// text (the sink knows the real reason). Error: the client's error text.
using BodySink = std::function<bool(const char* data, size_t size)>;
Status http_get_stream(const std::string& url, const BodySink& sink, const GetOptions& opt = {});

}  // namespace fissora::net
