// Per-copy diversity and the seeded per-copy generators: ranges, siblings
// that never share a framing or a pitch slot, reproducible draws, and the
// graph nodes of picture and sound.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "filter/fission_graph.h"
#include "filter/variant.h"
#include "job/events/events.h"

using namespace fissora;

namespace {

int corner_of(const DiversityDraw& d) { return (d.frame_x > 0.5 ? 1 : 0) | (d.frame_y > 0.5 ? 2 : 0); }

}  // namespace

TEST(CopyRng, SameSeedNameAndCopyGiveTheSameStreamOnEverySystem) {
  // Fixed-width mixing only: this value must not move between builds or
  // systems, or a seed printed on one machine would redo other copies on another.
  EXPECT_EQ(copy_rng(42, "a/b.mp4", 1)(), 13257832714694287583ull);
  EXPECT_EQ(copy_rng(42, "a\\b.mp4", 1)(), copy_rng(42, "a/b.mp4", 1)());

  std::set<uint64_t> firsts;
  for (uint64_t seed : {1ull, 2ull, 42ull})
    for (const char* name : {"a/b.mp4", "a/c.mp4", "b.mp4"})
      for (uint64_t copy : {0ull, 1ull, 2ull, 10ull}) firsts.insert(copy_rng(seed, name, copy)());
  EXPECT_EQ(firsts.size(), 3u * 3u * 4u) << "every seed, name and copy has a stream of its own";
}

TEST(CopyRng, AJobWithoutSeedGetsAShortFreshOne) {
  EXPECT_EQ(job_seed(77), 77u);
  std::set<uint64_t> seen;
  for (int i = 0; i < 50; ++i) {
    const uint64_t s = job_seed(0);
    EXPECT_GE(s, 1u);
    EXPECT_LE(s, 4294967295u);
    seen.insert(s);
  }
  EXPECT_GT(seen.size(), 45u);
}

TEST(Diversity, DrawsStayInTheirRangesAndNearTheirCorner) {
  for (uint64_t file = 0; file < 50; ++file) {
    Rng shared = copy_rng(file, "clip.mp4", 0);
    const DiversityPlan plan = draw_diversity_plan(shared);
    for (uint64_t i = 1; i <= 12; ++i) {
      Rng rng = copy_rng(file, "clip.mp4", i);
      const DiversityDraw d = draw_diversity(plan, i, rng);
      ASSERT_GE(d.zoom, kDiversityZoomMin);
      ASSERT_LE(d.zoom, kDiversityZoomMax);
      ASSERT_GE(std::abs(d.tilt), kDiversityTiltMin);
      ASSERT_LE(std::abs(d.tilt), kDiversityTiltMax);
      ASSERT_GE(d.temperature, kDiversityTempMin);
      ASSERT_LE(d.temperature, kDiversityTempMax);
      ASSERT_EQ(d.temperature % 100, 0);
      ASSERT_GE(d.gamma, kDiversityGammaMin);
      ASSERT_LE(d.gamma, kDiversityGammaMax);
      ASSERT_NE(std::find(kDiversityFrameRates.begin(), kDiversityFrameRates.end(), d.fps),
                kDiversityFrameRates.end());
      // Never centred: at most the jitter away from an edge on both axes.
      ASSERT_TRUE(d.frame_x <= kDiversityCornerJitter || d.frame_x >= 1 - kDiversityCornerJitter) << d.frame_x;
      ASSERT_TRUE(d.frame_y <= kDiversityCornerJitter || d.frame_y >= 1 - kDiversityCornerJitter) << d.frame_y;
    }
  }
}

TEST(Diversity, SiblingsNeverShareBothCornerAndMirror) {
  for (uint64_t seed = 1; seed <= 200; ++seed) {
    Rng shared = copy_rng(seed, "x.mp4", 0);
    const DiversityPlan plan = draw_diversity_plan(shared);
    std::set<std::pair<int, bool>> framings;
    std::set<int> first_four_corners;
    std::set<double> first_three_rates;
    for (uint64_t i = 1; i <= 8; ++i) {
      Rng rng = copy_rng(seed, "x.mp4", i);
      const DiversityDraw d = draw_diversity(plan, i, rng);
      ASSERT_TRUE(framings.insert({corner_of(d), d.mirror}).second) << "seed " << seed << " copy " << i;
      if (i <= 4) first_four_corners.insert(corner_of(d));
      if (i <= 3) first_three_rates.insert(d.fps);
    }
    EXPECT_EQ(first_four_corners.size(), 4u);
    EXPECT_EQ(first_three_rates.size(), 3u);
  }
}

TEST(Diversity, OffLeavesEveryOtherDrawAndTheGraphAsTheyWere) {
  FissionOptions o;
  o.speed = o.rotate = o.shift = true;
  Rng a(5), b(5);
  FissionOptions with = o;
  with.diversity = true;
  Rng shared(9);
  const DiversityPlan plan = draw_diversity_plan(shared);
  const CopyVariant plain = draw_variant(o, 1080, 1920, a);
  const CopyVariant more = draw_variant(with, 1080, 1920, b, plan, 2);
  EXPECT_EQ(plain.speed, more.speed);
  EXPECT_EQ(plain.rotation, more.rotation);
  EXPECT_EQ(plain.audio_bitrate, more.audio_bitrate);
  EXPECT_EQ(plain.wm_position, more.wm_position);
  EXPECT_EQ(plain.shift_x, more.shift_x);
  EXPECT_EQ(plain.shift_y, more.shift_y);
  EXPECT_FALSE(plain.diversity);
  ASSERT_TRUE(more.diversity);

  // A variant carrying draws does not change the graph while the option is off.
  FissionGraphInput in;
  in.W = 1080;
  in.H = 1920;
  EXPECT_EQ(build_fission_graph(o, in, more).graph, build_fission_graph(o, in, plain).graph);
  in.audio_out = true;
  in.sample_rate = 48000;
  o.audioPitch = true;
  EXPECT_EQ(build_fission_graph(o, in, more).graph, build_fission_graph(o, in, plain).graph);
  EXPECT_EQ(build_fission_graph(o, in, plain).graph.find("trim"), std::string::npos);
}

TEST(Diversity, GraphNodes) {
  FissionGraphInput in;
  in.W = 320;
  in.H = 180;
  CopyVariant v;
  DiversityDraw d;
  d.zoom = 8.0;          // 346 x 194: margins 26 x 14
  d.frame_x = 1.0;
  d.frame_y = 0.0;
  d.mirror = true;
  d.tilt = -1.0;
  d.temperature = 6800;
  d.gamma = 1.02;
  d.fps = 24;
  v.diversity = d;
  FissionOptions o;
  o.diversity = true;
  const std::string g = build_fission_graph(o, in, v).graph;
  EXPECT_EQ(g,
            "[0:v]scale=320:180[v1];"
            "[v1]scale=346:194,crop=320:180:26:0[v2];"
            "[v2]rotate=-0.017453:fillcolor=black,crop=318:174:1:3,scale=320:180[v3];"
            "[v3]hflip[v4];"
            "[v4]eq=gamma=1.0200,colortemperature=temperature=6800[v5];"
            "[v5]fps=24.000[v6];"
            "[v6]setsar=1,format=yuv420p[vout]");

  // The tilt adds to a drawn one; the mirror undoes the option's; the fixed
  // frame-rate option wins over the drawn rate.
  o.rotate = true;
  o.hflip = true;
  o.fps = true;
  o.fpsValue = 30;
  v.rotation = 2.0;
  const std::string g2 = build_fission_graph(o, in, v).graph;
  EXPECT_NE(g2.find("rotate=0.017453:"), std::string::npos) << g2;
  EXPECT_EQ(g2.find("hflip"), std::string::npos) << g2;
  EXPECT_NE(g2.find("fps=30.000"), std::string::npos) << g2;
  EXPECT_EQ(g2.find("fps=24.000"), std::string::npos) << g2;
}

TEST(Diversity, GeometryGraphKeepsFramingAndTimingOnly) {
  FissionOptions o;
  o.crop = o.speed = o.eq = o.noise = o.watermark = o.diversity = o.hue = o.grayscale = true;
  FissionGraphInput in;
  in.W = 320;
  in.H = 180;
  in.audio_out = true;
  CopyVariant v;
  v.speed = 1.04;
  v.wm_image = "/x/mark.png";
  v.wm_position = "center";
  DiversityDraw d;
  d.zoom = 7;
  d.frame_x = d.frame_y = 0;
  d.fps = 30;
  d.temperature = 7000;
  v.diversity = d;
  // Built at the size asked for: half the frame here, so every step is halved.
  const std::string g = build_geometry_graph(o, in, v, {160, 90});
  for (const char* kept : {"[0:v]scale=160:90", "crop=158:88", "scale=172:96,crop=160:90:0:0", "setpts=PTS/1.040000",
                           "fps=30.000", "[vout]"})
    EXPECT_NE(g.find(kept), std::string::npos) << kept << " in " << g;
  for (const char* dropped : {"eq=", "noise=", "[1:v]", "overlay", "colortemperature", "hue=", "[0:a]"})
    EXPECT_EQ(g.find(dropped), std::string::npos) << dropped << " in " << g;
}

TEST(Diversity, DescriptionNamesEveryDraw) {
  FissionOptions o;
  o.diversity = true;
  CopyVariant v;
  v.audio_bitrate = "128k";
  DiversityDraw d;
  d.zoom = 7.3;
  d.frame_x = 0.95;
  d.frame_y = 0.9;
  d.mirror = true;
  d.tilt = -0.8;
  d.temperature = 6800;
  d.gamma = 1.02;
  d.fps = 30;
  d.pitch = 5.8;
  d.tone = -3.24;
  d.shift_ms = 40;
  v.diversity = d;
  EXPECT_EQ(copy_description(o, v, 2, 3),
            "构图+7.3%右下 镜像 倾斜-0.8° 6800K γ1.02 30fps 音调+5.8% 低音+3.2dB 起点40ms 音频128k 第2/3份");
}

TEST(Diversity, SoundDrawsTakePitchSlotsLikeCorners) {
  for (uint64_t seed = 1; seed <= 200; ++seed) {
    Rng shared = copy_rng(seed, "x.mp4", 0);
    const DiversityPlan plan = draw_diversity_plan(shared);
    std::vector<DiversityDraw> d;
    for (uint64_t i = 1; i <= 8; ++i) {
      Rng rng = copy_rng(seed, "x.mp4", i);
      d.push_back(draw_diversity(plan, i, rng));
    }
    for (size_t k = 0; k < d.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " copy " << k + 1);
      const bool far = (k / 2) % 2 != 0;
      const double p = std::abs(d[k].pitch);
      EXPECT_GE(p, far ? kDiversityPitchFarMin : kDiversityPitchNearMin);
      EXPECT_LE(p, far ? kDiversityPitchFarMax : kDiversityPitchNearMax);
      EXPECT_GE(std::abs(d[k].tone), kDiversityToneMin);
      EXPECT_LE(std::abs(d[k].tone), kDiversityToneMax);
      EXPECT_GE(d[k].shift_ms, kDiversityShiftMinMs);
      EXPECT_LE(d[k].shift_ms, kDiversityShiftMaxMs);
      // Each copy goes the other way from the one before it.
      if (k % 2 == 1) EXPECT_LT(d[k].pitch * d[k - 1].pitch, 0);
    }
    // The first four take all four slots: two siblings share neither
    // direction nor band, so their pitches are at least the gap between the bands apart.
    std::set<std::pair<bool, bool>> slots;
    for (size_t k = 0; k < 4; ++k) slots.insert({d[k].pitch > 0, std::abs(d[k].pitch) > kDiversityPitchNearMax});
    EXPECT_EQ(slots.size(), 4u) << "seed " << seed;
    // Both tilts among the first two, and among copies 1 and 3.
    EXPECT_LT(d[0].tone * d[1].tone, 0);
    EXPECT_LT(d[0].tone * d[2].tone, 0);
  }
}

TEST(Diversity, SeedsGiveTheRecordedVariants) {
  // Seed 7, "clip.mp4": what `fissora plan` shows. The picture draws are the
  // ones drawn before the sound was added, so a seed printed by an earlier
  // version frames every copy as it did.
  struct Row {
    uint64_t copy;
    double zoom, tilt, fps;
    double pitch, tone;
    int32_t shift_ms;
  };
  const Row rows[] = {
      {1, 6.922645308740057, 1.4809695676580308, 25, 5.681067967163546, -1.4960878346206095, 40},
      {2, 8.934229933718903, -0.8900187413713077, 30, -6.043310526087353, 1.4184780720558836, 46},
      {3, 7.197495805751057, 1.142850228813782, 24, 13.376655439713952, 1.3520088822781784, 35},
      {4, 6.118109791150923, 1.4699311719823147, 25, -13.346013274501296, -1.6107679220379414, 34},
  };
  FissionOptions o;
  o.diversity = true;
  Rng shared = copy_rng(7, "clip.mp4", 0);
  const DiversityPlan plan = draw_diversity_plan(shared);
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "copy " << row.copy);
    Rng rng = copy_rng(7, "clip.mp4", row.copy);
    const CopyVariant v = draw_variant(o, 320, 180, rng, plan, row.copy);
    ASSERT_TRUE(v.diversity);
    EXPECT_DOUBLE_EQ(v.diversity->zoom, row.zoom);
    EXPECT_DOUBLE_EQ(v.diversity->tilt, row.tilt);
    EXPECT_EQ(v.diversity->fps, row.fps);
    EXPECT_DOUBLE_EQ(v.diversity->pitch, row.pitch);
    EXPECT_DOUBLE_EQ(v.diversity->tone, row.tone);
    EXPECT_EQ(v.diversity->shift_ms, row.shift_ms);
  }
}

TEST(Diversity, SoundGraph) {
  FissionGraphInput in;
  in.W = 320;
  in.H = 180;
  in.audio_out = true;
  in.sample_rate = 44100;
  CopyVariant v;
  DiversityDraw d;
  d.pitch = -5.8;
  d.tone = 3.0;
  d.shift_ms = 40;
  v.diversity = d;
  FissionOptions o;
  o.diversity = true;
  const FissionGraph g = build_fission_graph(o, in, v);
  // Picture and sound both start 40 ms later and are held 40 ms at the end.
  EXPECT_EQ(g.graph.rfind("[0:v]trim=start=0.040,setpts=PTS-STARTPTS,tpad=stop_mode=clone:stop_duration=0.040[v1];", 0),
            0u)
      << g.graph;
  EXPECT_NE(g.graph.find("[0:a]atrim=start=0.040,asetpts=PTS-STARTPTS,apad=pad_dur=0.040[a1];"
                         "[a1]asetrate=44100*0.942000,aresample=44100,atempo=1.061571[a2];"
                         "[a2]bass=g=-3.00,treble=g=3.00[a3];"
                         "[a3]anull[a4]"),
            std::string::npos)
      << g.graph;
  EXPECT_EQ(g.audio_selector, "[a4]");

  // With the pitch option, speed and trim: one resampling for both pitches,
  // the speed after it, the shift after the option's trim.
  o.audioPitch = true;
  o.pitch = 1.02;
  o.speed = o.trim = true;
  o.trimMs = 500;
  v.speed = 1.05;
  in.duration_us = 5'000'000;
  const std::string g2 = build_fission_graph(o, in, v).graph;
  EXPECT_NE(g2.find("[0:a]atrim=start=0.500:end=4.500,asetpts=PTS-STARTPTS[a1];"
                    "[a1]atrim=start=0.040,asetpts=PTS-STARTPTS,apad=pad_dur=0.040[a2];"
                    "[a2]asetrate=44100*0.960840,aresample=44100,atempo=1.040756[a3];"
                    "[a3]bass=g=-3.00,treble=g=3.00[a4];[a4]atempo=1.050000[a5]"),
            std::string::npos)
      << g2;
  EXPECT_NE(g2.find("[v1]trim=start=0.040,setpts=PTS-STARTPTS,tpad=stop_mode=clone:stop_duration=0.040[v2]"),
            std::string::npos)
      << g2;

  // Without sound the picture still moves with the shift, so the timing is the same either way.
  in.audio_out = false;
  const FissionGraph mute = build_fission_graph(o, in, v);
  EXPECT_FALSE(mute.audio_selector);
  EXPECT_NE(mute.graph.find("tpad=stop_mode=clone:stop_duration=0.040"), std::string::npos);
  EXPECT_EQ(mute.graph.find("[0:a]"), std::string::npos);
}
