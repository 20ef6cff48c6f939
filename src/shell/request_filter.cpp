/*
 * Decides whether a loopback request may pass, and makes the per-run token and its cookie name
 * that the servers put into ServerIdentity and Set-Cookie. refuse_request checks Host, then
 * Origin, then the token. The token comes from the header, else the query parameter, else the
 * cookie named for the port, and same_secret compares it.
 */
#include "shell/request_filter.h"

#include <cstdint>
#include <random>

namespace fissora::shell {

namespace {

// Equal lengths OR together the XOR of every byte, so the time taken does not depend on where the
// first difference lies.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Splits on ';', trims leading spaces and returns the value of the first part that is the name
// followed by '='. For "a=1; fissora_token_8080=ab" it gives "ab". The '=' check keeps
// fissora_token_80 from matching fissora_token_8080=ab.
std::string cookie_value(std::string_view header, std::string_view name) {
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find(';', pos);
    if (end == std::string_view::npos) end = header.size();
    std::string_view part = header.substr(pos, end - pos);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (part.size() > name.size() && part.substr(0, name.size()) == name && part[name.size()] == '=')
      return std::string(part.substr(name.size() + 1));
    pos = end + 1;
  }
  return {};
}

}  // namespace

std::string random_token() {
  std::random_device rd;
  std::string hex;
  static const char* digits = "0123456789abcdef";
  // Each 32-bit draw gives 8 hex digits, lowest nibble first (0x1234abcd gives "dcba4321"), so 8
  // draws make 64 digits.
  for (int i = 0; i < 8; ++i) {  // 8 × 32 bits
    uint32_t v = rd();
    for (int k = 0; k < 8; ++k) {
      hex.push_back(digits[v & 0xf]);
      v >>= 4;
    }
  }
  return hex;
}

std::string token_cookie_name(int port) { return "fissora_token_" + std::to_string(port); }

std::optional<std::string_view> refuse_request(const RequestFacts& req, const ServerIdentity& server) {
  const std::string authority = "127.0.0.1:" + std::to_string(server.port);
  const std::string alt_authority = "localhost:" + std::to_string(server.port);
  if (req.host != authority && req.host != alt_authority) return "forbidden: host";
  if (req.origin && *req.origin != "http://" + authority && *req.origin != "http://" + alt_authority)
    return "forbidden: origin";
  std::string presented = req.token_header;
  // The header wins over the parameter, and the parameter over the cookie. An empty header falls
  // through to the next source.
  if (presented.empty() && req.token_param) presented = *req.token_param;
  if (presented.empty()) presented = cookie_value(req.cookie_header, token_cookie_name(server.port));
  if (!same_secret(presented, server.token)) return "forbidden: token";
  return std::nullopt;
}

}  // namespace fissora::shell
