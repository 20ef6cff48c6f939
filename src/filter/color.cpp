#include "filter/color.h"

#include <cctype>

#include "text/text.h"

namespace fissora {

namespace {

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// A colour that starts with "0x" is passed on as FFmpeg colour syntax
// ("0xRRGGBB", "0xRRGGBBAA", "0xRRGGBB@0.5"). It lands inside a filter
// graph, so characters that end an option or a node (":", ",", ";", "[", "'",
// blanks ...) would let the text rewrite the graph; such a text counts as
// unreadable.
bool is_safe_hex_form(std::string_view s) {
  for (char c : s.substr(2)) {
    const bool ok = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '@' || c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string ffmpeg_color(std::string_view input) {
  const std::string t = text::trim(input);
  if (t.size() == 7 && t[0] == '#') {
    bool all_hex = true;
    for (size_t i = 1; i < t.size(); ++i) all_hex = all_hex && is_hex(t[i]);
    if (all_hex) {
      std::string out = "0x";
      for (size_t i = 1; i < t.size(); ++i)
        out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(t[i]))));
      return out;
    }
  }
  if (text::starts_with(t, "0x") && is_safe_hex_form(t)) return t;
  return "0x000000";
}

}  // namespace fissora
