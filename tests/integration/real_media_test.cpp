// Material as people film and download it, through the real ffprobe and
// ffmpeg: phone clips stored turned (display matrix of any angle), a cover
// picture before the video, several audio tracks and subtitles, containers
// that cannot hold the output, and files the probe refuses. Every source is
// checked unchanged (SHA-256) after the runs.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "filter/convert_graph.h"
#include "filter/encode_args.h"
#include "job/copy/copy_plan.h"
#include "job/input/probe.h"
#include "platform/paths.h"
#include "support/clips.h"
#include "support/fission_options.h"
#include "support/fissora_cli.h"
#include "support/temp_dir.h"

using namespace fissora;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Four frames: enough to compare pictures, cheap at 2560 lines.
test::ClipSpec tiny(int w, int h, bool audio = true) {
  test::ClipSpec s;
  s.width = w;
  s.height = h;
  // 0.4 s at 10 fps gives exactly 4 frames, the count the cover test's frames check relies on.
  s.seconds = 0.4;
  s.fps = 10;
  s.audio = audio;
  return s;
}

QualityOptions quality(const std::string& resolution_mode = "source") {
  // Every shape shares this quality setup, and only the resolution mode varies between them.
  return test::quick_quality(resolution_mode, 240, 400);
}

// A job kind of the table: a name and how it sets up the configuration.
struct JobShape {
  std::string name;
  JobConfig config;
};

// Always one copy. The name reads "fission scale off" whenever scale is false, whatever mode is
// passed.
JobShape fission_shape(const std::string& resolution_mode, bool scale) {
  JobConfig c;
  FissionOptions o;
  o.scale = scale;
  c.kind = FissionKind{o, 1};
  c.quality = quality(resolution_mode);
  return {std::string("fission ") + (scale ? resolution_mode : "scale off"), c};
}

// Resolution is fixed at 720p. The ratio follows the direction: 16:9 for toLandscape, and 9:16 for
// anything else.
JobShape convert_shape(const std::string& direction, const std::string& mode) {
  JobConfig c;
  ConvertOptions o;
  o.direction = direction;
  o.mode = mode;
  o.resolution = "720p";
  o.ratio = direction == "toLandscape" ? "16:9" : "9:16";
  c.kind = ConvertKind{o};
  c.quality = quality();
  return {"convert " + direction + " " + mode, c};
}

// 1 unscaled fission, 5 scaled fission modes, and 2 directions × 5 modes, for 16 shapes in all.
std::vector<JobShape> every_job_shape() {
  std::vector<JobShape> v = {fission_shape("source", false)};
  for (const char* m : {"min720p", "min1080p", "min2k", "source", "custom"}) v.push_back(fission_shape(m, true));
  for (const char* d : {"toPortrait", "toLandscape"})
    for (const char* m : {"blur", "color", "crop", "stretch", "rotate"}) v.push_back(convert_shape(d, m));
  return v;
}

struct Planned {
  CopyPlan plan;
  InputPlan input;
  // Stays -1 until run_program fills it; err takes what run_program reports from ffmpeg.
  int code = -1;
  std::string err;
};

// Copy 1 of `input` as the job plans and runs it, written below `dst`.
Planned run_copy(JobConfig c, const fs::path& input, const fs::path& dst) {
  // The source folder is the input's own folder, so the input's relative name is just its file
  // name.
  c.srcDir = platform::path_text(input.parent_path());
  c.dstDir = platform::path_text(dst);
  auto probe = probe_media(test::ffprobe_path(), input);
  // Throwing instead of asserting lets this helper return a value; gtest reports the uncaught
  // exception as a test failure.
  if (!probe) throw std::runtime_error("probe: " + probe.error());
  Planned r;
  // Fixed seed 7 and copy number 1 make repeated runs on the same file plan the same way.
  r.input = plan_input(c, input, *probe, 7);
  Rng rng = copy_rng(7, r.input.rel_name, 1);
  auto plan = plan_copy(c, "libx264", r.input, 1, rng,
                        []() -> Result<std::pair<fs::path, bool>> { return make_error("no watermark here"); });
  if (!plan) throw std::runtime_error("plan: " + plan.error());
  r.plan = *plan;
  // ffmpeg does not create the output's folder itself, so the folder is made first.
  fs::create_directories(r.plan.output.parent_path());
  // Runs ffmpeg directly with the plan's arguments, outside the job runner, so the plan's graph
  // and size can be checked against the result.
  test::run_program(test::ffmpeg_path(), r.plan.args, &r.code, &r.err);
  return r;
}

// Quality always starts with encoder libx264 and preset fast, and quality_members adds or
// overrides keys. The default {} makes a null JSON, so is_object() in the loop condition skips it.
Json config_json(const fs::path& src, const fs::path& dst, const Json& kind, const Json& quality_members = {}) {
  Json q = {{"encoder", "libx264"}, {"preset", "fast"}};
  for (auto it = quality_members.begin(); quality_members.is_object() && it != quality_members.end(); ++it)
    q[it.key()] = it.value();
  return Json{{"srcDir", platform::path_text(src)}, {"dstDir", platform::path_text(dst)}, {"quality", q}, {"kind", kind}};
}

// One copy, with the options object passed through as the fission options.
Json fission_kind(const Json& options = Json::object()) {
  return Json{{"type", "fission"}, {"options", options}, {"fission", 1}};
}

// `fissora run --config` on a written configuration: the exit code and the run log.
test::Ran run_job(const fs::path& work, const Json& config) {
  // Writes the config into the work folder and runs the CLI on it; the returned Ran holds the exit
  // code and output.
  const fs::path file = work / ("job" + std::to_string(std::rand()) + ".json");
  std::ofstream(file) << config.dump();
  return test::fissora_cli({"run", "--config", file.string()});
}

class RealMedia : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not on PATH";
    // Made after the skip check, so a skipped test creates no temp folder.
    dir_ = std::make_unique<test::TempDir>("media");
  }
  // Resolves a path relative to this test's temp folder.
  fs::path path(const std::string& rel) const { return dir_->path() / rel; }
  std::unique_ptr<test::TempDir> dir_;
};

}  // namespace

// ---------------------------------------------------------------- 1. rotation

TEST(ProbeRotation, AnglesAsFfmpegTurnsThem) {
  // FFmpeg rounds the angle to whole degrees and swaps the sides only at
  // exactly 90 and 270 (transpose); any other angle is drawn turned inside the
  // coded frame, 180 by two flips. Checked against the real decoder below.
  struct Row {
    double degrees;
    bool swaps;
  } rows[] = {{0, false},    {90, true},   {-90, true},  {270, true},  {-270, true}, {450, true},
              {180, false},  {-180, false}, {89.6, true}, {90.4, true}, {89.4, false}, {270.6, false},
              {45, false},   {99, false},   {1.5, false}, {359.6, false}};
  // Only angles that round to 90 or 270 modulo 360 swap the sides. For example, 89.6 rounds to 90
  // and swaps, 89.4 rounds to 89 and does not, 270.6 rounds to 271 and does not, 450 is 90 again,
  // and -90 is 270.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.degrees);
    EXPECT_EQ(rotation_swaps_sides(r.degrees), r.swaps);
  }
  // ffprobe's print of a display matrix (rotate=90 as FFmpeg 5.1 stores it).
  EXPECT_EQ(display_matrix_rotation("\n00000000:            0      -65536           0\n"
                                    "00000001:        65536           0           0\n"
                                    "00000002:            0           0  1073741824\n"),
            270);
  // The same matrix with its off-diagonal signs swapped reads as 90 instead of 270.
  EXPECT_EQ(display_matrix_rotation("\n00000000: 0 65536 0\n00000001: -65536 0 0\n00000002: 0 0 1073741824\n"), 90);
  // An all-zero matrix and text that is not a matrix both give no angle.
  EXPECT_EQ(display_matrix_rotation("00000000: 0 0 0\n00000001: 0 0 0\n00000002: 0 0 0\n"), std::nullopt);
  EXPECT_EQ(display_matrix_rotation("garbage"), std::nullopt);

  // The report: the displayed size, the coded one kept beside it; the old tag too.
  auto tagged = parse_probe_report(
      R"({"streams":[{"index":0,"codec_type":"video","codec_name":"h264","width":640,"height":360,"tags":{"rotate":"90"}}]})");
  ASSERT_TRUE(tagged) << tagged.error();
  // With rotate=90 on a 640x360 stream, width and height swap to 360x640, coded_width keeps 640,
  // and landscape() follows the displayed size.
  EXPECT_EQ(tagged->width, 360);
  EXPECT_EQ(tagged->height, 640);
  EXPECT_EQ(tagged->coded_width, 640);
  EXPECT_EQ(tagged->rotation, 90);
  EXPECT_FALSE(tagged->landscape());
}

namespace {
struct RotationRow {
  double degrees;
  int w, h;
  // Chooses between the 16 shapes of every_job_shape and the 4 in check's few list.
  bool every_job;   // the whole job table, or a few kinds
};
}  // namespace

// Split in three so that each stays well inside a test's time limit on a busy machine.
class RotatedClips : public RealMedia {
 protected:
  void check(const std::vector<RotationRow>& rows);
};

TEST_F(RotatedClips, QuarterTurnClockwiseEveryJob) { check({{90, 320, 180, true}}); }
TEST_F(RotatedClips, QuarterTurnCounterclockwiseEveryJob) { check({{270, 320, 180, true}}); }
TEST_F(RotatedClips, OtherAnglesAndSizes) {
  check({{-90, 320, 180, false},
         {180, 320, 180, false},
         {90, 240, 176, false},
         {45, 320, 180, false},
         {99, 320, 180, false}});
}

void RotatedClips::check(const std::vector<RotationRow>& rows) {
  std::vector<JobShape> few = {fission_shape("min1080p", true), fission_shape("source", false),
                               convert_shape("toPortrait", "rotate"), convert_shape("toLandscape", "blur")};
  // The counter tags each row's folders, so rows in one test never share base, phone, twin or
  // output paths.
  int n = 0;
  for (const auto& r : rows) {
    const std::string tag = std::to_string(n++);
    SCOPED_TRACE(testing::Message() << r.degrees << "° " << r.w << "x" << r.h);
    const fs::path base = path("base" + tag + "/land.mp4");
    test::make_clip(base, tiny(r.w, r.h));
    const fs::path phone = path("phone" + tag + "/phone.mp4");
    fs::create_directories(phone.parent_path());
    test::make_rotated(base, phone, r.degrees);
    const fs::path twin = path("twin" + tag + "/twin.mp4");
    fs::create_directories(twin.parent_path());
    // The twin is the upright clip; its decoded size is the displayed size the probe of the phone
    // clip must report.
    test::make_upright_twin(phone, twin);
    const auto shown = test::decoded_size(twin);
    // Checksums of the phone folder are taken before any run and compared after all shapes have
    // run.
    const auto sums = test::tree_checksums(path("phone" + tag));

    auto probe = probe_media(test::ffprobe_path(), phone);
    ASSERT_TRUE(probe) << probe.error();
    EXPECT_EQ(probe->width, shown.width);
    EXPECT_EQ(probe->height, shown.height);
    // coded_width stays the stored width r.w whatever the angle.
    EXPECT_EQ(probe->coded_width, r.w);

    // Phone and twin go through the same shape: the outputs must share the size the plan announced
    // and score above 0.9 SSIM against each other.
    for (const auto& shape : r.every_job ? every_job_shape() : few) {
      SCOPED_TRACE(shape.name);
      const auto a = run_copy(shape.config, phone, path("out" + tag + "/phone"));
      const auto b = run_copy(shape.config, twin, path("out" + tag + "/twin"));
      ASSERT_EQ(a.code, 0) << a.err;
      ASSERT_EQ(b.code, 0) << b.err;
      // The same size as the twin's, the one the plan announced, and the same picture.
      const auto sa = test::decoded_size(a.plan.output), sb = test::decoded_size(b.plan.output);
      EXPECT_EQ(sa.width, sb.width);
      EXPECT_EQ(sa.height, sb.height);
      EXPECT_EQ(sa.width, a.plan.width);
      EXPECT_EQ(sa.height, a.plan.height);
      EXPECT_GT(test::frames_ssim(a.plan.output, b.plan.output), 0.9) << a.plan.graph;
    }
    EXPECT_EQ(test::tree_checksums(path("phone" + tag)), sums);
  }
}

TEST_F(RealMedia, PhoneClipJobLogsTheDisplayedSizeAndChecksInItsFraming) {
  // The reproduction: land.mp4 with rotate=90 by stream copy, default
  // resolution setting, the check after each copy on.
  test::make_clip(path("base/land.mp4"), tiny(320, 180));
  fs::create_directories(path("src"));
  // The log for this clip names the turn as 270°, with the stored size 320x180 beside the
  // displayed 180x320.
  test::make_rotated(path("base/land.mp4"), path("src/phone.mp4"), 90);
  const auto sums = test::tree_checksums(path("src"));
  const auto r = run_job(dir_->path(), config_json(path("src"), path("dst"),
                                                   fission_kind({{"scale", true}, {"verify", true}}),
                                                   {{"resolutionMode", "min720p"}}));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("原始 180x320 (竖屏, h264"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("画面旋转 270°（存储尺寸 320x180），按显示尺寸 180x320 处理"), std::string::npos) << r.out;
  const auto size = test::decoded_size(path("dst/phone.mp4"));
  EXPECT_EQ(size.width, 720);
  EXPECT_EQ(size.height, 1280);
  // The framed quality compares the copy with the upright source: a sideways
  // or stretched reference would score far lower.
  const auto at = r.out.find("SSIM ");
  ASSERT_NE(at, std::string::npos) << r.out;
  // Reads the five characters after "SSIM " as the score, for example "0.973", and requires more
  // than 0.85.
  EXPECT_GT(std::stod(r.out.substr(at + 5, 5)), 0.85) << r.out;
  EXPECT_EQ(test::tree_checksums(path("src")), sums);

  // The page's preview frame has the copy's upright size.
  const auto pv = test::fissora_cli(
      {"invoke", "preview_frame",
       Json{{"config", config_json(path("src"), path("dst"), fission_kind({{"scale", true}}),
                                   {{"resolutionMode", "min720p"}})}}
           .dump()});
  // Parsing with exceptions off returns a discarded value on bad output, so the ASSERT can print
  // the raw output.
  const auto frame = Json::parse(pv.out, nullptr, false);
  ASSERT_FALSE(frame.is_discarded()) << pv.out << pv.err;
  EXPECT_EQ(frame.value("width", 0), 720) << pv.out.substr(0, 300);
  EXPECT_EQ(frame.value("height", 0), 1280);

  // `fissora verify` reads the source upright too.
  const auto v = test::fissora_cli({"verify", path("src").string(), path("dst").string(), "--json"});
  const auto j = Json::parse(v.out, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << v.out << v.err;
  // Only checks that the JSON output carries an "ssim" key.
  EXPECT_NE(v.out.find("\"ssim\""), std::string::npos) << v.out;
}

// ------------------------------------------------ 2. rotate mode, already upright

TEST_F(RealMedia, ConversionOfClipsAlreadyInTheTargetOrientation) {
  // 9:16 and 16:9 sources fill their canvas exactly in every mode, so each
  // mode must give the source simply scaled: a turned picture would not match.
  test::make_clip(path("base/land.mp4"), tiny(320, 180));
  test::make_clip(path("p/tall.mp4"), tiny(180, 320));
  fs::create_directories(path("l"));
  fs::create_directories(path("ph"));
  fs::copy_file(path("base/land.mp4"), path("l/wide.mp4"));
  // tall.mp4 is stored portrait, wide.mp4 is a plain landscape copy, and phone.mp4 is stored
  // landscape but shown portrait.
  test::make_rotated(path("base/land.mp4"), path("ph/phone.mp4"), 90);   // shown 180x320
  struct Row {
    fs::path source;
    std::string direction;
    int cw, ch;
  };
  const Row rows[] = {{path("p/tall.mp4"), "toPortrait", 720, 1280},
                      {path("ph/phone.mp4"), "toPortrait", 720, 1280},
                      {path("l/wide.mp4"), "toLandscape", 1280, 720}};
  const auto before = test::tree_checksums(dir_->path());
  for (const auto& r : rows) {
    // The reference: the source as shown, scaled to the canvas.
    const fs::path ref = path("ref_" + r.source.stem().string() + ".mp4");
    int code = 0;
    std::string err;
    // The reference is a lossless (-qp 0) scale of each source to the canvas. ffmpeg applies the
    // display rotation while decoding, so the phone clip's reference is upright.
    test::run_program(test::ffmpeg_path(),
                      {"-y", "-v", "error", "-i", r.source.string(), "-vf",
                       "scale=" + std::to_string(r.cw) + ":" + std::to_string(r.ch), "-c:v", "libx264", "-qp", "0",
                       "-preset", "ultrafast", ref.string()},
                      &code, &err);
    ASSERT_EQ(code, 0) << err;
    for (const char* mode : {"blur", "color", "crop", "stretch", "rotate"}) {
      SCOPED_TRACE(r.source.filename().string() + " " + r.direction + " " + mode);
      const auto a = run_copy(convert_shape(r.direction, mode).config, r.source,
                              path(std::string("conv_") + mode + "_" + r.source.stem().string()));
      ASSERT_EQ(a.code, 0) << a.err;
      // turn_left_out is set only in rotate mode, since each of these sources already faces the
      // target direction.
      EXPECT_EQ(a.input.turn_left_out, std::string(mode) == "rotate");
      const auto s = test::decoded_size(a.plan.output);
      EXPECT_EQ(s.width, r.cw);
      EXPECT_EQ(s.height, r.ch);
      EXPECT_GT(test::frames_ssim(a.plan.output, ref), 0.9) << a.plan.graph;
    }
  }
  // A landscape clip to portrait in rotate mode is still turned.
  const auto turned = run_copy(convert_shape("toPortrait", "rotate").config, path("l/wide.mp4"), path("turned"));
  ASSERT_EQ(turned.code, 0) << turned.err;
  EXPECT_FALSE(turned.input.turn_left_out);
  EXPECT_NE(turned.plan.graph.find("transpose=1"), std::string::npos);

  // The run log and the page's file list say so.
  const auto r = test::fissora_cli(
      {"invoke", "start_job",
       Json{{"config", config_json(path("p"), path("dst"),
                                   {{"type", "convert"}, {"options", {{"direction", "toPortrait"}, {"mode", "rotate"},
                                                                      {"resolution", "720p"}}}})}}
           .dump()});
  EXPECT_NE(r.out.find("已是竖屏，不做 90° 旋转，按居中裁剪铺满"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"file_note\":\"已是竖屏，未旋转\""), std::string::npos) << r.out;
  const auto after = test::tree_checksums(dir_->path());
  // Only names that existed before are compared. A source that vanished makes at() throw, which
  // gtest reports as a failure.
  for (const auto& [name, sum] : before) EXPECT_EQ(after.at(name), sum) << name;
}

// ---------------------------------------------------------- 3. cover pictures

TEST_F(RealMedia, CoverPictureBeforeTheVideoIsLeftOut) {
  test::make_clip(path("base/clip.mp4"), tiny(320, 180));
  // FFmpeg's MP4 muxer writes a marked cover as the "covr" atom, which
  // ffprobe lists after the tracks; an unmarked picture stays a first track.
  struct Row {
    const char* name;
    bool marked;
    int video_index;
  } rows[] = {{"cover.mp4", true, 0},       {"cover.m4v", true, 0},        {"cover.mkv", true, 1},
              {"still_track.mp4", false, 1}, {"still_track.mov", false, 1}, {"still_track.mkv", false, 1}};
  fs::create_directories(path("src"));
  for (const auto& r : rows) test::make_cover_first(path("base/clip.mp4"), path(std::string("src/") + r.name), r.marked);
  const auto sums = test::tree_checksums(path("src"));
  // A copy of the cover-free clip, used as the picture every cover file's copy must match.
  const auto plain = run_copy(fission_shape("source", false).config, path("base/clip.mp4"), path("plain"));
  ASSERT_EQ(plain.code, 0) << plain.err;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto probe = probe_media(test::ffprobe_path(), path(std::string("src/") + r.name));
    ASSERT_TRUE(probe) << probe.error();
    EXPECT_EQ(probe->codec_name, "h264");
    EXPECT_EQ(probe->width, 320);
    EXPECT_EQ(probe->video_streams, 1);
    // The cover is counted apart, so video_streams stays 1 in every row.
    EXPECT_EQ(probe->cover_pictures, 1);
    EXPECT_EQ(probe->video_index, r.video_index);
    for (const auto& shape : {fission_shape("min720p", true), convert_shape("toPortrait", "blur")}) {
      SCOPED_TRACE(shape.name);
      const auto a = run_copy(shape.config, path(std::string("src/") + r.name), path("out/" + shape.name));
      ASSERT_EQ(a.code, 0) << a.err;
      const auto facts = test::probe_file(a.plan.output);
      EXPECT_EQ(facts.video_streams, 1);
      // 4 frames, the tiny clip's count, show that no cover picture was encoded as a frame.
      EXPECT_EQ(facts.frames, 4) << a.plan.graph;
      EXPECT_TRUE(facts.has_audio);
      EXPECT_NEAR(facts.duration, 0.4, 0.1);
    }
    // The picture is the clip's, not the cover's.
    const auto same = run_copy(fission_shape("source", false).config, path(std::string("src/") + r.name), path("same"));
    ASSERT_EQ(same.code, 0) << same.err;
    EXPECT_GT(test::frames_ssim(same.plan.output, plain.plan.output), 0.95);
  }

  // The job says which stream it reads, and the check decodes that one.
  const auto r = run_job(dir_->path(), config_json(path("src"), path("dst"), fission_kind({{"verify", true}})));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("原始 320x180 (横屏, h264，含音轨)"), std::string::npos) << r.out;
  // The log names stream #1 and one cover left out, and no check failure appears while verify is
  // on.
  EXPECT_NE(r.out.find("使用视频流 #1（h264），封面图片 1 张不写入成品"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("查重失败"), std::string::npos) << r.out;
  EXPECT_EQ(test::tree_checksums(path("src")), sums);

  // A cover and sound, no video: refused with the cause.
  int code = 0;
  std::string err;
  test::make_image(path("c.png"), 320, 240);
  // The file holds only a PNG marked as the attached picture and a sine audio track, so the probe
  // finds no video to use.
  test::run_program(test::ffmpeg_path(),
                    {"-y", "-v", "error", "-i", path("c.png").string(), "-f", "lavfi", "-i", "sine=duration=0.5",
                     "-map", "0", "-map", "1", "-c:v", "png", "-disposition:v:0", "attached_pic", "-c:a", "aac",
                     path("song.mp4").string()},
                    &code, &err);
  ASSERT_EQ(code, 0) << err;
  auto song = probe_media(test::ffprobe_path(), path("song.mp4"));
  ASSERT_FALSE(song);
  // The refusal names the cause: no video stream, only a cover picture.
  EXPECT_EQ(song.error(), "未找到视频流（只有封面图片）");
}

TEST(ProbeReport, TheVideoStreamFfmpegWouldChoose) {
  // Largest picture first, "default" worth 5 million pixels, covers never.
  struct Row {
    const char* name;
    const char* streams;
    // index is the chosen video stream, width is its width, and videos counts video streams that
    // are not pictures.
    int index, width, videos;
  } rows[] = {
      {"larger wins", R"([{"index":0,"codec_type":"video","codec_name":"h264","width":320,"height":180},
                          {"index":1,"codec_type":"video","codec_name":"h264","width":1280,"height":720}])",
       1, 1280, 2},
      {"default outweighs size", R"([{"index":0,"codec_type":"video","codec_name":"h264","width":1280,"height":720},
                          {"index":1,"codec_type":"video","codec_name":"h264","width":640,"height":360,
                           "disposition":{"default":1}}])",
       1, 640, 2},
      {"equal: the first", R"([{"index":0,"codec_type":"audio"},
                          {"index":1,"codec_type":"video","codec_name":"h264","width":64,"height":64},
                          {"index":2,"codec_type":"video","codec_name":"hevc","width":64,"height":64}])",
       1, 64, 2},
      {"a large cover is no video", R"([{"index":0,"codec_type":"video","codec_name":"mjpeg","width":3000,"height":3000,
                          "disposition":{"attached_pic":1}},
                          {"index":1,"codec_type":"video","codec_name":"h264","width":64,"height":64}])",
       1, 64, 1},
      {"a one-frame PNG track is no video", R"([{"index":0,"codec_type":"video","codec_name":"png","width":3000,
                          "height":3000,"nb_frames":"1","avg_frame_rate":"25/1"},
                          {"index":1,"codec_type":"video","codec_name":"h264","width":64,"height":64}])",
       1, 64, 1},
      {"a PNG track without a frame count (Matroska) is a picture",
       R"([{"index":0,"codec_type":"video","codec_name":"png","width":320,"height":240,"avg_frame_rate":"25/1"},
           {"index":1,"codec_type":"video","codec_name":"h264","width":64,"height":64}])",
       1, 64, 1},
      {"a moving MJPEG camera clip is video", R"([{"index":0,"codec_type":"video","codec_name":"mjpeg","width":640,
                          "height":480,"nb_frames":"300","avg_frame_rate":"30/1"}])",
       0, 640, 1},
  };
  // In "default outweighs size", 1280 × 720 = 921,600 loses to 640 × 360 = 230,400 plus the
  // 5,000,000 default bonus. In "equal", both are 64x64, so the first video, index 1, wins and the
  // audio at 0 is never a candidate.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto p = parse_probe_report(std::string(R"({"streams":)") + r.streams + "}");
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->video_index, r.index);
    EXPECT_EQ(p->width, r.width);
    EXPECT_EQ(p->video_streams, r.videos);
    // The label is the ffmpeg stream specifier on input 0 for the chosen index.
    EXPECT_EQ(p->video_label(), "0:" + std::to_string(r.index));
  }
}

// ------------------------------------------------- 4. audio tracks, subtitles

TEST_F(RealMedia, SeveralAudioTracksAndSubtitles) {
  test::make_clip_with_tracks(path("src/two.mkv"), tiny(320, 180), 2, true);
  test::make_clip_with_tracks(path("src/two_subs.mp4"), tiny(320, 180), 2, true);
  const auto sums = test::tree_checksums(path("src"));
  struct Row {
    std::string name;
    JobShape shape;
    int audio_out;
  };
  JobShape volume = fission_shape("source", false);
  // Turning on an audio step (volume 0.8) is what cuts the output down to the first audio track.
  std::get<FissionKind>(volume.config.kind).options.audioVolume = true;
  std::get<FissionKind>(volume.config.kind).options.volume = 0.8;
  const Row rows[] = {{"plain fission keeps both", fission_shape("min720p", true), 2},
                      {"conversion keeps both", convert_shape("toPortrait", "crop"), 2},
                      {"an audio step keeps the first", volume, 1}};
  for (const char* file : {"src/two.mkv", "src/two_subs.mp4"}) {
    auto probe = probe_media(test::ffprobe_path(), path(file));
    ASSERT_TRUE(probe) << probe.error();
    // Both sources carry two audio tracks and one subtitle stream, in Matroska and MP4 alike.
    EXPECT_EQ(probe->audio_tracks, 2);
    EXPECT_EQ(probe->subtitle_streams, 1);
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(file) + ": " + r.name);
      const auto a = run_copy(r.shape.config, path(file), path("out/" + r.name));
      ASSERT_EQ(a.code, 0) << a.err;
      const auto facts = test::probe_file(a.plan.output);
      EXPECT_EQ(facts.audio_streams, r.audio_out);
      // Subtitles are dropped in every shape.
      EXPECT_EQ(facts.subtitle_streams, 0);
      EXPECT_EQ(facts.video_streams, 1);
      // audio_tracks_line picks its text from the plan's audio selector: two tracks kept gives the
      // all-kept line, and one gives the first-only line.
      EXPECT_EQ(audio_tracks_line(*probe, a.plan.audio_selector),
                r.audio_out == 2 ? "共 2 条音轨，全部保留" : "共 2 条音轨，音频处理只作用于第 1 条，成品只保留第 1 条");
    }
  }
  const auto r = run_job(dir_->path(), config_json(path("src"), path("dst"), fission_kind({{"audioVolume", true}})));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("共 2 条音轨，音频处理只作用于第 1 条，成品只保留第 1 条"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("字幕流 1 条不写入成品（成品只含画面和音轨）"), std::string::npos) << r.out;
  EXPECT_EQ(test::tree_checksums(path("src")), sums);
}

// ---------------------------------------------------------------- 5. containers

TEST_F(RealMedia, EverySourceContainerUnderEveryContainerSetting) {
  struct Source {
    const char* ext;
    const char* vcodec;
    const char* acodec;
    // Only webm and mpg change extension under "keep", since their containers cannot hold H.264
    // with the chosen audio.
    const char* kept;   // the extension "keep" gives
  } sources[] = {{"webm", "libvpx-vp9", "libopus", "mp4"}, {"flv", "libx264", "aac", "flv"},
                 {"avi", "libx264", "aac", "avi"},         {"ts", "libx264", "aac", "ts"},
                 {"3gp", "libx264", "aac", "3gp"},         {"m4v", "libx264", "aac", "m4v"},
                 {"mov", "libx264", "aac", "mov"},         {"mkv", "libx264", "aac", "mkv"},
                 {"mpg", "mpeg2video", "mp2", "mp4"},      {"wmv", "wmv2", "wmav2", "wmv"}};
  for (const auto& s : sources)
    test::make_clip_coded(path(std::string("src/clip_") + s.ext + "." + s.ext), tiny(320, 180), s.vcodec, s.acodec);
  // Ogg video is not among the names a job takes.
  test::make_clip_coded(path("src/clip_ogv.ogv"), tiny(320, 180), "libtheora", "libvorbis");
  const auto sums = test::tree_checksums(path("src"));
  for (const char* container : {"keep", "mp4", "mkv"}) {
    SCOPED_TRACE(container);
    const fs::path dst = path(std::string("dst_") + container);
    const auto r = run_job(dir_->path(), config_json(path("src"), dst, fission_kind(), {{"container", container}}));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("共发现 10 个视频素材"), std::string::npos) << r.out;
    for (const auto& s : sources) {
      SCOPED_TRACE(s.ext);
      // Under "keep" the output extension comes from the kept column; otherwise it is the
      // container setting itself.
      const std::string ext = std::string(container) == "keep" ? s.kept : container;
      const fs::path out = dst / (std::string("clip_") + s.ext + "." + ext);
      ASSERT_TRUE(fs::exists(out)) << r.out;
      const auto f = test::probe_file(out);
      EXPECT_EQ(f.video_codec, "h264");
      EXPECT_TRUE(f.has_audio);
      // Every picture (an AVI source's timestamps may give one more); the
      // length loosely, as FLV, AVI and ASF add the AAC encoder's padding.
      EXPECT_GE(f.frames, 4);
      EXPECT_LE(f.frames, 5);
      EXPECT_NEAR(f.duration, 0.4, 0.35);
      // Only under "keep", and only for webm and mpg, does the output move to .mp4. The note says
      // WebM for webm and MPEG for mpg.
      const bool moved = std::string(container) == "keep" && ext != s.ext;
      const std::string note = std::string(s.ext == std::string("webm") ? "WebM" : "MPEG") +
                               " 容器不能存放 H.264 视频和所选音频，成品改存为 MP4（.mp4）";
      if (moved) {
        // Once per file, in the log and in the file list.
        const auto first = r.out.find(note);
        EXPECT_NE(first, std::string::npos) << r.out;
        // A second search starting one past the first hit must fail, so the note appears exactly
        // once in the output.
        EXPECT_EQ(r.out.find(note, first + 1), std::string::npos) << r.out;
      }
    }
    // An explicit mp4 or mkv setting never produces the container note.
    if (std::string(container) != "keep") EXPECT_EQ(r.out.find("容器不能存放"), std::string::npos) << r.out;
  }
  EXPECT_EQ(test::tree_checksums(path("src")), sums);

  // The file list hears of the change; plan and exec write the same name;
  // verify pairs clip_webm.mp4 with clip_webm.webm.
  fs::create_directories(path("one"));
  fs::copy_file(path("src/clip_webm.webm"), path("one/clip_webm.webm"));
  const Json cfg = config_json(path("one"), path("dst_plan"), fission_kind());
  // start_job on this single webm reports the .mp4 change in the file's note.
  const auto ev = test::fissora_cli({"invoke", "start_job", Json{{"config", cfg}}.dump()});
  EXPECT_NE(ev.out.find("\"file_note\":\"改存为 .mp4\""), std::string::npos) << ev.out;
  std::ofstream(path("plan.json")) << cfg.dump();
  const auto plan = test::fissora_cli({"plan", path("plan.json").string()});
  ASSERT_EQ(plan.code, 0) << plan.err;
  EXPECT_NE(plan.out.find("clip_webm.mp4"), std::string::npos) << plan.out;
  // plan's output is saved as JSONL for exec.
  std::ofstream(path("plan.jsonl")) << plan.out;
  // start_job already wrote into dst_plan, so the folder is removed to make sure exec itself
  // writes clip_webm.mp4.
  fs::remove_all(path("dst_plan"));
  const auto exec = test::fissora_cli({"exec", path("plan.jsonl").string()});
  EXPECT_EQ(exec.code, 0) << exec.out << exec.err;
  EXPECT_TRUE(fs::exists(path("dst_plan/clip_webm.mp4")));
  const auto v = test::fissora_cli({"verify", path("one").string(), path("dst_plan").string(), "--json"});
  EXPECT_NE(v.out.find("clip_webm.mp4"), std::string::npos) << v.out << v.err;
  // No opening of a non-empty unpaired list means verify paired every file.
  EXPECT_EQ(v.out.find("\"unpaired\":[\""), std::string::npos) << v.out;
}

// ------------------------------------------------------- 9. refused files

TEST_F(RealMedia, ProbeFailuresNameTheirCause) {
  test::make_clip(path("base/whole.mp4"), tiny(320, 180));
  fs::create_directories(path("src"));
  std::ofstream(path("src/empty.mp4")).close();
  std::ofstream(path("src/notes.mp4")) << "hello, this is not a video\n";
  {
    // The first 40 % of an MP4 whose index sits at its end.
    std::ifstream in(path("base/whole.mp4"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Two fifths of the bytes, for example the first 4,000 of 10,000, cut the file off before its
    // index.
    std::ofstream(path("src/cut.mp4"), std::ios::binary) << bytes.substr(0, bytes.size() * 2 / 5);
  }
  int code = 0;
  std::string err;
  test::run_program(test::ffmpeg_path(),
                    {"-y", "-v", "error", "-f", "lavfi", "-i", "sine=duration=0.5", "-c:a", "aac",
                     path("src/sound.ts").string()},
                    &code, &err);
  ASSERT_EQ(code, 0) << err;
  struct Row {
    const char* file;
    const char* reason;
  } rows[] = {{"cut.mp4", kProbeDamaged},
              {"empty.mp4", kProbeEmpty},
              {"notes.mp4", kProbeNotVideo},
              {"sound.ts", kProbeNoVideo}};
  const auto sums = test::tree_checksums(path("src"));
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    auto p = probe_media(test::ffprobe_path(), path(std::string("src/") + r.file));
    ASSERT_FALSE(p);
    EXPECT_EQ(probe_failure_reason(p.error()), r.reason) << p.error();
  }
  // gone.mp4 is never created, so the probe fails as vanished.
  auto gone = probe_media(test::ffprobe_path(), path("src/gone.mp4"));
  ASSERT_FALSE(gone);
  EXPECT_EQ(probe_failure_reason(gone.error()), cause::kVanished) << gone.error();

  // The log keeps ffprobe's words; the file list gets the cause.
  const auto ev = test::fissora_cli(
      {"invoke", "start_job", Json{{"config", config_json(path("src"), path("dst"), fission_kind())}}.dump()});
  // The log keeps ffprobe's exit code and message after the cause.
  EXPECT_NE(ev.out.find("探测失败: 文件不完整或已损坏（ffprobe 退出码 1: moov atom not found"), std::string::npos)
      << ev.out;
  // Each file's file_error carries only the cause, after the probe-failure prefix.
  for (const auto& r : rows)
    EXPECT_NE(ev.out.find(std::string("\"file_error\":\"探测失败: ") + r.reason + "\""), std::string::npos)
        << r.file << "\n" << ev.out;
  EXPECT_EQ(test::tree_checksums(path("src")), sums);
}

TEST(ProbeFailure, CauseFromFfprobeAndTheFirstBytes) {
  // A 4-byte box size followed by "ftypisom", the start of an MP4 file.
  const std::string mp4_head = std::string("\0\0\0\x20", 4) + "ftypisom";
  struct Row {
    const char* name;
    std::string err, head;
    const char* reason;
  } rows[] = {
      {"no access", "x.mp4: Permission denied\n", mp4_head, cause::kDenied},
      {"vanished", "x.mp4: No such file or directory\n", "", cause::kVanished},
      {"read error", "x.mp4: Input/output error\n", mp4_head, kProbeUnreadable},
      {"index missing", "[mov] moov atom not found\nx.mp4: Invalid data found when processing input\n", mp4_head,
       kProbeDamaged},
      {"text named .mp4", "[mov] moov atom not found\nx.mp4: Invalid data found when processing input\n", "hello",
       kProbeNotVideo},
      {"MP4 start, rest unreadable", "x.mp4: Invalid data found when processing input\n", mp4_head, kProbeDamaged},
      {"Matroska start", "x.mkv: Invalid data found when processing input\n", "\x1A\x45\xDF\xA3 rest", kProbeDamaged},
      {"text", "x.mp4: Invalid data found when processing input\n", "hello", kProbeNotVideo},
      {"nothing known", "", "", kProbeNotVideo},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The stderr text decides first: permission denied, a missing file and an I/O error each give
    // their own cause. Invalid-data errors then fall to the first bytes, where an MP4 or Matroska
    // start means damaged and anything else means not a video.
    EXPECT_EQ(classify_probe_failure(r.err, r.head), r.reason);
  }
  // The detail in full-width parentheses is stripped, leaving only the cause.
  EXPECT_EQ(probe_failure_reason("不是视频文件（ffprobe 退出码 1: Invalid data）"), "不是视频文件");
  // A message without a detail comes back unchanged.
  EXPECT_EQ(probe_failure_reason("未找到视频流"), "未找到视频流");
}
