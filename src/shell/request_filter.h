// Who may talk to the loopback server. Every request must name this server in
// its Host header (so a rebound DNS name cannot reach us), come from this
// server's own origin when it has an Origin, and carry the per-run token: in
// the X-Fissora-Token header, the `token` query parameter or the cookie set
// when the page is first opened with it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fissora::shell {

// What the filter reads from a request; absent headers are empty / nullopt.
struct RequestFacts {
  std::string host;
  std::optional<std::string> origin;
  std::string token_header;
  std::optional<std::string> token_param;
  std::string cookie_header;
};

// The facts of an HTTP server's request (cpp-httplib's Request).
template <class Request>
RequestFacts request_facts(const Request& req) {
  RequestFacts f;
  f.host = req.get_header_value("Host");
  if (req.has_header("Origin")) f.origin = req.get_header_value("Origin");
  f.token_header = req.get_header_value("X-Fissora-Token");
  if (req.has_param("token")) f.token_param = req.get_param_value("token");
  f.cookie_header = req.get_header_value("Cookie");
  return f;
}

// The server the request must be meant for.
struct ServerIdentity {
  int port = 0;
  std::string token;
};

// Nothing when the request may pass; else the answer's text for the 403
// ("forbidden: host", "forbidden: origin", "forbidden: token"), checked in
// that order. The token is compared in constant time.
std::optional<std::string_view> refuse_request(const RequestFacts& req, const ServerIdentity& server);

// A fresh per-run token: 256 random bits as 64 hex digits.
std::string random_token();

// The name of the cookie that carries the token for the server on `port`
// (per port, so two servers on one machine never read each other's).
std::string token_cookie_name(int port);

}  // namespace fissora::shell
