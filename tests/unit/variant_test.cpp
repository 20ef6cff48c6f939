/*
 * Tests draw_variant, which turns FissionOptions and a frame's width and height into one set of
 * random choices (speed, rotation, shift margins, audio bitrate, watermark position) drawn from a
 * caller's Rng. Each test starts from all_random_off, turns on the step under test, and draws many
 * times from a fixed seed. It then checks that every value stays within bounds and that the ends
 * of the range are reached. Further tests show that a step that is off draws nothing from the
 * generator, and that thread_rng gives each thread its own generator.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "filter/variant.h"

using namespace fissora;

namespace {

// Every random step off: a draw must leave the generator untouched.
FissionOptions all_random_off() {
  FissionOptions o;
  o.speed = false;
  o.rotate = false;
  o.shift = false;
  o.audioBitrateRandom = false;
  o.wmRandomPos = false;
  return o;
}

// 2000 draws per case are enough for the extremes to land within 5% of each end and for each
// rotation sign to pass a third of the draws.
constexpr int kDraws = 2000;

}  // namespace

TEST(Variant, SpeedRangeOrderingAndLimits) {
  // The rows show speedMin held to 0.9..1.0 and speedMax held to 1.0..1.1. So 0.3..0.4 gives
  // 0.9..1.0, 3..4 gives 1.0..1.1, and the reversed 1.1..0.9 sets both ends to 1.0.
  struct Case {
    double min, max, lo, hi;
  } cases[] = {
      {0.95, 1.05, 0.95, 1.05},
      {1.1, 0.9, 1.0, 1.0},  // reversed: each end held to its own range, which meet at 1
      {1.0, 1.0, 1.0, 1.0},
      {0.3, 0.4, 0.9, 1.0},  // each end held to its member's range
      {3.0, 4.0, 1.0, 1.1},
      {0.1, 9.0, 0.9, 1.1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << " .. " << c.max);
    FissionOptions o = all_random_off();
    o.speed = true;
    o.speedMin = c.min;
    o.speedMax = c.max;
    // A fixed seed makes every draw repeat from run to run, so a bound failure can be reproduced.
    Rng rng(7);
    // Starts outside any possible speed, so the first draw always replaces both.
    double seen_lo = 10, seen_hi = -10;
    for (int i = 0; i < kDraws; ++i) {
      const double s = draw_variant(o, 1080, 1920, rng).speed;
      ASSERT_GE(s, c.lo);
      ASSERT_LE(s, c.hi);
      seen_lo = std::min(seen_lo, s);
      seen_hi = std::max(seen_hi, s);
    }
    // When the range closes to one point, every draw must equal it exactly.
    if (c.lo == c.hi) {
      EXPECT_EQ(seen_lo, c.lo);
      EXPECT_EQ(seen_hi, c.hi);
    } else {  // the draws spread over the whole range
      // Otherwise the smallest draw must fall in the bottom 5% and the largest in the top 5%. For
      // 0.95..1.05 that means a draw below 0.955 and one above 1.045.
      EXPECT_LT(seen_lo, c.lo + (c.hi - c.lo) * 0.05);
      EXPECT_GT(seen_hi, c.hi - (c.hi - c.lo) * 0.05);
    }
  }
}

TEST(Variant, RotationMagnitudeAndBothSigns) {
  // The rows show rotateMax held to 0.5..10, with the magnitude drawn from the smaller of 1 and
  // that held value, up to the held value. So 3 gives 1..3, 100 gives 1..10, and 0.2 is raised to
  // 0.5 and gives exactly 0.5.
  struct Case {
    double max, lo, hi;
  } cases[] = {{3, 1, 3}, {0.2, 0.5, 0.5}, {0.5, 0.5, 0.5}, {100, 1, 10}, {0.8, 0.8, 0.8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max);
    FissionOptions o = all_random_off();
    o.rotate = true;
    o.rotateMax = c.max;
    Rng rng(11);
    int negative = 0, positive = 0;
    for (int i = 0; i < kDraws; ++i) {
      const double r = draw_variant(o, 1080, 1920, rng).rotation;
      ASSERT_GE(std::fabs(r), c.lo);
      ASSERT_LE(std::fabs(r), c.hi);
      (r < 0 ? negative : positive)++;
    }
    // Each sign must take more than a third of the draws, more than 666 of 2000, so a generator
    // stuck on one side fails.
    EXPECT_GT(negative, kDraws / 3);
    EXPECT_GT(positive, kDraws / 3);
  }
}

// The margin on each side is the enlarged side minus the frame side. The rows fit a scale of 1 +
// px/1000, with px held to 2..60, before rounding to even: 1080 × 1.016 = 1097.28, giving 1098 and
// a margin of 18.
TEST(Variant, ShiftMarginsFollowTheEnlargedFrame) {
  struct Case {
    int32_t W, H, px;
    uint32_t mx, my;
  } cases[] = {
      {1080, 1920, 16, 18, 32},   // enlarged 1098 x 1952
      {1080, 1920, 200, 66, 116},  // held to 60: 1144.8 -> 1146; 2035.2 -> 2036
      {1080, 1920, 0, 2, 4},       // held to 2: 1082.16 -> 1082; 1923.84 -> 1924
      {1080, 1920, -20, 2, 4},
      {320, 180, 16, 6, 4},       // 325.12 -> 325 -> 326; 182.88 -> 183 -> 184
      {2, 2, 100, 0, 0},          // held to 60: 2.12 -> 2
  };
  EXPECT_EQ(shift_enlarged_side(1080, 16), 1098);
  EXPECT_EQ(shift_enlarged_side(1920, 16), 1952);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " px " << c.px);
    FissionOptions o = all_random_off();
    o.shift = true;
    o.shiftPx = c.px;
    Rng rng(3);
    // The largest margin seen must equal the expected one, which proves the top of the interval is
    // inclusive.
    uint32_t max_x = 0, max_y = 0;
    for (int i = 0; i < kDraws; ++i) {
      const auto v = draw_variant(o, c.W, c.H, rng);
      ASSERT_LE(v.shift_x, c.mx);
      ASSERT_LE(v.shift_y, c.my);
      max_x = std::max(max_x, v.shift_x);
      max_y = std::max(max_y, v.shift_y);
    }
    EXPECT_EQ(max_x, c.mx);  // the far end of the closed interval is reachable
    EXPECT_EQ(max_y, c.my);
  }
}

// Comparing whole sets requires that 500 draws reach every choice and that nothing outside the
// lists ever appears.
TEST(Variant, BitrateAndPositionChoices) {
  FissionOptions o = all_random_off();
  o.audioBitrateRandom = true;
  o.wmRandomPos = true;
  Rng rng(5);
  std::set<std::string> rates, positions;
  for (int i = 0; i < 500; ++i) {
    const auto v = draw_variant(o, 1080, 1920, rng);
    rates.insert(v.audio_bitrate);
    positions.insert(v.wm_position);
  }
  EXPECT_EQ(rates, (std::set<std::string>{"112k", "128k", "144k"}));
  EXPECT_EQ(positions, (std::set<std::string>{"tl", "tr", "bl", "br", "center"}));

  // Off: the option texts are taken over as given, even ones the page never offers.
  o = all_random_off();
  // With the random steps off, the texts are copied without checking, so "xyz" comes out as given.
  o.audioBitrate = "96k";
  o.wmPos = "xyz";
  const auto v = draw_variant(o, 1080, 1920, rng);
  EXPECT_EQ(v.audio_bitrate, "96k");
  EXPECT_EQ(v.wm_position, "xyz");
}

TEST(Variant, OptionsOffConsumeNoDrawsAndGiveNeutralValues) {
  const FissionOptions off = all_random_off();
  Rng rng(99);
  // Rng is copied and compared with ==, so any draw that advances its state shows up as a
  // difference.
  const Rng before = rng;
  const auto v = draw_variant(off, 1080, 1920, rng);
  EXPECT_TRUE(rng == before);
  EXPECT_EQ(v.speed, 1.0);
  EXPECT_EQ(v.rotation, 0.0);
  EXPECT_EQ(v.shift_x, 0u);
  EXPECT_EQ(v.shift_y, 0u);
  EXPECT_FALSE(v.wm_image.has_value());
  EXPECT_FALSE(v.wm_temporary);

  // Each random step alone does draw.
  for (int step = 0; step < 5; ++step) {
    SCOPED_TRACE(step);
    // Each of the five steps is turned on alone from the same seed 99, and each must move the
    // generator.
    FissionOptions o = off;
    if (step == 0) o.speed = true;
    if (step == 1) o.rotate = true;
    if (step == 2) o.shift = true;
    if (step == 3) o.audioBitrateRandom = true;
    if (step == 4) o.wmRandomPos = true;
    Rng r(99);
    (void)draw_variant(o, 1080, 1920, r);
    EXPECT_FALSE(r == before);
  }

  // A step that is off leaves later draws exactly as they would be alone.
  FissionOptions only_shift = off;
  only_shift.shift = true;
  FissionOptions shift_and_flags = only_shift;
  // hflip and trim are not random steps. Adding them must not change how many draws come before
  // the shift, so the same seed must give identical shifts over 50 variants.
  shift_and_flags.hflip = true;
  shift_and_flags.trim = true;
  Rng a(1234), b(1234);
  for (int i = 0; i < 50; ++i) {
    const auto va = draw_variant(only_shift, 1080, 1920, a);
    const auto vb = draw_variant(shift_and_flags, 1080, 1920, b);
    ASSERT_EQ(va.shift_x, vb.shift_x);
    ASSERT_EQ(va.shift_y, vb.shift_y);
  }
}

// thread_rng returns a reference to a generator per thread: the same address twice on this thread,
// another address on a new one.
TEST(Variant, ThreadRngIsOnePerThreadAndSeededDifferently) {
  Rng* main_rng = &thread_rng();
  EXPECT_EQ(main_rng, &thread_rng());
  Rng* other = nullptr;
  uint64_t other_first = 0;
  std::thread t([&] {
    other = &thread_rng();
    // Draws from a copy, so the first value can be read without advancing that thread's own
    // generator.
    Rng copy = *other;
    other_first = copy();
  });
  t.join();
  EXPECT_NE(other, main_rng);
  Rng copy = *main_rng;
  // Different first outputs show that the two threads' generators were seeded differently.
  EXPECT_NE(copy(), other_first);
}
