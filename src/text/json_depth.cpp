/*
 * Measures nesting in one pass that tracks only string state and bracket depth, so nothing is
 * built; json_too_deep_message words the offset it returns.
 */
#include "text/json_depth.h"

namespace fissora::text {

std::optional<std::size_t> json_too_deep_at(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // A backslash skips the next character, so \" never ends a string.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        // Depth includes the bracket just opened: with limit 2, "[[[" returns offset 2.
        if (++depth > limit) return i;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return std::nullopt;
}

std::string json_too_deep_message(std::size_t offset, int limit) {
  return "JSON nested deeper than " + std::to_string(limit) + " levels at byte " + std::to_string(offset);
}

}  // namespace fissora::text
