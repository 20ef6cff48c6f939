// Small text and number helpers shared by every subsystem: Unicode white-space
// trimming, UTF-8 repair, fixed-point number formatting, the "even size" rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fissora::text {

// True for the code points of Unicode's White_Space property (U+3000 included).
bool is_unicode_space(char32_t c);

// Removes White_Space characters at both ends. Invalid UTF-8 is left in place.
std::string trim(std::string_view s);

// Replaces every invalid UTF-8 sequence with U+FFFD (one per maximal bad subpart).
std::string repair_utf8(std::string_view s);
bool is_valid_utf8(std::string_view s);
// Appends one code point as UTF-8.
void append_utf8(std::string& out, char32_t c);

// WTF-8: UTF-8 that may also hold unpaired surrogates in their 3-byte form,
// so that any UTF-16 text (a Windows path) has an exact byte form.
std::string wtf8_from_utf16(std::u16string_view w);
// Invalid sequences become U+FFFD; with `exact`, nothing when there is one.
std::optional<std::u16string> utf16_from_wtf8(std::string_view s, bool exact);

// Valid UTF-8 sequences are kept, '%' and every byte that is not part of a
// valid sequence become %XX; percent_decode undoes it (and decodes any %XX).
std::string escape_non_utf8(std::string_view s);
std::string percent_decode(std::string_view s);

// Full-Unicode-ish lower case for the scripts that matter here: ASCII plus the
// Latin-1 and Latin Extended-A letters; other characters pass unchanged.
std::string to_lower(std::string_view s);
std::string ascii_lower(std::string_view s);

// x with exactly `decimals` digits after the point ("%.*f").
std::string fixed(double x, int decimals);

// Rounds to the nearest integer, halves away from zero, saturating to int32;
// NaN gives 0.
int32_t round_sat_i32(double x);

// The size rule for every frame size handed to FFmpeg: rounded, at least 2,
// raised to even when odd.
int32_t even_size(double x);

// Raises an odd integer by one (saturating) and lifts anything below 2 to 2.
int32_t even_up(int64_t x);

// x held to [lo, hi]; NaN gives lo.
double clamp(double x, double lo, double hi);
int64_t clamp_i(int64_t x, int64_t lo, int64_t hi);

// Strict signed decimal: optional sign, one or more digits, nothing else.
std::optional<int64_t> parse_i64(std::string_view s);
std::optional<int32_t> parse_i32(std::string_view s);
// A decimal floating-point number as a whole text ("12.5", "1e3"); no blanks.
std::optional<double> parse_double(std::string_view s);

std::vector<std::string> split(std::string_view s, char sep);
bool starts_with(std::string_view s, std::string_view prefix);

// Double to int64, cut toward zero and held to the int64 range; NaN gives 0.
int64_t trunc_sat_i64(double x);

}  // namespace fissora::text
