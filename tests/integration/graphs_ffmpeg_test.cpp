// The graphs and argument lists, run through the real ffmpeg on tiny clips:
// every fission step alone, the strongest preset planned by the job's planner
// on every kind of clip, every conversion mode both ways, watermark sizes and
// positions.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>

#include "filter/convert_graph.h"
#include "filter/encode_args.h"
#include "filter/fission_graph.h"
#include "filter/variant.h"
#include "job/copy/copy_plan.h"
#include "job/input/probe.h"
#include "options/presets.h"
#include "platform/paths.h"
#include "support/clips.h"
#include "support/fission_options.h"
#include "support/temp_dir.h"

using namespace fissora;
namespace fs = std::filesystem;

namespace {

// A source clip for the suite: name is what clip() looks up, shape both makes the file and says
// whether it has sound, and path is filled in by SetUpTestSuite.
struct Clip {
  std::string name;
  test::ClipSpec shape;
  fs::path path;
};

// Every output is sized at 320 x 180 so each ffmpeg run stays quick; policy picks between the
// source size and that custom size.
QualityOptions small_quality(const std::string& policy = "source") { return test::quick_quality(policy, 320, 180); }

// The page's "extreme" preset over the page's starting values, as the page sends it.
FissionOptions extreme_preset() {
  // Starts from the page's starting values before applying the preset, so fields the preset leaves
  // alone keep the page's values.
  FissionOptions o = page_fission_defaults();
  const auto extreme = find_preset("extreme");
  // A missing preset throws, so the test fails instead of silently running with the defaults.
  if (!extreme) throw std::runtime_error("no preset extreme");
  apply_preset(o, *extreme);
  return o;
}

// Only the picture passes, untouched: the base every single-step case adds to.
FissionOptions bare() {
  FissionOptions o = page_fission_defaults();
  // A default-constructed Preset is what clears the steps, so each single-step case switches on
  // exactly the one it names.
  apply_preset(o, Preset{});
  return o;
}

// N/A and an empty value also count as square, since the probe may report those when the file
// stores no aspect ratio.
bool sar_is_square(const std::string& sar) { return sar == "1:1" || sar == "N/A" || sar.empty(); }

class GraphsFfmpeg : public testing::Test {
 protected:
  // The clips are made once and shared by every test in the suite. Without ffmpeg this returns
  // early, and SetUp then skips each test.
  static void SetUpTestSuite() {
    if (!test::have_ffmpeg()) return;
    dir_ = std::make_unique<test::TempDir>("graphs");
    const auto t0 = std::chrono::steady_clock::now();
    // The four shapes cover a landscape frame, a portrait frame, a clip without sound, and a frame
    // of odd size with a low sample rate.
    clips_ = {
        {"landscape", {320, 180, 1.0, true, 44100, 15}, {}},
        {"portrait", {180, 320, 1.0, true, 48000, 15}, {}},
        {"silent", {320, 180, 1.0, false, 44100, 15}, {}},
        {"odd", {321, 181, 1.0, true, 22050, 15}, {}},
    };
    for (auto& c : clips_) {
      c.path = dir_->path() / ("src_" + c.name + ".mp4");
      test::make_clip(c.path, c.shape);
    }
    image_ = dir_->path() / "wm.png";
    test::make_image(image_, 64, 32);
    std::printf("  clips made in %.2f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  // Resetting the pointer removes the temp folder along with every clip and output.
  static void TearDownTestSuite() { dir_.reset(); }

  void SetUp() override {
    if (!test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not found";
  }

  // A linear search by name; an unknown name throws, so a misspelt clip fails the test.
  static const Clip& clip(const std::string& name) {
    for (const auto& c : clips_)
      if (c.name == name) return c;
    throw std::runtime_error("no clip " + name);
  }

  // W and H are the size the planner promised, sound is whether the output should carry audio, and
  // facts are what probing the written file found.
  struct Outcome {
    int code = -1;
    std::string err;
    test::StreamFacts facts;
    int32_t W = 0, H = 0;
    bool sound = false;
    std::string graph;
    fs::path output;
  };

  // run only fills code and err. The callers add what they expected, and the facts once ffmpeg has
  // succeeded.
  static Outcome run(const std::vector<std::string>& args) {
    Outcome r;
    test::run_program(test::ffmpeg_path(), args, &r.code, &r.err);
    return r;
  }

  // One fission copy of a clip with the given values, planned by the job's
  // own planner.
  static Outcome fission(const Clip& c, const FissionOptions& o, const CopyVariant& v_in, const std::string& tag,
                         const QualityOptions& q = small_quality()) {
    JobConfig cfg;
    cfg.srcDir = platform::path_text(dir_->path());
    cfg.dstDir = platform::path_text(dir_->path() / ("f_" + c.name + "_" + tag));
    cfg.quality = q;
    cfg.kind = FissionKind{o, 1};
    CopyVariant v = v_in;
    // With the watermark on and no image in the variant, the suite's 64 x 32 image is used.
    if (o.watermark && !v.wm_image) v.wm_image = image_;

    Outcome r;
    auto probe = probe_media(test::ffprobe_path(), c.path);
    // On a probe failure the Outcome keeps code -1, so expect_good's assertion fails and shows the
    // error in its message.
    if (!probe) {
      r.err = "probe: " + probe.error();
      return r;
    }
    const InputPlan in = plan_input(cfg, c.path, *probe, o.seed);
    // plan_copy_with takes the given variant instead of drawing one, so each case sets rotation,
    // speed, shift and the rest itself.
    const CopyPlan plan = plan_copy_with(cfg, "libx264", in, 1, v);
    // ffmpeg does not create folders, so the output's folder must exist before it runs.
    fs::create_directories(plan.output.parent_path());

    r = run(plan.args);
    r.W = plan.width;
    r.H = plan.height;
    // Whether sound should survive depends on the job config and on whether the source has audio,
    // e.g. the silent clip never gets any.
    r.sound = sound_out(cfg, c.shape.audio);
    r.graph = plan.graph;
    r.output = plan.output;
    if (r.code == 0) r.facts = test::probe_file(plan.output);
    return r;
  }

  static Outcome conversion(const Clip& c, const ConvertOptions& o, const std::string& tag) {
    JobConfig cfg;
    cfg.quality = small_quality();
    cfg.kind = ConvertKind{o};
    // The conversion graph reports the frame size it produces, and that becomes the size the
    // output is checked against.
    const auto g = build_conversion_graph(o);
    EncodeArgsInput a;
    a.config = &cfg;
    a.encoder = "libx264";
    a.input = c.path.string();
    a.graph = g.graph;
    a.has_audio = c.shape.audio;
    // An audio selector is passed only for clips that have sound.
    if (c.shape.audio) a.audio_selector = "0:a";
    a.output = (dir_->path() / ("c_" + c.name + "_" + tag + ".mp4")).string();
    Outcome r = run(build_encode_args(a));
    r.W = g.width;
    r.H = g.height;
    r.sound = sound_out(cfg, c.shape.audio);
    r.graph = g.graph;
    if (r.code == 0) r.facts = test::probe_file(a.output);
    return r;
  }

  // A good output has exit 0, a video stream of exactly the planned size with square pixels, audio
  // exactly when expected, and at least one frame.
  static void expect_good(const Outcome& r) {
    ASSERT_EQ(r.code, 0) << r.graph << "\n" << r.err;
    EXPECT_TRUE(r.facts.has_video);
    EXPECT_EQ(r.facts.width, r.W);
    EXPECT_EQ(r.facts.height, r.H);
    EXPECT_TRUE(sar_is_square(r.facts.sar)) << r.facts.sar;
    EXPECT_EQ(r.facts.has_audio, r.sound);
    EXPECT_GT(r.facts.frames, 0);
  }

  static inline std::unique_ptr<test::TempDir> dir_;
  static inline std::vector<Clip> clips_;
  static inline fs::path image_;
};

// The watermark sits in the centre and the audio bitrate is fixed at 128k; every other field keeps
// its default.
CopyVariant fixed_variant() {
  CopyVariant v;
  v.audio_bitrate = "128k";
  v.wm_position = "center";
  return v;
}

}  // namespace

TEST_F(GraphsFfmpeg, EachFissionStepAlone) {
  using Set = std::function<void(FissionOptions&, CopyVariant&)>;
  struct Case {
    const char* name;
    Set set;
    // From the 1 s landscape clip: speed 0.8 gives 1/0.8 = 1.25 s and speed 1.25 gives 0.8 s. A
    // 200 ms trim gives 0.6 s, so it is cut from both ends. A pitch change must keep the length at
    // 1.0 s.
    double duration = 0;  // expected output duration in seconds, 0: not checked
  } cases[] = {
      {"scale", [](auto& o, auto&) { o.scale = true; }},
      {"crop", [](auto& o, auto&) { o.crop = true; o.cropPercent = 10; }},
      {"zoom", [](auto& o, auto&) { o.zoom = true; o.zoomPercent = 10; }},
      {"shift", [](auto& o, auto& v) { o.shift = true; o.shiftPx = 60; v.shift_x = 32; v.shift_y = 18; }},
      {"rotate", [](auto& o, auto& v) { o.rotate = true; v.rotation = -15; }},
      {"hflip", [](auto& o, auto&) { o.hflip = true; }},
      {"vflip", [](auto& o, auto&) { o.vflip = o.hflip = true; }},
      {"border", [](auto& o, auto&) { o.border = true; o.borderPx = 100; o.borderColor = "#ff8800"; }},
      {"eq", [](auto& o, auto&) { o.eq = true; o.brightness = 0.1; o.contrast = 1.1; o.saturation = 0.9; }},
      {"gamma", [](auto& o, auto&) { o.gamma = true; o.gammaVal = 1.1; }},
      {"hue", [](auto& o, auto&) { o.hue = true; o.hueShift = -15; }},
      {"temp", [](auto& o, auto&) { o.temp = true; o.temperature = 9000; }},
      {"sharpen", [](auto& o, auto&) { o.sharpen = true; o.sharpenAmount = 2; }},
      {"blur", [](auto& o, auto&) { o.blur = true; o.blurSigma = 2; }},
      {"noise", [](auto& o, auto&) { o.noise = true; o.noiseStrength = 30; }},
      {"vignette", [](auto& o, auto&) { o.vignette = true; o.vignetteAngle = 1.6; }},
      {"denoise", [](auto& o, auto&) { o.denoise = true; o.denoiseStrength = 12; }},
      {"deband min", [](auto& o, auto&) { o.deband = true; o.debandStrength = 0; }},
      {"deband max", [](auto& o, auto&) { o.deband = true; o.debandStrength = 100; }},
      {"grayscale", [](auto& o, auto&) { o.grayscale = true; }},
      {"sepia", [](auto& o, auto&) { o.sepia = true; }},
      {"speed slow", [](auto& o, auto& v) { o.speed = true; v.speed = 0.8; }, 1.25},
      {"speed fast", [](auto& o, auto& v) { o.speed = true; v.speed = 1.25; }, 0.8},
      {"fps", [](auto& o, auto&) { o.fps = true; o.fpsValue = 24; }},
      {"trim", [](auto& o, auto&) { o.trim = true; o.trimMs = 200; }, 0.6},
      {"watermark", [](auto& o, auto&) { o.watermark = true; }},
      {"volume", [](auto& o, auto&) { o.audioVolume = true; o.volume = 0.9; }},
      {"pitch", [](auto& o, auto&) { o.audioPitch = true; o.pitch = 1.05; }, 1.0},
      {"samplerate", [](auto& o, auto&) { o.audioSamplerate = true; o.sampleRate = 22050; }},
      {"audio remove", [](auto& o, auto&) { o.audioRemove = true; }},
      {"reencode at drawn rate", [](auto& o, auto& v) { o.audioReencode = true; v.audio_bitrate = "112k"; }},
      {"strip metadata", [](auto& o, auto&) { o.stripMetadata = true; }},
      {"gop", [](auto& o, auto&) { o.gop = true; o.gopSize = 12; }},
      {"faststart", [](auto& o, auto&) { o.faststart = true; }},
  };
  // The counter gives each case its own output folder, so earlier results cannot be mistaken for
  // later ones.
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FissionOptions o = bare();
    CopyVariant v = fixed_variant();
    c.set(o, v);
    const auto r = fission(clip("landscape"), o, v, "step" + std::to_string(i++));
    expect_good(r);
    // FFmpeg's constant-rate output may hold the last picture up to two frames
    // (at 15 fps) longer than the sound when frames were dropped for speed.
    if (c.duration > 0) EXPECT_NEAR(r.facts.duration, c.duration, 0.15) << r.graph;
  }
}

// The strongest preset through the job's own planner, copy 1 of each clip
// drawn as a job with a fixed seed draws it, then run as the job runs it.
TEST_F(GraphsFfmpeg, ExtremePresetOnEveryClip) {
  FissionOptions o = extreme_preset();
  // A fixed seed makes the drawn variant, and so the expected speed, the same on every run.
  o.seed = 2024;
  for (const auto& c : clips_) {
    for (const char* policy : {"source", "custom"}) {
      SCOPED_TRACE(c.name + " " + policy);
      JobConfig cfg;
      cfg.srcDir = platform::path_text(dir_->path());
      cfg.dstDir = platform::path_text(dir_->path() / (std::string("extreme_") + policy));
      cfg.quality = small_quality(policy);
      // For the portrait clip the custom width and height are swapped, so the custom size follows
      // the clip's orientation.
      if (c.shape.height > c.shape.width) std::swap(cfg.quality.customW, cfg.quality.customH);
      cfg.kind = FissionKind{o, 1};
      auto probe = probe_media(test::ffprobe_path(), c.path);
      ASSERT_TRUE(probe) << probe.error();
      const InputPlan in = plan_input(cfg, c.path, *probe, o.seed);
      // The generator is seeded from the seed, the clip's relative name and copy number 1, so the
      // draw matches what a job would make for that copy.
      Rng rng = copy_rng(o.seed, in.rel_name, 1);
      // The callback hands the planner the suite's own image as the watermark.
      auto plan = plan_copy(cfg, "libx264", in, 1, rng,
                            []() -> Result<std::pair<fs::path, bool>> { return std::make_pair(image_, false); });
      ASSERT_TRUE(plan) << plan.error();
      // The drawn variant must be present, because its speed sets the expected duration below.
      ASSERT_TRUE(plan->variant);
      fs::create_directories(plan->output.parent_path());

      Outcome r = run(plan->args);
      // From the file as it is: x264 keeps the "odd" clip's frame even.
      const auto size = output_frame_size(probe->width, probe->height, cfg.quality, o.scale);
      r.W = size.width;
      r.H = size.height;
      r.sound = sound_out(cfg, c.shape.audio);
      r.graph = plan->graph;
      if (r.code == 0) r.facts = test::probe_file(plan->output);
      // With 1 s clips the expected duration is 0.92 s divided by the drawn speed; a speed of
      // 1.15, for example, gives 0.8 s.
      expect_good(r);
      // Trimmed by 40 ms at each end, then played at the drawn speed.
      EXPECT_NEAR(r.facts.duration, (c.shape.seconds - 0.08) / plan->variant->speed, 0.15) << r.graph;
    }
  }
}

TEST_F(GraphsFfmpeg, ScaleOffWithOddSource) {
  // The shared "odd" clip is 4:2:0, which ffmpeg makes even on the way in; a
  // 4:4:4 one keeps its 321 x 181 frame in the file the planner probes.
  Clip odd{"odd444", {321, 181, 1.0, true, 22050, 15}, dir_->path() / "src_odd444.mp4"};
  int code = -1;
  std::string err;
  test::run_program(test::ffmpeg_path(),
                    {"-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                     "testsrc=size=321x181:rate=15:duration=1", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=22050:duration=1", "-c:v", "libx264", "-preset", "ultrafast",
                     "-pix_fmt", "yuv444p", "-c:a", "aac", "-b:a", "64k", "-shortest", odd.path.string()},
                    &code, &err);
  ASSERT_EQ(code, 0) << err;
  // Confirms the 4:4:4 file really keeps the odd width, so the case below exercises an odd source.
  ASSERT_EQ(test::probe_file(odd.path).width, 321);

  FissionOptions o = bare();
  // Crop, rotate and zoom are on while scale stays off, so the output size comes straight from the
  // source frame.
  o.crop = o.rotate = o.zoom = true;
  CopyVariant v = fixed_variant();
  v.rotation = 2;
  const auto r = fission(odd, o, v, "scale_off");
  // With scale off, the plan rounds the odd 321 x 181 frame up to the next even size, 322 x 182.
  EXPECT_EQ(r.W, 322);
  EXPECT_EQ(r.H, 182);
  expect_good(r);
}

TEST_F(GraphsFfmpeg, WatermarkSizesAndPositions) {
  // 2 scales × 6 positions × 2 clips gives 24 runs. "xyz" is not a known position, and it must
  // still produce a good file.
  for (double scale : {100.0, 30.0}) {
    for (const char* pos : {"tl", "tr", "bl", "br", "center", "xyz"}) {
      for (const char* name : {"landscape", "portrait"}) {
        SCOPED_TRACE(testing::Message() << scale << "% " << pos << " " << name);
        FissionOptions o = bare();
        o.watermark = true;
        o.wmScale = scale;
        o.wmOpacity = 0.5;
        CopyVariant v = fixed_variant();
        v.wm_position = pos;
        // Landscape and portrait share this tag, but fission() puts the clip name in the folder,
        // so their outputs stay apart.
        expect_good(fission(clip(name), o, v, "wm" + std::to_string(int(scale)) + pos));
      }
    }
  }
}

// An opaque red mark on a blue picture must land where its position says.
TEST_F(GraphsFfmpeg, WatermarkLandsAtItsPosition) {
  // The blue clip has no sound and lasts half a second, which is enough for one frame to sample.
  Clip blue{"blue", {320, 180, 0.5, false, 44100, 15}, dir_->path() / "src_blue.mp4"};
  int code = -1;
  std::string err;
  test::run_program(test::ffmpeg_path(),
                    {"-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                     "color=c=blue:size=320x180:rate=15:duration=0.5", "-c:v", "libx264", "-preset", "ultrafast",
                     "-pix_fmt", "yuv420p", blue.path.string()},
                    &code, &err);
  ASSERT_EQ(code, 0) << err;

  // Centres of the five places of a 96 x 48 mark (30 % of 320; the image is 64 x 32).
  struct Spot {
    // At 96 wide, the 2:1 image is 48 tall, giving half sizes of 48 and 24. That puts tl at (48,
    // 24), tr at 320 − 48 = 272, bl at 180 − 24 = 156, and the centre at (160, 90).
    const char* pos;
    int x, y;
  } spots[] = {{"tl", 48, 24}, {"tr", 272, 24}, {"bl", 48, 156}, {"br", 272, 156}, {"center", 160, 90}};
  for (const char* pos : {"tl", "tr", "bl", "br", "center", "xyz"}) {
    SCOPED_TRACE(pos);
    FissionOptions o = bare();
    o.watermark = true;
    o.wmScale = 30;
    o.wmOpacity = 1;
    CopyVariant v = fixed_variant();
    v.wm_position = pos;
    const auto r = fission(blue, o, v, std::string("spot_") + pos);
    expect_good(r);
    const fs::path& out = r.output;
    // Decodes the first frame to raw RGB24 on stdout.
    const std::string rgb = test::run_program(
        test::ffmpeg_path(),
        {"-hide_banner", "-loglevel", "error", "-i", out.string(), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
         "rgb24", "pipe:1"},
        &code);
    ASSERT_EQ(code, 0);
    // One frame of 320 × 180 pixels at 3 bytes each is 172800 bytes.
    ASSERT_EQ(rgb.size(), size_t{320 * 180 * 3});
    // An unknown position is expected to put the mark at top left.
    const std::string expected_pos = std::string(pos) == "xyz" ? "tl" : pos;
    for (const auto& s : spots) {
      // Pixel (x, y) starts at (y·320 + x)·3, with red at +0 and blue at +2.
      const size_t at = (size_t(s.y) * 320 + size_t(s.x)) * 3;
      const int red = static_cast<unsigned char>(rgb[at]), blue_v = static_cast<unsigned char>(rgb[at + 2]);
      // The thresholds allow for the colour shift that lossy encoding causes, while still telling
      // red from blue.
      const bool is_red = red > 180 && blue_v < 80;
      // Only the expected spot may be red, which also proves the mark did not land in any of the
      // other four places.
      EXPECT_EQ(is_red, expected_pos == s.pos) << "spot " << s.pos << ": r=" << red << " b=" << blue_v;
    }
  }
}

// Four ways × five modes gives 20 conversions, covering both directions, the odd-sized clip and
// the clip with no sound.
TEST_F(GraphsFfmpeg, EveryConversionModeBothWays) {
  struct Way {
    const char *direction, *ratio, *clip;
  } ways[] = {{"toPortrait", "9:16", "landscape"},
              {"toLandscape", "16:9", "portrait"},
              {"toPortrait", "4:5", "odd"},
              {"toLandscape", "21:9", "silent"}};
  for (const auto& w : ways) {
    for (const char* mode : {"blur", "color", "crop", "stretch", "rotate"}) {
      SCOPED_TRACE(testing::Message() << w.direction << " " << w.ratio << " " << mode << " from " << w.clip);
      ConvertOptions o;
      o.direction = w.direction;
      o.ratio = w.ratio;
      o.mode = mode;
      // The output size for each case comes from the conversion graph, so the 720p setting is
      // checked through expect_good.
      o.resolution = "720p";
      o.bgColor = "#3366cc";
      expect_good(conversion(clip(w.clip), o, std::string(w.direction) + "_" + w.ratio + "_" + mode));
    }
  }
}
