// Text helpers. UTF-8 decoding follows the "maximal subpart" rule so that the
// number of U+FFFD characters matches what browsers and Rust produce.
#include "text/text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <type_traits>

namespace fissora::text {
namespace {

// Decodes one code point at s[i]; returns its length, or 0 when invalid
// (then `bad` is the length of the maximal invalid subpart, at least 1).
// With `surrogates`, the 3-byte forms of U+D800..U+DFFF are accepted too (WTF-8).
size_t decode(std::string_view s, size_t i, char32_t& cp, size_t& bad, bool surrogates = false) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  bad = 1;
  if (b0 < 0x80) { cp = b0; return 1; }
  size_t len;
  char32_t min;
  // Only the second byte's range depends on the lead: E0 needs A0 and up and F0 needs 90 and up
  // (no overlong forms), F4 stops at 8F (nothing past U+10FFFF), and ED stops at 9F so surrogates
  // are refused unless `surrogates` is set.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; cp = b0 & 0x1F; min = 0x80; }
  else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3; cp = b0 & 0x0F; min = 0x800;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED && !surrogates) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4; cp = b0 & 0x07; min = 0x10000;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // Bytes 80..C1 and F5..FF never start a sequence, so bad stays 1.
    return 0;
  }
  for (size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) return 0;
    const auto b = static_cast<unsigned char>(s[i + k]);
    const unsigned char l = (k == 1) ? lo : 0x80, h = (k == 1) ? hi : 0xBF;
    if (b < l || b > h) return 0;
    cp = (cp << 6) | (b & 0x3F);
    // bad grows with each accepted byte: E2 82 followed by 'A' stops with bad 2, so both bytes
    // become one invalid piece and 'A' is decoded next.
    bad = k + 1;
  }
  (void)min;
  return len;
}

// One step of a walk through UTF-8 text: a code point, or a maximal invalid
// subpart where the bytes are not UTF-8.
struct Piece {
  std::string_view bytes;
  size_t at;         // where `bytes` starts in the text walked
  bool valid;
  char32_t cp;       // the code point, when valid
};

// Calls visit(piece) for each piece of s in order. A visitor that returns
// bool stops the walk with false. Returns where the walk stopped (s.size()
// when it went through).
template <class Visit>
size_t walk_utf8(std::string_view s, Visit&& visit, bool surrogates = false) {
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp = 0;
    size_t bad;
    const size_t n = decode(s, i, cp, bad, surrogates);
    // An invalid piece spans `bad` bytes, at least 1, so every step advances and the walk always
    // ends.
    const Piece p{s.substr(i, n ? n : bad), i, n != 0, n ? cp : 0};
    if constexpr (std::is_same_v<std::invoke_result_t<Visit&, const Piece&>, bool>) {
      if (!visit(p)) return i;
    } else {
      visit(p);
    }
    i += p.bytes.size();
  }
  return i;
}

}  // namespace

// Length is chosen by magnitude alone, which is how a lone surrogate from wtf8_from_utf16 gets its
// 3-byte form; U+20AC gives E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string trim(std::string_view s) {
  const auto space = [](const Piece& p) { return p.valid && is_unicode_space(p.cp); };
  // The first walk stops at the first piece that is not a valid space, so an invalid byte ends the
  // leading trim just as ordinary text does.
  const std::string_view rest = s.substr(walk_utf8(s, space));
  size_t end = 0;
  // end marks the close of the last non-space piece; when only spaces remain it stays 0 and the
  // result is empty.
  walk_utf8(rest, [&](const Piece& p) {
    if (!space(p)) end = p.at + p.bytes.size();
  });
  return std::string(rest.substr(0, end));
}

std::string repair_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  walk_utf8(s, [&](const Piece& p) {
    // Each invalid piece, however many bytes it spans, becomes exactly one U+FFFD.
    if (p.valid) out.append(p.bytes);
    else out += "\xEF\xBF\xBD";
  });
  return out;
}

bool is_valid_utf8(std::string_view s) {
  // The walk stops at the first invalid piece, leaving its offset below s.size(); empty text
  // counts as valid.
  return walk_utf8(s, [](const Piece& p) { return p.valid; }) == s.size();
}

std::string wtf8_from_utf16(std::u16string_view w) {
  std::string out;
  out.reserve(w.size());
  for (size_t i = 0; i < w.size(); ++i) {
    char32_t c = w[i];
    // A high surrogate joins only a low one right after it: D83D DE00 gives 0x10000 + (0x3D << 10)
    // + 0x200 = U+1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (w[i + 1] - 0xDC00);
      ++i;
    }
    append_utf8(out, c);   // an unpaired surrogate gets its own 3-byte form
  }
  return out;
}

std::optional<std::u16string> utf16_from_wtf8(std::string_view s, bool exact) {
  std::u16string out;
  out.reserve(s.size());
  // Surrogates are accepted in this walk, so each 3-byte surrogate form comes back as the single
  // unit wtf8_from_utf16 wrote.
  const size_t stopped = walk_utf8(
      s,
      [&](const Piece& p) {
        if (!p.valid) {
          // Returning false stops the walk early, and the check after it turns that into nullopt.
          if (exact) return false;
          out += u'\uFFFD';
          return true;
        }
        if (p.cp >= 0x10000) {
          // Splits a code point above U+FFFF back into a high and a low surrogate, undoing the
          // join in wtf8_from_utf16.
          out += static_cast<char16_t>(0xD800 + ((p.cp - 0x10000) >> 10));
          out += static_cast<char16_t>(0xDC00 + ((p.cp - 0x10000) & 0x3FF));
        } else {
          out += static_cast<char16_t>(p.cp);
        }
        return true;
      },
      true);
  if (stopped < s.size()) return std::nullopt;
  return out;
}

std::string escape_non_utf8(std::string_view s) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  auto escape = [&](unsigned char b) {
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  };
  walk_utf8(s, [&](const Piece& p) {
    if (!p.valid) {
      // Each byte of an invalid piece is escaped on its own: FF becomes "%FF".
      for (const char b : p.bytes) escape(static_cast<unsigned char>(b));
    } else if (p.cp == '%') {
      // '%' itself is written as "%25" so percent_decode cannot mistake literal text for an
      // escape.
      escape('%');
    } else {
      out.append(p.bytes);
    }
  });
  return out;
}

std::string percent_decode(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Only '%' followed by two hex digits of either case is decoded; a lone or short '%' is copied
    // as it is. "%C3%A9" gives the bytes C3 A9.
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string to_lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  walk_utf8(s, [&](const Piece& p) {
    if (!p.valid) {
      out.append(p.bytes);
      return;
    }
    char32_t cp = p.cp;
    // Each range shifts by a fixed offset: +32 for ASCII, U+00C0..U+00DE except U+00D7, Greek,
    // Cyrillic and full-width capitals; +1 for even code points in U+0100..U+017F other than
    // U+0130 and U+0138.
    if (cp >= 'A' && cp <= 'Z') cp += 32;
    else if ((cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)) cp += 32;
    else if (cp >= 0x100 && cp <= 0x17F && cp % 2 == 0 && cp != 0x130 && cp != 0x138) cp += 1;
    else if (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2) cp += 32;   // Greek
    else if (cp >= 0x410 && cp <= 0x42F) cp += 32;                  // Cyrillic
    else if (cp >= 0xFF21 && cp <= 0xFF3A) cp += 32;                // full-width Latin
    append_utf8(out, cp);
  });
  return out;
}

std::string fixed(double x, int decimals) {
  // NaN prints as zero, e.g. "0.00" for two decimals.
  if (std::isnan(x)) x = 0;
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
  // A failed result, or one of 64 or more characters such as a very large x, comes back as "0".
  if (n < 0 || static_cast<size_t>(n) >= sizeof buf) return "0";
  std::string s(buf, static_cast<size_t>(n));
  // "-0.000" reads oddly inside a filter; write it without the sign.
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

int32_t round_sat_i32(double x) {
  if (std::isnan(x)) return 0;
  const double r = std::round(x);  // halves away from zero
  if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

int32_t even_up(int64_t x) {
  if (x < 2) return 2;
  // Capped at the largest even int32 first, so raising an odd value cannot overflow: INT32_MAX
  // gives 2147483646.
  if (x > std::numeric_limits<int32_t>::max() - 1) x = std::numeric_limits<int32_t>::max() - 1;
  if (x % 2 != 0) x += 1;
  return static_cast<int32_t>(x);
}

// E.g. 1078.6 rounds to 1079 and is raised to 1080; 0.4 rounds to 0 and is lifted to 2.
int32_t even_size(double x) { return even_up(round_sat_i32(x)); }

double clamp(double x, double lo, double hi) {
  // NaN fails both comparisons below, so it must be caught first.
  if (std::isnan(x)) return lo;
  if (x < lo) return lo;
  if (x > hi) return hi;
  return x;
}

int64_t clamp_i(int64_t x, int64_t lo, int64_t hi) { return x < lo ? lo : (x > hi ? hi : x); }

std::optional<int64_t> parse_i64(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  uint64_t mag = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<uint64_t>(c - '0');
    // Refuses before mag * 10 + d could exceed the uint64 range.
    if (mag > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::nullopt;
    mag = mag * 10 + d;
  }
  if (neg) {
    if (mag > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) return std::nullopt;
    // A magnitude of 2^63 is allowed only when negative and maps straight to INT64_MIN, since
    // negating it as int64 would overflow.
    return mag == static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1
               ? std::numeric_limits<int64_t>::min()
               : -static_cast<int64_t>(mag);
  }
  if (mag > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
  return static_cast<int64_t>(mag);
}

std::optional<int32_t> parse_i32(std::string_view s) {
  const auto v = parse_i64(s);
  if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(*v);
}

std::optional<double> parse_double(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::string_view t = s;
  // from_chars takes no leading '+', so one is dropped first.
  if (t[0] == '+') t.remove_prefix(1);
  double v = 0;
  const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole text must be consumed and in range: "1.5x" and "1e400" are both refused.
  if (ec != std::errc() || ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

// Always at least one part: empty text gives one empty string, and "a,,b," gives "a", "", "b", "".
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      parts.emplace_back(s.substr(start));
      return parts;
    }
    parts.emplace_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

int64_t trunc_sat_i64(double x) {
  if (std::isnan(x)) return 0;
  // 9223372036854775807.0 is 2^63 as a double, so >= catches every value the cast could not hold.
  if (x >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (x <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(x);
}

}  // namespace fissora::text
