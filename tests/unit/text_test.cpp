/*
 * Checks the text helpers, each test feeding a table of inputs through one function and labelling
 * each row with SCOPED_TRACE: Unicode trimming, UTF-8 repair and validation, even frame sizes,
 * fixed-point formatting and strict integer parsing, terminal escaping, the JSON nesting scan, and
 * two round trips (WTF-8 with UTF-16, percent escaping with decoding). The round-trip tests
 * require each direction to give back exactly what the other took in, so a change to one side must
 * be matched on the other.
 */
#include <gtest/gtest.h>

#include "text/json_depth.h"
#include "text/terminal_text.h"
#include "text/text.h"

#include <optional>

using namespace fissora::text;

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
  // Only characters with the Unicode White_Space property are cut from the ends, so the
  // ideographic space U+3000 and the no-break space C2 A0 go. A lone invalid byte such as FF
  // stays, and a string of nothing but spaces becomes empty.
  struct Case { std::string in, out; } cases[] = {
      {"  a b  ", "a b"},
      {"\u3000路径\u3000", "路径"},
      {"\t\r\n x \xC2\xA0", "x"},
      {"\u200Bx", "\u200Bx"},  // zero-width space is not White_Space
      {"", ""},
      {"\u3000 \t", ""},
      {" \xFF ", "\xFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(trim(c.in), c.out);
  }
}

TEST(Text, RepairUtf8ReplacesEachBadSubpart) {
  EXPECT_EQ(repair_utf8("ok"), "ok");
  // The literal is split after \xFF so that 'b' is not read as a further hex digit of the escape.
  EXPECT_EQ(repair_utf8("a\xFF" "b"), "a\uFFFDb");
  // Two bytes of a cut sequence form one maximal subpart, so they become a single U+FFFD and not
  // two.
  EXPECT_EQ(repair_utf8("\xE4\xB8"), "\uFFFD");           // truncated 3-byte sequence
  // After the lead byte ED the next byte must lie in 80..9F, so A0 ends the subpart at one byte
  // and each of the three bytes is replaced on its own.
  EXPECT_EQ(repair_utf8("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");  // surrogate
  EXPECT_EQ(repair_utf8("中文"), "中文");
  // C0 AF is an overlong form, and validation refuses it even though its bit pattern looks like a
  // lead byte and a continuation byte.
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));
}

// Rounds half away from zero, then raises an odd result by one, with 2 as the floor and 2147483646
// as the cap: 0.5 rounds to 1 and is raised to 2, 3 becomes 4, -5 is held to 2, and 1e12 stops at
// the largest even int.
TEST(Text, EvenSizeRoundsHalvesAwayAndRaisesOdd) {
  struct Case { double in; int out; } cases[] = {
      {1057.5, 1058}, {1056.4, 1056}, {1.0, 2}, {-5, 2}, {0.5, 2}, {3, 4}, {1e12, 2147483646},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(even_size(c.in), c.out);
  }
}

TEST(Text, FixedAndStrictIntegers) {
  EXPECT_EQ(fixed(0.97, 6), "0.970000");
  EXPECT_EQ(fixed(-0.0261799, 6), "-0.026180");
  // -0.00001 rounds to zero at three places and the sign is dropped, giving "0.000" and never
  // "-0.000".
  EXPECT_EQ(fixed(-0.00001, 3), "0.000");
  EXPECT_EQ(parse_i64("+4000000"), 4000000);
  EXPECT_EQ(parse_i64("-12"), -12);
  // The whole text must be an optional sign followed by digits, so a trailing letter, a bare sign,
  // empty text or a value past 64 bits gives no value rather than a partial one.
  EXPECT_FALSE(parse_i64("12a"));
  EXPECT_FALSE(parse_i64("-"));
  EXPECT_FALSE(parse_i64(""));
  EXPECT_FALSE(parse_i64("99999999999999999999"));
  // The negative side reaches one further than the positive, so INT64_MIN itself must parse
  // without overflowing.
  EXPECT_EQ(parse_i64("-9223372036854775808"), INT64_MIN);
}

TEST(TerminalText, ControlCharactersAreShownEscaped) {
  struct Row {
    const char* name;
    std::string in, want;
  };
  const Row rows[] = {
      {"plain Chinese name", "素材/片段 01.mp4", "素材/片段 01.mp4"},
      {"window title and screen clear", "a\x1b]0;pwned\a\x1b[2Jb.mp4", "a\\e]0;pwned\\a\\e[2Jb.mp4"},
      {"line breaks and tabs", "x\ny\rz\tw", "x\\ny\\rz\\tw"},
      {"other C0 and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7F"},
      {"C1 control (CSI as U+009B)", "a\xc2\x9b" "2Jb", "a\\u{009B}2Jb"},
      {"right-to-left override", "evil\xe2\x80\xaemp4.exe", "evil\\u{202E}mp4.exe"},
      {"isolates", "\xe2\x81\xa6x\xe2\x81\xa9", "\\u{2066}x\\u{2069}"},
      {"ordinary punctuation of the same lead byte", "a\xe2\x80\x94" "b", "a\xe2\x80\x94" "b"},
      {"backslashes of Windows paths stay", "C:\\视频\\a.mp4", "C:\\视频\\a.mp4"},
      {"invalid UTF-8 passes", "\xff\xfe", "\xff\xfe"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(fissora::text::terminal_safe(r.in), r.want);
  }
}

TEST(JsonDepth, DeepestOpeningIsFound) {
  using fissora::text::json_too_deep_at;
  struct Row {
    const char* name;
    std::string in;
    int limit;
    std::optional<size_t> want;
  };
  // The result is the byte offset of the first opener that takes the depth past the limit. For
  // {"a":{"b":[{}]}} with limit 3, the openers sit at 0, 5, 10 and 11, so 11 is returned. In
  // "]]]][[" the closers hold the depth at 0, and the '[' at 5 is the second level.
  const Row rows[] = {
      {"flat", R"({"a":[1,2,{"b":3}]})", 3, std::nullopt},
      {"one past the limit", "[[[[]]]]", 3, 3},
      {"objects and arrays count alike", R"({"a":{"b":[{}]}})", 3, 11},
      {"brackets in strings do not count", R"(["[[[[[", "{{{{"])", 1, std::nullopt},
      {"escaped quote keeps the string open", R"(["\"[[[["])", 1, std::nullopt},
      {"closing brackets bring it back", "[][][][][]", 1, std::nullopt},
      {"unbalanced closers never go negative", "]]]][[", 1, 5},
      {"200,000 levels", std::string(200000, '['), 256, 256},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(json_too_deep_at(r.in, r.limit), r.want);
  }
}

// A surrogate pair becomes one 4-byte sequence, while an unpaired surrogate keeps its own 3-byte
// form, so any UTF-16 text, even one that is not valid Unicode, comes back unchanged.
TEST(Text, Wtf8CarriesEveryUtf16TextExactly) {
  struct Case {
    std::u16string utf16;
    std::string wtf8;
  } cases[] = {
      {u"", ""},
      {u"C:\\素材\\a.mp4", "C:\\素材\\a.mp4"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},                       // a pair is one 4-byte sequence
      {std::u16string{u'a', char16_t(0xD800), u'b'}, "a\xED\xA0\x80" "b"},   // unpaired high surrogate
      {std::u16string{char16_t(0xDC00)}, "\xED\xB0\x80"},        // unpaired low surrogate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wtf8);
    EXPECT_EQ(wtf8_from_utf16(c.utf16), c.wtf8);
    // With true the conversion must be exact and gives nullopt on bytes that are neither UTF-8 nor
    // a WTF-8 surrogate form. With false such bytes become U+FFFD, as the next lines show.
    EXPECT_EQ(utf16_from_wtf8(c.wtf8, true), c.utf16);
  }
  // Bytes that are neither: refused when exactness matters, U+FFFD otherwise.
  EXPECT_EQ(utf16_from_wtf8("a\xB2\xE2", true), std::nullopt);
  EXPECT_EQ(utf16_from_wtf8("a\xFF", false), std::u16string(u"a\uFFFD"));
}

// Valid UTF-8 is left as it is. Every byte outside a valid sequence, and every '%', becomes %XX,
// so percent_decode restores the raw bytes exactly and the escaped text is always valid UTF-8.
TEST(Text, PercentEscapesOnlyWhatIsNotText) {
  struct Case {
    std::string raw, escaped;
  } cases[] = {
      {"/home/u/视频 1", "/home/u/视频 1"},
      {"/home/\xB2\xE2/a.mp4", "/home/%B2%E2/a.mp4"},   // GBK for 测
      {"50%/x%2F", "50%25/x%252F"},                      // '%' itself, so the way back is exact
      {"\xE4\xB8", "%E4%B8"},                             // a cut sequence
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(escape_non_utf8(c.raw), c.escaped);
    EXPECT_EQ(percent_decode(c.escaped), c.raw);
    EXPECT_TRUE(is_valid_utf8(escape_non_utf8(c.raw)));
  }
  // A '%' not followed by two hex digits is kept as literal text, and decoding goes on after it,
  // as "%zz%41" giving "%zzA" shows.
  EXPECT_EQ(percent_decode("a%2"), "a%2");     // too short: kept
  EXPECT_EQ(percent_decode("%zz%41"), "%zzA");
}
