// JSON text read with every member kept: objects hold repeated members in
// their textual order, so that a reader walking them can refuse the repeat
// (a plain ordered_json would silently keep one).
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "text/result.h"

namespace fissora {

// Error: the parser's message without its internal tag, or the nesting refusal
// of text/json_depth.h.
Result<nlohmann::ordered_json> parse_json_text(std::string_view text);

}  // namespace fissora
