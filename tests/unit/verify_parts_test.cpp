// The pure parts of the distinctness check: reading FFmpeg's signature and
// SSIM reports, audio fingerprints and their distance, the summary's counts,
// and pairing outputs with sources by the job's naming.
#include <gtest/gtest.h>

#include "support/system.h"
#include "verify/audio_print.h"
#include "verify/match_log.h"
#include "verify/media_check.h"
#include "verify/pairing.h"
#include "verify/verify.h"

#include <cmath>
#include <random>

using namespace fissora;
namespace fs = std::filesystem;

// parse_signature_log maps each pair of input indexes to a kind and a frame count. A "matching of
// video A … B" line gives a Segment with its frame count, and a "whole video matching" line right
// after it upgrades that pair to Whole. A "no matching" line gives None. Other lines are ignored,
// and a \r\n ending is accepted, so this log yields the five pairs (0,1), (0,2), (1,2), (0,3) and
// (1,3).
TEST(SignatureLog, WholeSegmentAndNoneForEveryPair) {
  const std::string log =
      "Input #0, matroska,webm, from 'a.mkv':\n"
      "[Parsed_signature_3 @ 0x55de69315b00] matching of video 0 at 2.320000 and 1 at 2.320000, 150 frames matching\n"
      "[Parsed_signature_3 @ 0x55de69315b00] whole video matching\n"
      "[Parsed_signature_3 @ 0x55de69315b00] matching of video 0 at 0.000000 and 2 at 1.280000, 46 frames matching\n"
      "[Parsed_signature_3 @ 0x55de69315b00] no matching of video 1 and 2\r\n"
      "[Parsed_signature_3 @ 0x55de69315b00] matching of video 0 at 0.000000 and 3 at 0.000000, 9 frames matching\n"
      "[Parsed_signature_3 @ 0x55de69315b00] matching of video 1 at 0.000000 and 3 at 0.000000, 120 frames matching\n"
      "[Parsed_signature_3 @ 0x55de69315b00] whole video matching\n"
      "frame=  150 fps=0.0 q=-0.0 Lsize=N/A time=00:00:06.01\n";
  const auto v = parse_signature_log(log);
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(v.at({0, 1}).kind, MatchKind::Whole);
  EXPECT_EQ(v.at({0, 1}).frames, 150);
  EXPECT_EQ(v.at({0, 2}).kind, MatchKind::Segment);
  EXPECT_EQ(v.at({0, 2}).frames, 46);
  EXPECT_EQ(v.at({1, 2}).kind, MatchKind::None);
  // "whole video matching" belongs to the match line right before it only.
  EXPECT_EQ(v.at({0, 3}).kind, MatchKind::Segment);
  EXPECT_EQ(v.at({1, 3}).kind, MatchKind::Whole);
  EXPECT_TRUE(parse_signature_log("").empty());
  // A verdict line with no match line before it has no pair to attach to and is dropped.
  EXPECT_TRUE(parse_signature_log("whole video matching\n").empty()) << "a stray verdict names no pair";
  // match_text turns a result into the text the summary shows, and only a segment carries its
  // frame count.
  EXPECT_EQ(match_text(v.at({0, 2})), "片段 46 帧");
  EXPECT_EQ(match_text(v.at({0, 1})), "整段重复");
  EXPECT_EQ(match_text(v.at({1, 2})), "无匹配");
}

TEST(SsimLog, FiguresByInstanceName) {
  const std::string log =
      "[ssim@m1 @ 0x5639939fdb40] SSIM Y:0.141250 (0.661332) All:0.141250 (0.661332)\n"
      "[ssim@p1 @ 0x5639939fcd00] SSIM Y:0.741546 (5.876161) U:0.9 (1.0) V:0.9 (1.0) All:0.801546 (5.876161)\n"
      "[Parsed_ssim_0 @ 0x1] SSIM Y:0.5 (3.0) All:0.5 (3.0)\n";
  // Keyed by the instance name after "ssim@", with the All figure taken, not Y: p1 gives 0.801546
  // and not 0.741546. The Parsed_ssim_0 line has no such name, so only two entries remain.
  const auto f = parse_ssim_log(log);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_DOUBLE_EQ(f.at("m1"), 0.141250);
  EXPECT_DOUBLE_EQ(f.at("p1"), 0.801546);
}

// The long edge becomes 160 and the short edge keeps the shape, so 320x180 is scaled up to 160x90.
// A very thin 4000x100 frame keeps a short side of 32 rather than 4, and 0x0 gives 160x160.
TEST(Rendition, KeepsTheShapeWithinTheLongEdge) {
  struct Case {
    int w, h, rw, rh;
  } cases[] = {{1920, 1080, 160, 90}, {1080, 1920, 90, 160}, {320, 180, 160, 90}, {100, 100, 160, 160},
               {4000, 100, 160, 32}, {0, 0, 160, 160}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    const auto s = rendition_size(c.w, c.h);
    EXPECT_EQ(s.width, c.rw);
    EXPECT_EQ(s.height, c.rh);
  }
}

// Only a trailing "_N" is split off, where N is plain digits above 1 with no leading zero. So
// "clip_1", "clip_02", "clip_", "_2" and "clip_2x" stay whole as copy 1, and "a_b_3" loses only
// its last part.
TEST(Pairing, CopySuffixes) {
  struct Case {
    const char* stem;
    const char* base;
    uint64_t copy;
  } cases[] = {{"clip", "clip", 1},       {"clip_2", "clip", 2},  {"clip_10", "clip", 10}, {"clip_1", "clip_1", 1},
               {"clip_02", "clip_02", 1}, {"clip_", "clip_", 1},  {"_2", "_2", 1},         {"a_b_3", "a_b", 3},
               {"clip_2x", "clip_2x", 1}, {"视频_12", "视频", 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stem);
    const auto [base, copy] = split_copy_suffix(c.stem);
    EXPECT_EQ(base, c.base);
    EXPECT_EQ(copy, c.copy);
  }
}

// Outputs are matched to sources by their path relative to the mirrored folders. The extension may
// differ in container or in case, and the copy number comes from the suffix. A matching extension
// settles ties: clip_2.mp4 goes to clip.mp4 as copy 2, and clip_2.mov to the source clip_2.mov as
// copy 1. The hidden partial work file is neither grouped nor listed as unpaired.
TEST(Pairing, MirroredTreeCopyNumbersAndAmbiguousNames) {
  const fs::path src = "/in", dst = "/out";
  const std::vector<fs::path> sources = {"/in/a/clip.mp4", "/in/a/clip_2.mov", "/in/b/clip.mp4", "/in/talk.MOV",
                                         "/in/lonely.mp4"};
  const std::vector<fs::path> outputs = {
      "/out/a/clip.mp4",   "/out/a/clip_2.mp4", "/out/a/clip_3.mp4",  "/out/a/clip_10.mp4",
      "/out/a/clip_2.mov",                                            // copy 1 of the source clip_2.mov
      "/out/b/clip.mkv",   "/out/b/clip_2.mkv",                       // container changed
      "/out/talk.mov",                                                // a conversion output
      "/out/a/.clip_4.fissora-partial.mp4",                           // a running job's work file
      "/out/c/clip.mp4",   "/out/stray.mp4"};
  const Pairing p = pair_outputs(src, sources, dst, outputs);
  // lonely.mp4 has no outputs, so it forms no group, which leaves four.
  ASSERT_EQ(p.groups.size(), 4u);

  auto names = [](const SourceGroup& g) {
    std::vector<std::pair<std::string, uint64_t>> out;
    for (const auto& o : g.outputs) out.push_back({o.name, o.copy});
    return out;
  };
  using V = std::vector<std::pair<std::string, uint64_t>>;
  // Names as the system shows them.
  auto shown = [](V v) {
    // The expected names are written with '/' and turned into the system's separators, so the same
    // data holds on Windows.
    for (auto& [name, copy] : v) name = test::native_seps(name);
    return v;
  };
  using test::native_seps;
  EXPECT_EQ(p.groups[0].rel_name, native_seps("a/clip.mp4"));
  EXPECT_EQ(names(p.groups[0]), shown(V{{"a/clip.mp4", 1}, {"a/clip_2.mp4", 2}, {"a/clip_3.mp4", 3}, {"a/clip_10.mp4", 10}}));
  EXPECT_EQ(p.groups[1].rel_name, native_seps("a/clip_2.mov"));
  EXPECT_EQ(names(p.groups[1]), shown(V{{"a/clip_2.mov", 1}}));
  EXPECT_EQ(p.groups[2].rel_name, native_seps("b/clip.mp4"));
  EXPECT_EQ(names(p.groups[2]), shown(V{{"b/clip.mkv", 1}, {"b/clip_2.mkv", 2}}));
  EXPECT_EQ(p.groups[3].rel_name, native_seps("talk.MOV"));
  EXPECT_EQ(names(p.groups[3]), shown(V{{"talk.mov", 1}}));
  // c/clip.mp4 has no source folder c and stray.mp4 has no source stem, so both are unpaired, in
  // output order.
  EXPECT_EQ(p.unpaired, (std::vector<std::string>{native_seps("c/clip.mp4"), "stray.mp4"}));
}

TEST(Pairing, ExactNameBeatsASuffixWhenTheExtensionsTie) {
  // Sources clip.mp4 and clip_2.mp4 both claim the output clip_2.mp4: the job
  // wrote it for clip_2 (copy 1), refusing clip's second copy of the same name.
  const Pairing p = pair_outputs("/in", {"/in/clip.mp4", "/in/clip_2.mp4"}, "/out", {"/out/clip_2.mp4"});
  ASSERT_EQ(p.groups.size(), 1u);
  // With equal extensions, the source whose name matches exactly claims the output, as copy 1.
  EXPECT_EQ(p.groups[0].rel_name, "clip_2.mp4");
  EXPECT_EQ(p.groups[0].outputs[0].copy, 1u);
}

TEST(AudioPrint, RawItemsAndPeakVolume) {
  const std::string raw("\x77\xf9\x6d\x25\x01\x00\x00\x80\xff", 9);
  EXPECT_EQ(parse_raw_print(raw), (std::vector<uint32_t>{0x256df977u, 0x80000001u})) << "little-endian, partial word dropped";
  EXPECT_TRUE(parse_raw_print("").empty());

  // Only the max_volume figure is read; a mean_volume line before it is skipped.
  EXPECT_EQ(parse_max_volume("[Parsed_volumedetect_0 @ 0x1] mean_volume: -20.1 dB\n"
                             "[Parsed_volumedetect_0 @ 0x1] max_volume: -3.7 dB\n"),
            -3.7);
  // "-inf" is read as negative infinity, which is what a silent track reports.
  const auto inf = parse_max_volume("[Parsed_volumedetect_0 @ 0x1] max_volume: -inf dB\n");
  ASSERT_TRUE(inf);
  EXPECT_TRUE(std::isinf(*inf) && *inf < 0);
  EXPECT_EQ(parse_max_volume("max_volume: 0.0 dB"), 0.0);
  // A line without max_volume, or one with the key but no number, gives no value.
  EXPECT_FALSE(parse_max_volume("mean_volume: -20.1 dB"));
  EXPECT_FALSE(parse_max_volume("max_volume: dB"));
}

// print_distance slides one print over the other within an offset limit and returns the smallest
// fraction of differing bits among the overlapping items. With 2 of 32 bits flipped in every item,
// the best offset, 5, gives 2/32 = 0.0625.
TEST(AudioPrint, DistanceLinesPrintsUpOverOffsets) {
  std::mt19937 gen(7);
  std::vector<uint32_t> a(100);
  for (auto& x : a) x = gen();
  // The same print starting 5 items later, with 2 bits in every item flipped.
  std::vector<uint32_t> b(a.begin() + 5, a.end());
  // 0x00010001 flips exactly two bits in each item.
  for (auto& x : b) x ^= 0x00010001u;
  const auto near = print_distance(a, b);
  ASSERT_TRUE(near);
  EXPECT_NEAR(*near, 2.0 / 32.0, 1e-9);
  EXPECT_NEAR(*print_distance(b, a), 2.0 / 32.0, 1e-9) << "either way round";
  // Beyond the offsets searched it no longer lines up: unrelated bits, about half differ.
  const std::vector<uint32_t> late(a.begin() + 20, a.end());
  // b starts 20 items in, so a search limited to 12 finds no alignment and about half the bits
  // differ. A search reaching 20 finds the exact match.
  EXPECT_GT(*print_distance(a, late, 12), 0.4);
  EXPECT_NEAR(*print_distance(a, late, 20), 0.0, 1e-9);

  std::vector<uint32_t> other(100);
  for (auto& x : other) x = gen();
  EXPECT_GT(*print_distance(a, other), 0.4);
  EXPECT_EQ(print_distance(a, a), 0.0);
  // At least half of the shorter print must overlap: one item in common is no alignment.
  EXPECT_EQ(print_distance({1, 2, 3, 4}, {3, 4, 9, 9}, 3), 0.0);
  // Offset 2 overlaps two of four items, which is half, so it counts and gives 0. Offset 3
  // overlaps only one, so it is not allowed and the distance stays above 0.
  EXPECT_GT(*print_distance({1, 2, 3, 4}, {4, 0, 0, 0}, 3), 0.0);
  // An empty print has nothing to compare, so the result is no value rather than a distance.
  EXPECT_FALSE(print_distance({}, a));
  EXPECT_FALSE(print_distance(a, {}));
}

// copy() numbers the siblings from 1 upward and skips the copy's own number. Copy 1 gets siblings
// 2 and 3, and copy 3 gets siblings 1 and 2.
TEST(VerifySummary, SoundCountsAndTheVerdict) {
  auto copy = [](uint64_t n, std::optional<double> to_source, std::vector<std::optional<double>> sibs) {
    CopyCheck c;
    c.copy = n;
    c.name = "c" + std::to_string(n);
    c.sound.kind = c.sound.source_kind = SoundKind::Sound;
    c.sound.to_source = to_source;
    uint64_t other = 1;
    for (const auto& s : sibs) {
      if (other == n) ++other;
      SiblingCheck sib;
      sib.copy = other++;
      sib.sound = s;
      c.siblings.push_back(sib);
    }
    return c;
  };
  VerifyReport r;
  SourceCheck src;
  // Each sibling pair shows up in both copies with the same figure: (1,2) 0.28, (1,3) 0.12, (2,3)
  // 0.30.
  src.copies.push_back(copy(1, 0.31, {0.28, 0.12}));
  src.copies.push_back(copy(2, 0.27, {0.28, 0.30}));
  src.copies.push_back(copy(3, 0.05, {0.12, 0.30}));   // a re-encode of the source's sound, and copy 1's
  r.sources.push_back(src);
  const auto s = summarize(r);
  // Only copy 3's 0.05 counts as the same sound as its source, and 0.27 does not, so the cutoff
  // lies between these figures.
  EXPECT_EQ(s.same_sound_to_source, 1u);
  EXPECT_EQ(s.sound_compared, 3u);
  // Three unordered sibling pairs are each counted once. Of them, only (1,3) at 0.12 counts as the
  // same sound.
  EXPECT_EQ(s.sound_sibling_pairs, 3u);
  EXPECT_EQ(s.same_sound_sibling_pairs, 1u);
  EXPECT_EQ(s.same_sound_copies, 2u) << "copy 1 through its sibling, copy 3 through both";
  EXPECT_DOUBLE_EQ(*s.sound_min, 0.05);
  EXPECT_EQ(s.whole_copies, 0u);
  EXPECT_TRUE(any_match(s)) << "the same sound fails the check as a whole picture match does";
  // The line lists the distance to the source, then each sibling in copy order, and adds the
  // same-source note because the pair with copy 3 counts as the same sound.
  EXPECT_EQ(sound_line(r.sources[0].copies[0]), "声音 与素材 0.31 · 与第 2 份 0.28 · 与第 3 份 0.12（同源音频）");

  // Removes copy 3 and, from each remaining copy, its last sibling, the one for copy 3. Only
  // 0.27..0.31 figures remain, so nothing matches.
  r.sources[0].copies.pop_back();
  for (auto& c : r.sources[0].copies) c.siblings.pop_back();
  EXPECT_FALSE(any_match(summarize(r)));
  EXPECT_EQ(sound_line(r.sources[0].copies[1]), "声音 与素材 0.27 · 与第 1 份 0.28");

  // Sound that cannot be compared says why, and is no match.
  CopyCheck none;
  // A default CopyCheck is enough here, since sound_line reads only the sound fields.
  none.sound.kind = SoundKind::NoTrack;
  EXPECT_EQ(sound_line(none), "声音: 无音轨");
  none.sound.kind = SoundKind::Sound;
  none.sound.source_kind = SoundKind::Silent;
  EXPECT_EQ(sound_line(none), "声音: 素材静音");
  EXPECT_FALSE(none.same_sound());
  // An error text wins over the silent-source state that is still set, so the line gives the
  // reason the comparison failed.
  none.sound.error = "声音指纹失败（ffmpeg 退出码 1）";
  EXPECT_EQ(sound_line(none), "声音无法比对: 声音指纹失败（ffmpeg 退出码 1）");
}
