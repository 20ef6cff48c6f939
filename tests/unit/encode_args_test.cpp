/*
 * Checks the helpers that turn a job's settings into an ffmpeg command line: output frame size,
 * output file extension, encoder choice and the full argument list from build_encode_args. Small
 * builders make a fission or a conversion JobConfig and a base EncodeArgsInput filled with marker
 * values. Each test changes one setting and looks for a whole option-and-value run in the produced
 * list, so only the part under test is pinned down and the order of unrelated options can move.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "filter/encode_args.h"
#include "platform/paths.h"

using namespace fissora;

namespace {

using Args = std::vector<std::string>;

// Joins with single spaces and no leading space, so a whole argument list can be compared to one
// expected string or printed when a check fails.
std::string joined(const Args& a) {
  std::string s;
  for (const auto& x : a) s += (s.empty() ? "" : " ") + x;
  return s;
}

// True only when seq appears as a contiguous run, so an option is checked together with its value;
// {"-crf", "23"} does not match a "-crf" followed by another number.
bool contains_seq(const Args& a, const Args& seq) {
  return std::search(a.begin(), a.end(), seq.begin(), seq.end()) != a.end();
}

bool contains(const Args& a, const std::string& x) { return std::find(a.begin(), a.end(), x) != a.end(); }

JobConfig fission_job() {
  JobConfig c;
  FissionKind k;
  k.fission = 3;
  c.kind = k;
  return c;
}

JobConfig convert_job() {
  JobConfig c;
  c.kind = ConvertKind{};
  return c;
}

// Valid only on a config built by fission_job; on a conversion config std::get throws
// std::bad_variant_access.
FissionOptions& fo(JobConfig& c) { return std::get<FissionKind>(c.kind).options; }

// The input keeps a pointer to c, so c must outlive it. GRAPH and [a2] are markers that show up
// verbatim when passed through, and 144k differs from the 128k the tests expect from the quality
// settings, so the expected audio bitrate shows which source was used.
EncodeArgsInput basic(const JobConfig& c, const std::string& output = "/out/a.mp4") {
  EncodeArgsInput in;
  in.config = &c;
  in.encoder = "libx264";
  in.input = "/src/a.mp4";
  in.graph = "GRAPH";
  in.audio_selector = "[a2]";
  in.has_audio = true;
  in.audio_bitrate = "144k";
  in.output = output;
  return in;
}

}  // namespace

// Rows show the rules: the shorter side is scaled up to the mode's target and the other side keeps
// the aspect, rounded up to even (480x854 at min1080p: 854 * 1080 / 480 = 1921.5, giving 1922).
// Frames already larger keep their size made even, an unknown mode acts as min1080p, and a zero
// size gives the portrait target or is taken from the other side.
TEST(EncodeArgs, OutputFrameSizeTable) {
  struct Case {
    int32_t w, h;
    const char* mode;
    int32_t W, H;
  } cases[] = {
      {1280, 720, "min1080p", 1920, 1080}, {720, 1280, "min1080p", 1080, 1920}, {1080, 1350, "min1080p", 1536, 1920},
      {480, 854, "min1080p", 1080, 1922},  {1920, 800, "min1080p", 2592, 1080}, {1000, 1000, "min1080p", 1920, 1920},
      {3840, 2160, "min1080p", 3840, 2160}, {640, 360, "min720p", 1280, 720},   {1920, 1080, "min2k", 2560, 1440},
      {1281, 721, "source", 1282, 722},    {1280, 720, "weird", 1920, 1080},    {1281, 721, "min1080p", 1920, 1082},
      {0, 0, "min1080p", 1080, 1920},      {0, 720, "min1080p", 1080, 1920},    {1280, 0, "min1080p", 1920, 1080},
      {0, 0, "min720p", 720, 1280},        {3841, 2161, "min1080p", 3842, 2162},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << c.mode);
    QualityOptions q;
    q.resolutionMode = c.mode;
    const auto s = output_frame_size(c.w, c.h, q, true);
    EXPECT_EQ(s.width, c.W);
    EXPECT_EQ(s.height, c.H);
  }
}

TEST(EncodeArgs, OutputFrameSizeCustomAndScaleOff) {
  QualityOptions q;
  q.resolutionMode = "custom";
  struct Case {
    int32_t cw, ch, W, H;
  } cases[] = {{1, 5, 2, 6}, {1080, 1920, 1080, 1920}, {3, -7, 4, 2}, {2, 2, 2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cw << "x" << c.ch);
    q.customW = c.cw;
    q.customH = c.ch;
    const auto s = output_frame_size(640, 360, q, true);
    EXPECT_EQ(s.width, c.W);
    EXPECT_EQ(s.height, c.H);
  }
  // With scaling off, every mode, custom included, keeps the source size rounded up to even, so
  // 1281x721 always becomes 1282x722.
  for (const char* mode : {"min1080p", "custom", "min2k", "source"}) {
    SCOPED_TRACE(mode);
    q.resolutionMode = mode;
    const auto s = output_frame_size(1281, 721, q, false);
    EXPECT_EQ(s.width, 1282);
    EXPECT_EQ(s.height, 722);
  }
}

// keep takes the source extension in lower case and falls back to mp4 when there is none, it is
// empty, or it holds a byte outside plain letters. A dot in a folder name does not count, and an
// unknown container value such as MP4 or an empty one behaves like keep.
TEST(EncodeArgs, OutputExtension) {
  struct Case {
    const char *path, *container, *ext;
  } cases[] = {
      {"/v/clip.MOV", "keep", "mov"}, {"/v/clip", "keep", "mp4"},        {"/v/clip.", "keep", "mp4"},
      {"/v/clip.avi", "keep", "avi"}, {"/v/clip.avi", "mp4", "mp4"},     {"/v/clip.avi", "mkv", "mkv"},
      {"/v/clip.mkv", "MP4", "mkv"},  {"/v.d/clip", "keep", "mp4"},      {"C:\\v.d\\clip", "", "mp4"},
      {"/v/a.b.Mp4", "keep", "mp4"},  {"/v/clip.\xFF", "keep", "mp4"},  {"/v/视频.FLV", "keep", "flv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.path << " / " << c.container);
    EXPECT_EQ(output_extension(c.path, c.container), c.ext);
  }
}

// Only the exact text auto or an empty string defer to the detected encoder; anything else, even
// Auto, is used as written.
TEST(EncodeArgs, ChooseEncoder) {
  EXPECT_EQ(choose_encoder("auto", "h264_nvenc"), "h264_nvenc");
  EXPECT_EQ(choose_encoder("", "libx264"), "libx264");
  EXPECT_EQ(choose_encoder("h264_qsv", "libx264"), "h264_qsv");
  EXPECT_EQ(choose_encoder("Auto", "libx264"), "Auto");
}

// The full order: quiet global flags with progress on stdout, the source, the watermark as a
// second input, the graph and its two maps, video codec and quality, pixel format, audio, metadata
// stripping, faststart, and the output last.
TEST(EncodeArgs, WorkedExample) {
  JobConfig c = fission_job();
  fo(c).stripMetadata = true;
  fo(c).faststart = true;
  auto in = basic(c);
  in.input = "SOURCE";
  in.wm_image = "IMAGE";
  in.output = "OUTPUT.mp4";
  EXPECT_EQ(joined(build_encode_args(in)),
            "-y -hide_banner -loglevel warning -nostats -progress pipe:1 -i SOURCE -f image2pipe -i IMAGE -filter_complex GRAPH "
            "-map [vout] -map [a2] -c:v libx264 -preset medium -crf 23 -pix_fmt yuv420p -c:a aac -b:a 144k "
            "-map_metadata -1 -map_chapters -1 -movflags +faststart OUTPUT.mp4");
}

// NVENC maps fast, medium, slow and quality to p2, p4, p6 and p7, and any other text, even Fast,
// to p4. Only the exact rate mode bitrate switches to an 8M bitrate; Bitrate falls back to the
// constant-quality options. Encoder names match exactly, so H264_NVENC gets the libx264-style
// options.
TEST(EncodeArgs, EncoderFamiliesAndPresets) {
  struct Case {
    const char *encoder, *preset, *rate;
    Args expected;  // from "-c:v" up to "-pix_fmt"
  } cases[] = {
      {"h264_nvenc", "fast", "crf", {"-preset", "p2", "-rc", "vbr", "-cq", "23", "-b:v", "0"}},
      {"h264_nvenc", "medium", "bitrate", {"-preset", "p4", "-b:v", "8M"}},
      {"h264_nvenc", "slow", "crf", {"-preset", "p6", "-rc", "vbr", "-cq", "23", "-b:v", "0"}},
      {"h264_nvenc", "quality", "crf", {"-preset", "p7", "-rc", "vbr", "-cq", "23", "-b:v", "0"}},
      {"h264_nvenc", "Fast", "crf", {"-preset", "p4", "-rc", "vbr", "-cq", "23", "-b:v", "0"}},
      {"h264_amf", "fast", "crf", {"-quality", "speed", "-rc", "cqp", "-qp_i", "23", "-qp_p", "23"}},
      {"h264_amf", "medium", "crf", {"-quality", "balanced", "-rc", "cqp", "-qp_i", "23", "-qp_p", "23"}},
      {"h264_amf", "slow", "bitrate", {"-quality", "quality", "-b:v", "8M"}},
      {"h264_amf", "quality", "crf", {"-quality", "quality", "-rc", "cqp", "-qp_i", "23", "-qp_p", "23"}},
      {"h264_amf", "", "crf", {"-quality", "balanced", "-rc", "cqp", "-qp_i", "23", "-qp_p", "23"}},
      {"h264_qsv", "fast", "crf", {"-preset", "fast", "-global_quality", "23"}},
      {"h264_qsv", "quality", "bitrate", {"-preset", "veryslow", "-b:v", "8M"}},
      {"libx264", "slow", "crf", {"-preset", "slow", "-crf", "23"}},
      {"libx264", "quality", "Bitrate", {"-preset", "veryslow", "-crf", "23"}},
      {"H264_NVENC", "fast", "crf", {"-preset", "fast", "-crf", "23"}},  // exact names only
      {"libx265", "x", "bitrate", {"-preset", "medium", "-b:v", "8M"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.encoder << " " << c.preset << " " << c.rate);
    JobConfig cfg = convert_job();
    cfg.quality.preset = c.preset;
    cfg.quality.rateMode = c.rate;
    auto in = basic(cfg);
    in.encoder = c.encoder;
    const auto a = build_encode_args(in);
    // Slices the list between -c:v and -pix_fmt, so one case checks the encoder name and all the
    // rate options without depending on the rest.
    const auto from = std::find(a.begin(), a.end(), "-c:v");
    const auto to = std::find(a.begin(), a.end(), "-pix_fmt");
    ASSERT_NE(from, a.end());
    ASSERT_NE(to, a.end());
    EXPECT_EQ(*(from + 1), c.encoder);
    EXPECT_EQ(Args(from + 2, to), c.expected);
  }
}

// CRF is held to 0..40 and the keyframe interval to 12..300, with 0 and negative sizes giving 12.
// The -g options appear only when the fission gop option is on and never for a conversion.
TEST(EncodeArgs, NumberHolds) {
  struct Case {
    int32_t crf, gop;
    const char *n, *g;
  } cases[] = {{60, 0, "40", "12"}, {-3, 1000, "0", "300"}, {23, 60, "23", "60"}, {0, -5, "0", "12"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.crf << " / " << c.gop);
    JobConfig cfg = fission_job();
    cfg.quality.crf = c.crf;
    fo(cfg).gop = true;
    fo(cfg).gopSize = c.gop;
    const auto a = build_encode_args(basic(cfg));
    EXPECT_TRUE(contains_seq(a, {"-crf", c.n}));
    EXPECT_TRUE(contains_seq(a, {"-g", c.g, "-keyint_min", c.g}));
  }
  JobConfig off = fission_job();
  EXPECT_FALSE(contains(build_encode_args(basic(off)), "-g"));
  JobConfig conv = convert_job();
  EXPECT_FALSE(contains(build_encode_args(basic(conv)), "-g"));
}

// Sound goes out only when the source has audio and the codec is not exactly none; for fission
// audioRemove must also be off, while a conversion ignores it. Fission with reencode uses the
// copy's own bitrate, otherwise the quality settings give 128k.
TEST(EncodeArgs, SoundRules) {
  struct Case {
    const char* name;
    bool fission, has_audio, remove, reencode;
    const char* codec;
    bool with_selector;
    Args expected;  // the audio part, from after -map [vout] things: checked by presence
    bool sound;
  } cases[] = {
      {"fission own bitrate", true, true, false, true, "aac", true, {"-c:a", "aac", "-b:a", "144k"}, true},
      {"fission quality bitrate", true, true, false, false, "aac", true, {"-c:a", "aac", "-b:a", "128k"}, true},
      {"fission audioRemove", true, true, true, true, "aac", true, {"-an"}, false},
      {"codec none", true, true, false, true, "none", true, {"-an"}, false},
      {"source silent", true, false, false, true, "aac", true, {"-an"}, false},
      {"conversion", false, true, false, true, "aac", true, {"-c:a", "aac", "-b:a", "128k"}, true},
      {"conversion none", false, true, false, true, "none", true, {"-an"}, false},
      {"conversion ignores audioRemove", false, true, true, true, "aac", true, {"-c:a", "aac", "-b:a", "128k"}, true},
      {"codec None is a codec", false, true, false, true, "None", true, {"-c:a", "None", "-b:a", "128k"}, true},
      {"sound but no selector", true, true, false, true, "aac", false, {"-c:a", "aac", "-b:a", "144k"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JobConfig cfg = c.fission ? fission_job() : convert_job();
    cfg.quality.audioCodec = c.codec;
    if (c.fission) {
      fo(cfg).audioRemove = c.remove;
      fo(cfg).audioReencode = c.reencode;
    }
    auto in = basic(cfg);
    in.has_audio = c.has_audio;
    // Without a selector the audio is still encoded but no -map names a graph label for it.
    if (!c.with_selector) in.audio_selector.reset();
    const auto a = build_encode_args(in);
    EXPECT_EQ(sound_out(cfg, c.has_audio), c.sound);
    EXPECT_TRUE(contains_seq(a, c.expected)) << joined(a);
    EXPECT_EQ(contains(a, "-an"), !c.sound);
    EXPECT_EQ(contains(a, "-c:a"), c.sound);
    EXPECT_EQ(contains_seq(a, {"-map", "[a2]"}), c.sound && c.with_selector);
  }
}

// A conversion adds faststart for any .mp4 in any case; fission adds it only with the option on
// and an mp4 name, not m4v or mov. The dotted folder shows the extension comes from the file name
// alone. Metadata is stripped only for fission with stripMetadata on.
TEST(EncodeArgs, FaststartAndMetadata) {
  struct Case {
    const char* name;
    bool fission, faststart, strip;
    const char* output;
    bool movflags;
  } cases[] = {
      {"conversion mp4", false, false, true, "/o/a.mp4", true},
      {"conversion capital MP4", false, false, false, "/o/a.MP4", true},
      {"conversion mkv", false, false, false, "/o/a.mkv", false},
      {"fission faststart", true, true, true, "/o/a.mp4", true},
      {"fission faststart off", true, false, false, "/o/a.mp4", false},
      {"fission m4v", true, true, false, "/o/a.m4v", false},
      {"fission mov", true, true, false, "/o/a.mov", false},
      {"dotted folder", true, true, false, "/o/x.mp4/a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JobConfig cfg = c.fission ? fission_job() : convert_job();
    if (c.fission) {
      fo(cfg).faststart = c.faststart;
      fo(cfg).stripMetadata = c.strip;
    }
    const auto a = build_encode_args(basic(cfg, c.output));
    EXPECT_EQ(contains_seq(a, {"-movflags", "+faststart"}), c.movflags);
    EXPECT_EQ(contains_seq(a, {"-map_metadata", "-1", "-map_chapters", "-1"}), c.fission && c.strip);
    EXPECT_EQ(a.back(), c.output);
  }
}

// An empty pixel format becomes yuv420p, and without a watermark there is a single -i. The
// watermark input comes right after the source, and the image2pipe format before it makes its name
// read as one picture.
TEST(EncodeArgs, PixelFormatAndInputs) {
  JobConfig cfg = convert_job();
  cfg.quality.pixFmt = "";
  auto in = basic(cfg);
  auto a = build_encode_args(in);
  EXPECT_TRUE(contains_seq(a, {"-pix_fmt", "yuv420p"}));
  EXPECT_EQ(std::count(a.begin(), a.end(), "-i"), 1);
  cfg.quality.pixFmt = "yuv444p";
  in.wm_image = "/w/1.png";
  a = build_encode_args(in);
  EXPECT_TRUE(contains_seq(a, {"-pix_fmt", "yuv444p"}));
  // The image as one picture, its name never a pattern of numbered names.
  EXPECT_TRUE(contains_seq(a, {"-i", "/src/a.mp4", "-f", "image2pipe", "-i", "/w/1.png", "-filter_complex", "GRAPH",
                               "-map", "[vout]"}));
}

TEST(EncodeArgs, FilePathsReachTheToolsAsFilesWhateverTheirNames) {
  // Relative names that ffmpeg would read as an option or a protocol become
  // absolute; absolute paths and their bytes pass unchanged.
  const std::filesystem::path cwd = std::filesystem::current_path();
  struct Row {
    const char* path;
    std::string want;
  } const rows[] = {
      {"-out/clip.mp4", platform::path_arg((cwd / "-out/clip.mp4").make_preferred())},
      {"-report:", platform::path_arg(cwd / "-report:")},
      {"pipe:", platform::path_arg(cwd / "pipe:")},
      {"rel:src/a.mp4", platform::path_arg((cwd / "rel:src/a.mp4").make_preferred())},
#ifdef _WIN32
      {"C:\\abs\\视频.mp4", "C:\\abs\\视频.mp4"},
#else
      {"/abs/\xB2\xE2.mp4", "/abs/\xB2\xE2.mp4"},
#endif
  };
  // Relative names are made absolute against the working directory, so none can start with a dash,
  // and arg_path must read the result back as an absolute path.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    const std::string arg = tool_file_arg(platform::text_path(r.path));
    EXPECT_EQ(arg, r.want);
    EXPECT_TRUE(platform::arg_path(arg).is_absolute());
    EXPECT_NE(arg.front(), '-');
  }
}
