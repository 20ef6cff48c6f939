// How far the reader lets a number of the configuration go. A slider's
// member past its range is held to it (a settings file of an older version
// still loads); the counts and sizes that no one can mean past their range
// (copies, the seed, a custom frame size) are refused, before any
// conversion, so a negative count is never wrapped into a huge one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fissora {

enum class PastRange { Hold, Refuse };

struct MemberRange {
  double min, max;
  PastRange past;
};

// Copies per source: what the page's count field allows.
inline constexpr uint64_t kMinCopies = 1;
inline constexpr uint64_t kMaxCopies = 99;
// The largest whole number a seed keeps through the page's JSON (JavaScript's
// numbers are doubles); the job's own seeds are far below it.
inline constexpr uint64_t kMaxSeed = 9'007'199'254'740'991;

// The range of member `key` of `record` ("fission", "convert", "quality", or
// "kind" for the fission count), when it has one. Sliders and typed sizes
// take theirs from the page's controls (page_schema.h), so the page and the
// reader share one range.
std::optional<MemberRange> member_range(std::string_view record, std::string_view key);

// "1 … 99", "0.5 … 10": a range as messages write it.
std::string range_text(const MemberRange& r);
// A number as messages write it: whole numbers without a fraction.
std::string number_text(double x);

}  // namespace fissora
