// How far the reader lets a number of the configuration go: the range of the
// member's record (option_record.h) and what happens past it. A slider's
// member past its range is held to it (a settings file of an older version
// still loads); the counts and sizes that no one can mean past their range
// (copies, the seed, a custom frame size) are refused, before any
// conversion, so a negative count is never wrapped into a huge one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "options/option_record.h"

namespace fissora {

struct MemberRange {
  double min, max;
  PastRange past;
};

// The range of member `key` of `record` ("fission", "convert", "quality", or
// "kind" for the fission count), when its record has one.
std::optional<MemberRange> member_range(std::string_view record, std::string_view key);

// "1 … 99", "0.5 … 10": a range as messages write it.
std::string range_text(const MemberRange& r);
// A number as messages write it: whole numbers without a fraction.
std::string number_text(double x);

}  // namespace fissora
