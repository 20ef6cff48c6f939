// The one file that speaks to libcurl, through the calls taken from it at
// the first transfer (net/curl_calls.h).
#include "net/http.h"

#include <algorithm>
#include <string>

#include "net/curl_calls.h"
#include "product/product.h"

namespace fissora::net {
namespace {

// Passed to libcurl as the write data: where the body goes and the most bytes to keep.
struct MemorySink {
  std::string* body;
  uint64_t max;
};

size_t write_memory(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<MemorySink*>(user);
  const size_t bytes = size * n;
  // Free space, clamped at zero. With max 100, a body of 90 and a 30-byte piece, room is 10: 10
  // bytes are kept and 30 are reported.
  const uint64_t room = sink->max - std::min<uint64_t>(sink->max, sink->body->size());
  sink->body->append(data, static_cast<size_t>(std::min<uint64_t>(room, bytes)));
  // Returning fewer bytes than given would abort the transfer with an error;
  // past the cap the rest is simply not kept.
  return bytes;
}

size_t write_sink(char* data, size_t size, size_t n, void* user) {
  const size_t bytes = size * n;
  // Returning 0 makes libcurl stop with a write error.
  return (*static_cast<const BodySink*>(user))(data, bytes) ? bytes : 0;
}

Status perform(const std::string& url, const GetOptions& opt, curl_write_callback cb, void* user) {
  const auto& loaded = curl_calls();
  if (!loaded) return make_error(loaded.error());
  const CurlCalls& c = loaded.value();
  CURL* curl = c.easy_init();
  if (!curl) return make_error("curl_easy_init failed");
  // The buffer must stay alive until easy_cleanup; libcurl fills it on failure.
  char errbuf[CURL_ERROR_SIZE] = {0};
  c.easy_setopt(curl, CURLOPT_URL, url.c_str());
  c.easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  c.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  c.easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // The same list limits the first address and every redirect.
  const char* protocols = opt.https_only ? "https" : "http,https";
  c.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
  c.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  c.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  c.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  c.easy_setopt(curl, CURLOPT_TIMEOUT, opt.timeout_seconds);
  // No signals are used for timeouts, which matters when several threads transfer at once.
  c.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // An HTTP status of 400 or more becomes a transfer error.
  c.easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  // An empty string accepts every compression libcurl supports and decodes it.
  c.easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  static const std::string user_agent = std::string("fissora/") + product::kVersion;
  c.easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str());
  c.easy_setopt(curl, CURLOPT_WRITEFUNCTION, cb);
  c.easy_setopt(curl, CURLOPT_WRITEDATA, user);
  const CURLcode rc = c.easy_perform(curl);
  c.easy_cleanup(curl);
  // The buffer's detailed text is preferred; otherwise the generic text for the code is used.
  if (rc != CURLE_OK) return make_error(errbuf[0] ? std::string(errbuf) : c.easy_strerror(rc));
  return ok_status();
}

}  // namespace

Result<std::string> http_get(const std::string& url, const GetOptions& opt) {
  std::string body;
  MemorySink sink{&body, opt.max_bytes};
  auto st = perform(url, opt, write_memory, &sink);
  if (!st) return make_error(st.error());
  return body;
}

Status http_get_stream(const std::string& url, const BodySink& sink, const GetOptions& opt) {
  // The write data is a void*; write_sink casts it back to const.
  return perform(url, opt, write_sink, const_cast<BodySink*>(&sink));
}

}  // namespace fissora::net
