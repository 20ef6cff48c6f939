// The one file that speaks to libcurl.
#include "net/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "product/product.h"

namespace fissora::net {
namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct MemorySink {
  std::string* body;
  uint64_t max;
};

size_t write_memory(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<MemorySink*>(user);
  const size_t bytes = size * n;
  const uint64_t room = sink->max - std::min<uint64_t>(sink->max, sink->body->size());
  sink->body->append(data, static_cast<size_t>(std::min<uint64_t>(room, bytes)));
  // Returning fewer bytes than given would abort the transfer with an error;
  // past the cap the rest is simply not kept.
  return bytes;
}

size_t write_sink(char* data, size_t size, size_t n, void* user) {
  const size_t bytes = size * n;
  return (*static_cast<const BodySink*>(user))(data, bytes) ? bytes : 0;
}

Status perform(const std::string& url, const GetOptions& opt, curl_write_callback cb, void* user) {
  global_init();
  CURL* curl = curl_easy_init();
  if (!curl) return make_error("curl_easy_init failed");
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  const char* protocols = opt.https_only ? "https" : "http,https";
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, opt.timeout_seconds);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  static const std::string user_agent = std::string("fissora/") + product::kVersion;
  curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, cb);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, user);
  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) return make_error(errbuf[0] ? std::string(errbuf) : curl_easy_strerror(rc));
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
  return perform(url, opt, write_sink, const_cast<BodySink*>(&sink));
}

}  // namespace fissora::net
