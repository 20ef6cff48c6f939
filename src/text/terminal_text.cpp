#include "text/terminal_text.h"

#include <cstdio>

namespace fissora::text {

namespace {

std::string hex(unsigned v, int digits) {
  char buf[16];
  // Zero-padded upper-case hex of at least `digits` digits: hex(0x7F, 2) is "7F".
  std::snprintf(buf, sizeof buf, "%0*X", digits, v);
  return buf;
}

// Length and value of the UTF-8 sequence at s[i] when it is one of the
// sequences we escape (C1 controls, bidi overrides and isolates); 0 otherwise.
int escaped_sequence_at(std::string_view s, size_t i, unsigned& cp) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  // C2 80 through C2 9F encode U+0080..U+009F, the C1 controls.
  if (b(i) == 0xC2 && i + 1 < s.size() && b(i + 1) >= 0x80 && b(i + 1) <= 0x9F) {
    cp = b(i + 1);
    return 2;
  }
  if (b(i) == 0xE2 && i + 2 < s.size()) {
    const unsigned v = 0x2000u | ((b(i + 1) & 0x3Fu) << 6) | (b(i + 2) & 0x3Fu);
    // The second byte must be 0x80..0x83, so only U+2000..U+20FF can match; E2 80 AE gives 0x202E.
    const bool cont = (b(i + 1) & 0xC0) == 0x80 && (b(i + 2) & 0xC0) == 0x80 && (b(i + 1) & 0x3C) == 0;
    if (cont && ((v >= 0x202A && v <= 0x202E) || (v >= 0x2066 && v <= 0x2069))) {
      cp = v;
      return 3;
    }
  }
  return 0;
}

}  // namespace

std::string terminal_safe(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) {
      switch (c) {
        case 0x1B: out += "\\e"; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += "\\x" + hex(c, 2); break;
      }
      continue;
    }
    unsigned cp = 0;
    if (int n = escaped_sequence_at(s, i, cp)) {
      out += "\\u{" + hex(cp, 4) + "}";
      // Skips the sequence's remaining bytes; the loop's ++i passes the last one.
      i += static_cast<size_t>(n) - 1;
      continue;
    }
    out.push_back(static_cast<char>(c));
  }
  return out;
}

}  // namespace fissora::text
