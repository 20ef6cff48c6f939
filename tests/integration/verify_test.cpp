// Are copies distinct? The signature verdicts, the time-aligned quality, the
// pairing of a real output tree, `fissora verify`, the check after each copy
// in a job, and seeds that redo the same plan — all with the real ffmpeg on
// small generated footage of several kinds.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <regex>
#include <sstream>

#include "job/preview/verify_folders.h"
#include "locate/tool_locator.h"
#include "support/clips.h"
#include "support/fissora_cli.h"
#include "support/temp_dir.h"
#include "unit/scoped_env.h"
#include "verify/audio_print.h"
#include "verify/media_check.h"
#include "verify/verify.h"

namespace fs = std::filesystem;
using namespace fissora;
using fissora::test::TempDir;
using Json = nlohmann::ordered_json;

namespace {

using test::fissora_cli;
using test::Ran;

// A melody: notes every 0.3 s from a fixed walk over the scale (`step`
// semitones a note), with harmonics and a decay, over a slower bass line.
std::string melody(double seconds, int step = 7) {
  // Each note lasts 0.3 s and `n` is its index. The pitch is 220 Hz raised by (n·step +
  // floor(n/4)·5) mod 12 semitones. For example, with step 7 and n = 5: 35 + 5 = 40, and 40 mod 12
  // = 4, which gives 220·2^(4/12) ≈ 277 Hz.
  const std::string n = "floor(t/0.3)";
  const std::string f = "(220*pow(2,mod(" + n + "*" + std::to_string(step) + "+floor(" + n + "/4)*5,12)/12))";
  const std::string bass = "(110*pow(2,mod(floor(t/1.2)*5,12)/12))";
  // The exp(-4·mod(t,0.3)) envelope restarts at each note, so every note starts loud and fades.
  // The two harmonics at half and quarter weight give a richer spectrum than a bare sine.
  return "aevalsrc='0.35*exp(-4*mod(t,0.3))*(sin(2*PI*t*" + f + ")+0.5*sin(4*PI*t*" + f + ")+0.25*sin(6*PI*t*" + f +
         "))+0.15*sin(2*PI*t*" + bass + ")':s=44100:d=" + std::to_string(seconds);
}

// Writes footage made by a lavfi source expression and an optional filter
// chain; H.264 at a fixed quality, sound when asked (a sine unless `sound`
// names another lavfi source).
void footage(const fs::path& out, const std::string& source, const std::string& vf = {}, bool audio = false,
             const std::string& sound = "sine=frequency=330:duration=5") {
  // The caller throws on failure, so a broken ffmpeg setup stops the test here rather than
  // producing confusing verdicts later.
  fs::create_directories(out.parent_path());
  std::vector<std::string> args = {"-nostdin", "-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", source};
  // The sound is a second lavfi input, so the video comes from input 0 and the audio from input 1.
  if (audio) args.insert(args.end(), {"-f", "lavfi", "-i", sound});
  if (!vf.empty()) args.insert(args.end(), {"-vf", vf});
  args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p"});
  // `-shortest` ends the file with the shorter input, so the default 5 s sine matches the 5 s
  // sources below.
  if (audio) args.insert(args.end(), {"-c:a", "aac", "-shortest"});
  args.push_back(out.string());
  int code = 0;
  std::string err;
  test::run_program(test::ffmpeg_path(), args, &code, &err);
  if (code != 0) throw std::runtime_error("footage failed: " + err);
}

// A re-encode of `in` through a filter chain.
void derive(const fs::path& in, const fs::path& out, const std::string& vf) {
  // Sound is dropped (`-an`), so derived files only test the picture. The crf 23 here is coarser
  // than footage's crf 20, so each derive is a genuine re-encode.
  fs::create_directories(out.parent_path());
  int code = 0;
  std::string err;
  test::run_program(test::ffmpeg_path(),
                    {"-nostdin", "-y", "-hide_banner", "-loglevel", "error", "-i", in.string(), "-vf", vf, "-c:v",
                     "libx264", "-preset", "veryfast", "-crf", "23", "-pix_fmt", "yuv420p", "-an", out.string()},
                    &code, &err);
  if (code != 0) throw std::runtime_error("derive failed: " + err);
}

// At 25 frames a second for 5 s, this is 125 frames of moving test pattern. It is the base from
// which most matches and mismatches are derived.
const char* kMotion = "testsrc2=size=320x180:rate=25:duration=5";
// A different picture of the same size and length, used wherever a file must match nothing.
const char* kOther = "life=size=320x180:rate=25:mold=10:ratio=0.3,trim=duration=5";
// Other footage to cut to: a zoom into a fractal.
const char* kCutTo = "mandelbrot=size=320x180:rate=25,trim=duration=2";

// Tests are skipped in SetUp when ffmpeg is missing. Each test gets its own temporary tree, and
// writes from child processes are kept inside it through `env_`.
class VerifyFfmpeg : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    test::keep_writes_below(env_, tmp.path());   // every child inherits these
    tools = ToolPaths{test::ffmpeg_path(), test::ffprobe_path()};
  }
  test::ScopedEnv env_;

  // Renditions are named after the video's file name alone, inside tmp/r. On failure, a non-fatal
  // error is recorded and an empty Rendition is returned, so the test goes on and reports its
  // later checks too.
  Rendition rendition(const fs::path& video, RenditionSize size = {160, 90}) {
    fs::create_directories(tmp / "r");
    auto r = make_rendition(tools, video, tmp / "r" / (video.filename().string() + ".mkv"), size);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? *r : Rendition{};
  }

  // Copies come from tmp/src and go to tmp/dst at source resolution. `copies` is the number of
  // copies made per source file.
  Json fission_config(uint64_t copies, const Json& options) const {
    return Json{{"srcDir", (tmp / "src").string()},
                {"dstDir", (tmp / "dst").string()},
                {"quality", {{"resolutionMode", "source"}, {"preset", "fast"}, {"encoder", "libx264"}}},
                {"kind", {{"type", "fission"}, {"options", options}, {"fission", copies}}}};
  }

  // The page's "standard" preset: its items on, everything else off.
  static Json standard(const Json& extra = Json::object()) {
    Json o = {{"scale", true},         {"crop", true},          {"watermark", true},     {"speed", true},
              {"audioReencode", true}, {"audioBitrateRandom", true}, {"stripMetadata", true}, {"faststart", true},
              {"wmRandomPos", false},  {"wmPos", "center"}};
    // Keys in `extra` are added or override the preset. For example, standard({{"diversity",
    // true}}) keeps all ten items and adds diversity.
    o.update(extra);
    return o;
  }

  TempDir tmp{"verify"};
  ToolPaths tools;
};

}  // namespace

TEST_F(VerifyFfmpeg, SignatureTellsWholeSegmentAndNone) {
  const fs::path src = tmp / "in/source.mp4";
  footage(src, kMotion);
  // Made to match: the same picture re-encoded larger.
  derive(src, tmp / "in/same.mp4", "scale=640:360");
  // Part of it: its first three seconds, then other footage.
  footage(tmp / "in/cut.mp4", kCutTo);
  {
    // The part file is the source's first 3 s followed by 2 s of fractal. Resetting each stream's
    // timestamps to zero lets concat join them back to back.
    int code = 0;
    std::string err;
    test::run_program(test::ffmpeg_path(),
                      {"-nostdin", "-y", "-hide_banner", "-loglevel", "error", "-i", src.string(), "-i",
                       (tmp / "in/cut.mp4").string(), "-filter_complex",
                       "[0:v]trim=duration=3,setpts=PTS-STARTPTS[a];[1:v]setpts=PTS-STARTPTS[b];[a][b]concat=n=2:v=1",
                       "-c:v", "libx264", "-preset", "veryfast", (tmp / "in/part.mp4").string()},
                      &code, &err);
    ASSERT_EQ(code, 0) << err;
  }
  // Made not to match: other footage, and the source mirrored and framed off-centre.
  footage(tmp / "in/other.mp4", kOther);
  // Scaling up, cropping the top-left corner and mirroring shifts the framing off-centre. So this
  // file shares the source's content but must not be judged a whole match.
  derive(src, tmp / "in/reframed.mp4", "scale=346:194,crop=320:180:0:0,hflip");

  // The order fixes the indices used as pair keys below: 0 source, 1 same, 2 part, 3 other, 4
  // reframed.
  const std::vector<fs::path> files = {rendition(src).file, rendition(tmp / "in/same.mp4").file,
                                       rendition(tmp / "in/part.mp4").file, rendition(tmp / "in/other.mp4").file,
                                       rendition(tmp / "in/reframed.mp4").file};
  auto v = compare_signatures(tools.ffmpeg, files);
  ASSERT_TRUE(v.ok()) << v.error();
  EXPECT_EQ(v->at({0, 1}).kind, MatchKind::Whole);
  EXPECT_EQ(v->at({0, 2}).kind, MatchKind::Segment);
  EXPECT_GT(v->at({0, 2}).frames, 10);
  // The shared span is 3 s at 25 fps, which is 75 frames, so 80 allows for a few frames of slack.
  EXPECT_LE(v->at({0, 2}).frames, 80) << "no more than the shared three seconds";
  EXPECT_EQ(v->at({0, 3}).kind, MatchKind::None);
  EXPECT_NE(v->at({0, 4}).kind, MatchKind::Whole);

  // The small renditions give the verdicts that the full-size videos give.
  auto full = compare_signatures(tools.ffmpeg, {src, tmp / "in/same.mp4", tmp / "in/part.mp4",
                                                tmp / "in/other.mp4", tmp / "in/reframed.mp4"});
  ASSERT_TRUE(full.ok()) << full.error();
  // Only the whole-or-not judgement must agree between sizes. Segment lengths and the other kinds
  // may differ.
  for (const auto& [pair, m] : *v) {
    SCOPED_TRACE(testing::Message() << pair.first << "-" << pair.second);
    EXPECT_EQ(m.kind == MatchKind::Whole, full->at(pair).kind == MatchKind::Whole);
  }
}

TEST_F(VerifyFfmpeg, QualityComparesTimeAlignedFramesAndFindsMirrors) {
  const fs::path src = tmp / "in/source.mp4";
  footage(src, kMotion);
  // Dividing timestamps by 1.06 plays the source 1.06 times faster, so 5 s becomes about 4.7 s.
  // Dividing by 0.95 below stretches it to about 5.3 s and also mirrors it.
  derive(src, tmp / "in/fast.mp4", "setpts=PTS/1.06");
  derive(src, tmp / "in/slow_mirror.mp4", "setpts=PTS/0.95,hflip");
  const Rendition s = rendition(src);

  auto fast = aligned_quality(tools.ffmpeg, s, rendition(tmp / "in/fast.mp4"));
  ASSERT_TRUE(fast.ok()) << fast.error();
  EXPECT_NEAR(fast->speed, 1.06, 0.025);
  EXPECT_FALSE(fast->mirrored);
  EXPECT_GT(fast->ssim, 0.9);

  // Frame i against frame i: what a comparison blind to the speed would say.
  int code = 0;
  std::string err;
  // `-loglevel error` is left out so the ssim filter's closing summary, which carries the "All:"
  // figure, reaches stderr. setpts=N/25/TB retimes each frame by its index, which pairs frame i
  // with frame i whatever the speed.
  test::run_program(test::ffmpeg_path(),
                    {"-nostdin", "-hide_banner", "-i", s.file.string(), "-i",
                     rendition(tmp / "in/fast.mp4").file.string(), "-filter_complex",
                     "[0:v]setpts=N/25/TB[a];[1:v]setpts=N/25/TB[b];[a][b]ssim=shortest=1", "-f", "null", "-"},
                    &code, &err);
  ASSERT_EQ(code, 0) << err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(err, m, std::regex("All:([0-9.]+)"))) << err;
  // The aligned score must beat the index-paired score by at least 0.05. That margin shows the
  // speed estimate is actually being used.
  EXPECT_GT(fast->ssim, std::stod(m[1].str()) + 0.05) << "aligned frames compare better than frame i with frame i";

  auto slow = aligned_quality(tools.ffmpeg, s, rendition(tmp / "in/slow_mirror.mp4"));
  ASSERT_TRUE(slow.ok()) << slow.error();
  EXPECT_NEAR(slow->speed, 0.95, 0.025);
  EXPECT_TRUE(slow->mirrored);
  EXPECT_GT(slow->ssim, 0.9);
}

TEST_F(VerifyFfmpeg, AudioFingerprintsTellARecordingFromAnother) {
  auto make = [&](const fs::path& out, const std::vector<std::string>& input, const std::vector<std::string>& enc) {
    fs::create_directories(out.parent_path());
    std::vector<std::string> args = {"-nostdin", "-y", "-hide_banner", "-loglevel", "error"};
    args.insert(args.end(), input.begin(), input.end());
    args.insert(args.end(), enc.begin(), enc.end());
    args.push_back(out.string());
    int code = 0;
    std::string err;
    test::run_program(test::ffmpeg_path(), args, &code, &err);
    if (code != 0) throw std::runtime_error("sound failed: " + err);
  };
  // 12 s of melody gives enough fingerprint items for the size check and distances below.
  make(tmp / "a/source.m4a", {"-f", "lavfi", "-i", melody(12)}, {"-c:a", "aac", "-b:a", "160k"});
  // The same recording re-encoded: lower bitrate, another rate, two channels, in a video.
  make(tmp / "a/reencoded.mp4",
       {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10:duration=12", "-i", (tmp / "a/source.m4a").string()},
       {"-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac", "-b:a", "64k", "-ar", "48000", "-ac", "2"});
  // Same timing, envelope and harmonics but a different note walk, so a large distance means pitch
  // content is compared, not just rhythm.
  make(tmp / "a/other.m4a", {"-f", "lavfi", "-i", melody(12, 5)}, {"-c:a", "aac"});
  // These three files cover the cases without real sound: silence, a picture with no audio track,
  // and, below, a file that does not exist. Only the missing file is an error.
  make(tmp / "a/silent.mp4", {"-f", "lavfi", "-i", "anullsrc=duration=4"}, {"-c:a", "aac"});
  make(tmp / "a/picture.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10:duration=2"},
       {"-c:v", "libx264", "-preset", "veryfast"});

  const auto src = make_audio_print(tools.ffmpeg, tmp / "a/source.m4a");
  ASSERT_TRUE(src.ok()) << src.error();
  ASSERT_EQ(src->kind, SoundKind::Sound);
  EXPECT_GT(src->items.size(), 60u) << "about 8 items a second, less the first two";
  const auto same = make_audio_print(tools.ffmpeg, tmp / "a/reencoded.mp4");
  const auto other = make_audio_print(tools.ffmpeg, tmp / "a/other.m4a");
  ASSERT_TRUE(same.ok() && other.ok());
  const auto close = print_distance(src->items, same->items);
  const auto far = print_distance(src->items, other->items);
  ASSERT_TRUE(close && far);
  // The re-encode must stay well under 0.1 and also under the library's own same-sound threshold,
  // so both the fixed bound and the constant are checked.
  EXPECT_LT(*close, 0.1);
  EXPECT_LT(*close, kSameSoundBelow);
  EXPECT_GT(*far, 0.3);

  const auto silent = make_audio_print(tools.ffmpeg, tmp / "a/silent.mp4");
  ASSERT_TRUE(silent.ok()) << silent.error();
  EXPECT_EQ(silent->kind, SoundKind::Silent) << "silence prints one constant item; it must not match other silence";
  const auto none = make_audio_print(tools.ffmpeg, tmp / "a/picture.mp4");
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_EQ(none->kind, SoundKind::NoTrack);
  EXPECT_FALSE(make_audio_print(tools.ffmpeg, tmp / "a/missing.mp4").ok());
}

TEST_F(VerifyFfmpeg, VerifyCommandPairsATreeAndExitsByTheVerdicts) {
  // The tree holds one whole copy (the upscale), one reframed mirrored copy, one portrait source
  // padded onto a landscape canvas, and a stray output with no source of its name.
  footage(tmp / "src/a/clip.mp4", kMotion);
  footage(tmp / "src/b/tall.mp4", "testsrc2=size=180x320:rate=25:duration=5");
  derive(tmp / "src/a/clip.mp4", tmp / "dst/a/clip.mp4", "scale=640:360");                 // whole
  derive(tmp / "src/a/clip.mp4", tmp / "dst/a/clip_2.mp4", "scale=346:194,crop=320:180:0:0,hflip");
  // A conversion output: the portrait source on a landscape canvas.
  derive(tmp / "src/b/tall.mp4", tmp / "dst/b/tall.mp4",
         "scale=640:360:force_original_aspect_ratio=decrease,pad=640:360:(ow-iw)/2:(oh-ih)/2");
  footage(tmp / "dst/stray.mp4", kOther);

  const Ran r = fissora_cli({"verify", (tmp / "src").string(), (tmp / "dst").string(), "--json"});
  // Exit code 1 reflects the verdicts. It is returned because dst/a/clip.mp4 matches its source as
  // a whole.
  ASSERT_EQ(r.code, 1) << "copy 1 is the same video as its source\n" << r.out << r.err;
  const Json j = Json::parse(r.out);
  ASSERT_EQ(j["sources"].size(), 2u) << r.out;
  const Json& a = j["sources"][0];
  EXPECT_EQ(a["source"], "a/clip.mp4");
  ASSERT_EQ(a["copies"].size(), 2u);
  EXPECT_EQ(a["copies"][0]["output"], "a/clip.mp4");
  EXPECT_EQ(a["copies"][0]["source"]["match"], "whole");
  EXPECT_EQ(a["copies"][0]["whole"], true);
  EXPECT_EQ(a["copies"][1]["output"], "a/clip_2.mp4");
  // clip_2.mp4 is paired with a/clip.mp4 as its second copy, and is compared with its sibling as
  // well as its source.
  EXPECT_EQ(a["copies"][1]["copy"], 2);
  EXPECT_NE(a["copies"][1]["source"]["match"], "whole");
  ASSERT_EQ(a["copies"][1]["siblings"].size(), 1u);
  EXPECT_EQ(a["copies"][1]["siblings"][0]["output"], "a/clip.mp4");
  EXPECT_TRUE(a["copies"][1]["mirrored"].get<bool>());
  EXPECT_EQ(j["sources"][1]["source"], "b/tall.mp4");
  EXPECT_EQ(j["sources"][1]["copies"][0]["output"], "b/tall.mp4");
  EXPECT_EQ(j["unpaired"], Json::array({"stray.mp4"}));
  EXPECT_EQ(j["summary"]["copies"], 3);
  EXPECT_EQ(j["summary"]["whole_to_source"], 1);
  EXPECT_EQ(j["summary"]["sibling_pairs"], 1);

  // The page's command answers the same report.
  const Ran inv = fissora_cli({"invoke", "verify_outputs",
                               Json{{"srcDir", (tmp / "src").string()}, {"dstDir", (tmp / "dst").string()}}.dump()});
  ASSERT_EQ(inv.code, 0) << inv.out << inv.err;
  EXPECT_EQ(Json::parse(inv.out)["summary"], j["summary"]) << inv.out;

  // The table for a person; without the matched copy the check passes.
  fs::remove(tmp / "dst/a/clip.mp4");
  const Ran t = fissora_cli({"verify", (tmp / "src").string(), (tmp / "dst").string()});
  EXPECT_EQ(t.code, 0) << t.out << t.err;
  EXPECT_NE(t.out.find("素材 a/clip.mp4"), std::string::npos) << t.out;
  EXPECT_NE(t.out.find("与素材整段重复 0 份"), std::string::npos) << t.out;
  EXPECT_NE(t.out.find("未配对的成品: stray.mp4"), std::string::npos) << t.out;

  // A missing source directory is a usage error, exit code 2, not a verdict.
  const Ran missing = fissora_cli({"verify", (tmp / "nope").string(), (tmp / "dst").string()});
  EXPECT_EQ(missing.code, 2);
  EXPECT_NE(missing.err.find("素材目录不存在"), std::string::npos) << missing.err;
}

TEST_F(VerifyFfmpeg, TheJobChecksEachCopyAndDiversityBreaksTheMatches) {
  // Both sources carry a melody, with different note walks, so the sound check has real audio to
  // compare. The second source is a portrait still picture.
  footage(tmp / "src/clip.mp4", kMotion, {}, true, melody(5));
  footage(tmp / "src/still.mp4", "smptebars=size=180x320:rate=25:duration=5", {}, true, melody(5, 5));
  test::make_image(tmp / "wm/mark.png", 64, 32);

  // Nothing but a re-encode: every copy is the same video as its source.
  test::write_file(tmp / "plain.json", fission_config(2, {{"scale", false}, {"verify", true}}).dump());
  const Ran plain = fissora_cli({"run", "--config", (tmp / "plain.json").string()});
  EXPECT_EQ(plain.code, 0) << plain.out << plain.err;
  EXPECT_NE(plain.out.find("成品查重"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("查重: 与素材 整段重复"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("查重: 检查 4 份，仍与素材或同批副本整段重复 4 份，同源音频 4 份"), std::string::npos)
      << plain.out;
  EXPECT_NE(plain.out.find("（同源音频）"), std::string::npos) << plain.out;

  // "standard" with diversity: the same footage, no copy matched as a whole.
  fs::remove_all(tmp / "dst");
  // 3 copies of 2 sources gives 6 copies. The fixed seed makes the drawn variants, and so these
  // verdicts, repeatable.
  const Json job = fission_config(3, standard({{"diversity", true}, {"verify", true}, {"seed", 20251}}));
  test::write_file(tmp / "job.json", job.dump());
  const Ran r = fissora_cli({"run", "--config", (tmp / "job.json").string()});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("随机种子: 20251"), std::string::npos) << r.out;
  // Counts the per-copy check lines, one for each of the 6 copies.
  size_t checks = 0;
  for (size_t at = r.out.find("查重: 与素材"); at != std::string::npos; at = r.out.find("查重: 与素材", at + 1))
    ++checks;
  EXPECT_EQ(checks, 6u) << r.out;
  EXPECT_NE(r.out.find("查重: 检查 6 份，仍与素材或同批副本整段重复 0 份，同源音频 0 份"), std::string::npos) << r.out;
  // No per-copy line may carry the whole-match mark.
  EXPECT_EQ(r.out.find("整段重复 ·"), std::string::npos) << r.out;
  // The printed sound distance to the source must be a value below 1 written with a leading "0.".
  EXPECT_NE(r.out.find(" · 声音 与素材 0."), std::string::npos) << r.out;

  // The same verdicts from outside; with the job's configuration and seed the
  // quality is taken against each copy's own framing, and stays high.
  const Ran v = fissora_cli({"verify", (tmp / "src").string(), (tmp / "dst").string(), "--json", "--config",
                             (tmp / "job.json").string()});
  ASSERT_EQ(v.code, 0) << v.out << v.err;
  const Json j = Json::parse(v.out);
  EXPECT_EQ(j["summary"]["copies"], 6);
  EXPECT_EQ(j["summary"]["whole_copies"], 0);
  EXPECT_EQ(j["summary"]["same_sound_copies"], 0);
  EXPECT_EQ(j["summary"]["sound_compared"], 6);
  // 3 copies per source form 3 sibling pairs, and 2 sources make 6.
  EXPECT_EQ(j["summary"]["sound_sibling_pairs"], 6);
  for (const auto& s : j["sources"])
    for (const auto& c : s["copies"]) {
      SCOPED_TRACE(c.dump());
      EXPECT_TRUE(c["framed"].get<bool>());
      EXPECT_GT(c["ssim"].get<double>(), 0.6);
      EXPECT_GE(c["sound"]["source"].get<double>(), 0.25);
      for (const auto& sib : c["siblings"]) EXPECT_GE(sib["sound"].get<double>(), 0.25);
    }
}

TEST_F(VerifyFfmpeg, ASeedRedoesTheSamePlan) {
  footage(tmp / "src/clip.mp4", kMotion, {}, true);
  footage(tmp / "src/sub/other.mp4", kOther, {}, true);
  test::make_image(tmp / "wm/a.png");
  test::make_image(tmp / "wm/b.png");
  test::write_file(tmp / "job.json", fission_config(3, standard({{"diversity", true}, {"rotate", true}})).dump());

  // The seed is read from the plan's stderr. An empty string is returned when none is printed, and
  // the failed EXPECT records it.
  auto seed_of = [](const std::string& err) {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(err, m, std::regex("随机种子: ([0-9]+)"))) << err;
    return m.size() > 1 ? m[1].str() : std::string();
  };
  const Ran first = fissora_cli({"plan", (tmp / "job.json").string()});
  ASSERT_EQ(first.code, 0) << first.err;
  const std::string seed = seed_of(first.err);
  const Ran again = fissora_cli({"plan", (tmp / "job.json").string(), "--seed", seed});
  ASSERT_EQ(again.code, 0) << again.err;
  // The same seed must reproduce stdout byte for byte, one JSON line per copy.
  EXPECT_EQ(again.out, first.out) << "the printed seed draws every copy again";
  EXPECT_EQ(seed_of(again.err), seed);

  // Uses a seed that is certain to differ from the printed one: "2" if it was "1", otherwise "1".
  const Ran other = fissora_cli({"plan", (tmp / "job.json").string(), "--seed", seed == "1" ? "2" : "1"});
  EXPECT_NE(other.out, first.out);

  // The job draws what its plan showed: the copies' announcements carry the
  // plan's descriptions.
  const Ran run = fissora_cli({"run", "--config", (tmp / "job.json").string(), "--seed", seed});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  std::istringstream lines(first.out);
  for (std::string line; std::getline(lines, line);) {
    const Json l = Json::parse(line);
    EXPECT_NE(run.out.find("(" + l["description"].get<std::string>() + ")"), std::string::npos)
        << l["description"] << "\n" << run.out;
    EXPECT_TRUE(l["variant"].contains("diversity"));
  }
  // A conversion has nothing to draw.
  const Ran bad = fissora_cli({"run", (tmp / "src").string(), (tmp / "dst2").string(), "--convert", "to-portrait",
                               "--seed", "3"});
  EXPECT_EQ(bad.code, 2);
}
