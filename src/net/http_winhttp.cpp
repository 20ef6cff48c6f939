// The one file that speaks to WinHTTP (the Windows build's HTTP client). It
// keeps the libcurl client's contract: redirects followed, certificates
// checked by the system, an error status is a failure with curl's wording,
// the whole transfer bounded by the timeout.
#include "platform/win/windows_lean.h"
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "net/http.h"
#include "platform/win/system_message.h"
#include "platform/win/wide.h"
#include "product/product.h"

namespace fissora::net {
namespace {

// Owns one WinHTTP handle and closes it on scope exit. It cannot be copied, so no handle is closed
// twice. Session, connect and request are declared in that order, so they close in reverse.
struct Handle {
  HINTERNET h = nullptr;
  Handle() = default;
  explicit Handle(HINTERNET x) : h(x) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h) ::WinHttpCloseHandle(h);
  }
};

// WinHTTP's own error numbers (12001 and up) are explained by winhttp.dll,
// not by the system message table.
std::string winhttp_error_text(DWORD code) {
  // Example result: "WinHTTP error (os error 12002)" when the DLL has no text for the code.
  std::string msg = platform::win::system_message(code, L"winhttp.dll");
  if (msg.empty()) msg = "WinHTTP error";
  return msg + " (os error " + std::to_string(code) + ")";
}

// GetLastError must be read right after the failing call, before anything else can reset it.
Error last_error() { return make_error(winhttp_error_text(::GetLastError())); }

using Sink = bool (*)(const char*, size_t, void*);

Status perform(const std::string& url, const GetOptions& opt, Sink sink, void* user) {
  const auto wurl = platform::win::widen_exact(url);
  // Text that cannot be widened gets curl's bad-URL wording.
  if (!wurl) return make_error("URL using bad/illegal format or missing URL");
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // Lengths of −1 make WinHttpCrackUrl point into *wurl instead of copying, so every part below
  // reads from wurl's buffer.
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
  if (!::WinHttpCrackUrl(wurl->c_str(), 0, 0, &parts)) return make_error("URL using bad/illegal format or missing URL");
  const bool https = parts.nScheme == INTERNET_SCHEME_HTTPS;
  // Any scheme but http or https, or http when https_only is set, is refused in curl's words.
  if (!https && (parts.nScheme != INTERNET_SCHEME_HTTP || opt.https_only))
    return make_error("Protocol \"" + platform::win::narrow({parts.lpszScheme, parts.dwSchemeLength}) +
                      "\" not supported or disabled in libcurl");
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  // The query (and anything after it) is kept as part of the request path.
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  // The overall limit is counted from here and checked between reads.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(opt.timeout_seconds);
  // The per-step limit is clamped to 1 s…24 h: 30 gives 30000 ms and 0 gives 1000 ms. The largest
  // value, 86 400 000, fits an int.
  const int ms = static_cast<int>(std::clamp<long>(opt.timeout_seconds, 1, 24L * 3600) * 1000);

  Handle session(::WinHttpOpen((L"fissora/" + platform::win::widen(product::kVersion)).c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session.h) return last_error();
  ::WinHttpSetTimeouts(session.h, ms, ms, ms, ms);
  Handle connect(::WinHttpConnect(session.h, host.c_str(), parts.nPort, 0));
  if (!connect.h) return last_error();
  Handle request(::WinHttpOpenRequest(connect.h, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES, https ? WINHTTP_FLAG_SECURE : 0));
  if (!request.h) return last_error();
  // Never from https down to http; an https-only transfer is checked again
  // at its final address below.
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
  ::WinHttpSetOption(request.h, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
  if (!::WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !::WinHttpReceiveResponse(request.h, nullptr)) {
    return last_error();
  }
  if (opt.https_only) {
    DWORD size = 0;
    ::WinHttpQueryOption(request.h, WINHTTP_OPTION_URL, nullptr, &size);
    // One extra wide character holds the terminator: 40 bytes give 21.
    std::wstring final_url(size / sizeof(wchar_t) + 1, L'\0');
    if (!::WinHttpQueryOption(request.h, WINHTTP_OPTION_URL, final_url.data(), &size) ||
        final_url.rfind(L"https://", 0) != 0) {
      return make_error("Protocol \"http\" not supported or disabled in libcurl");
    }
  }
  DWORD status = 0, status_size = sizeof status;
  if (!::WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX)) {
    return last_error();
  }
  // Redirects were already followed by WinHTTP, so this is the final status. It fails at 400 or
  // more, like curl.
  if (status >= 400) return make_error("The requested URL returned error: " + std::to_string(status));

  std::vector<char> buf(64 * 1024);
  for (;;) {
    // Checked before each read; one read is itself bounded by the receive timeout set above.
    if (std::chrono::steady_clock::now() > deadline) return make_error("Operation timed out");
    DWORD got = 0;
    if (!::WinHttpReadData(request.h, buf.data(), static_cast<DWORD>(buf.size()), &got)) return last_error();
    // Zero bytes read marks the end of the body.
    if (got == 0) return ok_status();
    if (!sink(buf.data(), got, user)) return make_error("Failed writing received data to disk/application");
  }
}

struct MemorySink {
  std::string* body;
  uint64_t max;
};

}  // namespace

Result<std::string> http_get(const std::string& url, const GetOptions& opt) {
  std::string body;
  MemorySink m{&body, opt.max_bytes};
  auto st = perform(
      url, opt,
      [](const char* d, size_t n, void* u) {
        auto* s = static_cast<MemorySink*>(u);
        // Same cap as the libcurl client: the rest of the piece is dropped, and reading continues.
        const uint64_t room = s->max - std::min<uint64_t>(s->max, s->body->size());
        s->body->append(d, static_cast<size_t>(std::min<uint64_t>(room, n)));
        return true;
      },
      &m);
  if (!st) return make_error(st.error());
  return body;
}

Status http_get_stream(const std::string& url, const BodySink& sink, const GetOptions& opt) {
  return perform(
      url, opt, [](const char* d, size_t n, void* u) { return (*static_cast<const BodySink*>(u))(d, n); },
      const_cast<BodySink*>(&sink));
}

}  // namespace fissora::net
