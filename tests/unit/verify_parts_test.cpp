// The pure parts of the distinctness check: reading FFmpeg's signature and
// SSIM reports, and pairing outputs with sources by the job's naming.
#include <gtest/gtest.h>

#include "support/system.h"
#include "verify/match_log.h"
#include "verify/media_check.h"
#include "verify/pairing.h"

using namespace fissora;
namespace fs = std::filesystem;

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
  EXPECT_TRUE(parse_signature_log("whole video matching\n").empty()) << "a stray verdict names no pair";
  EXPECT_EQ(match_text(v.at({0, 2})), "片段 46 帧");
  EXPECT_EQ(match_text(v.at({0, 1})), "整段重复");
  EXPECT_EQ(match_text(v.at({1, 2})), "无匹配");
}

TEST(SsimLog, FiguresByInstanceName) {
  const std::string log =
      "[ssim@m1 @ 0x5639939fdb40] SSIM Y:0.141250 (0.661332) All:0.141250 (0.661332)\n"
      "[ssim@p1 @ 0x5639939fcd00] SSIM Y:0.741546 (5.876161) U:0.9 (1.0) V:0.9 (1.0) All:0.801546 (5.876161)\n"
      "[Parsed_ssim_0 @ 0x1] SSIM Y:0.5 (3.0) All:0.5 (3.0)\n";
  const auto f = parse_ssim_log(log);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_DOUBLE_EQ(f.at("m1"), 0.141250);
  EXPECT_DOUBLE_EQ(f.at("p1"), 0.801546);
}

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
  ASSERT_EQ(p.groups.size(), 4u);

  auto names = [](const SourceGroup& g) {
    std::vector<std::pair<std::string, uint64_t>> out;
    for (const auto& o : g.outputs) out.push_back({o.name, o.copy});
    return out;
  };
  using V = std::vector<std::pair<std::string, uint64_t>>;
  // Names as the system shows them.
  auto shown = [](V v) {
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
  EXPECT_EQ(p.unpaired, (std::vector<std::string>{native_seps("c/clip.mp4"), "stray.mp4"}));
}

TEST(Pairing, ExactNameBeatsASuffixWhenTheExtensionsTie) {
  // Sources clip.mp4 and clip_2.mp4 both claim the output clip_2.mp4: the job
  // wrote it for clip_2 (copy 1), refusing clip's second copy of the same name.
  const Pairing p = pair_outputs("/in", {"/in/clip.mp4", "/in/clip_2.mp4"}, "/out", {"/out/clip_2.mp4"});
  ASSERT_EQ(p.groups.size(), 1u);
  EXPECT_EQ(p.groups[0].rel_name, "clip_2.mp4");
  EXPECT_EQ(p.groups[0].outputs[0].copy, 1u);
}
