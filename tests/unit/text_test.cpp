#include <gtest/gtest.h>

#include "text/text.h"

using namespace fissora::text;

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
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
  EXPECT_EQ(repair_utf8("a\xFF" "b"), "a\uFFFDb");
  EXPECT_EQ(repair_utf8("\xE4\xB8"), "\uFFFD");           // truncated 3-byte sequence
  EXPECT_EQ(repair_utf8("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");  // surrogate
  EXPECT_EQ(repair_utf8("中文"), "中文");
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));
}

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
  EXPECT_EQ(fixed(-0.00001, 3), "0.000");
  EXPECT_EQ(parse_i64("+4000000"), 4000000);
  EXPECT_EQ(parse_i64("-12"), -12);
  EXPECT_FALSE(parse_i64("12a"));
  EXPECT_FALSE(parse_i64("-"));
  EXPECT_FALSE(parse_i64(""));
  EXPECT_FALSE(parse_i64("99999999999999999999"));
  EXPECT_EQ(parse_i64("-9223372036854775808"), INT64_MIN);
}
