// How deeply JSON text may nest before any parser sees it.
//
// The JSON library builds, copies and destroys values recursively, so a few
// hundred kilobytes of "[[[[..." from a page, a file or another program would
// run the stack out. Every place that parses JSON asks this first.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fissora::text {

// Far above anything this program writes or reads (its deepest documents
// nest four levels), far below what the stack can take.
inline constexpr int kMaxJsonDepth = 256;

// Where `text` first opens an array or object deeper than `limit`, as a byte
// offset; nothing when it stays within. Brackets inside strings do not count;
// the text need not be valid JSON (the parser judges that afterwards).
std::optional<std::size_t> json_too_deep_at(std::string_view text, int limit = kMaxJsonDepth);

// The message for a refusal at `offset`.
std::string json_too_deep_message(std::size_t offset, int limit = kMaxJsonDepth);

}  // namespace fissora::text
