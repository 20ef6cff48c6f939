/*
 * Checks the exact filter-graph text that build_fission_graph produces from a FissionOptions set,
 * a per-copy CopyVariant and a FissionGraphInput giving frame size, sound and duration, and also
 * tests deband_threshold and ffmpeg_color directly. Most tests start from nothing_on(), switch on
 * one or a few steps and compare the whole graph string. In every expected graph, picture nodes
 * are chained through labels [v1], [v2] … and end in a setsar/format step into [vout]. Sound nodes
 * run [a1] … up to a closing anull, whose label becomes audio_selector.
 */
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "filter/color.h"
#include "filter/fission_graph.h"
#include "support/fission_options.h"

using namespace fissora;
using fissora::test::nothing_on;

namespace {

// Builds the input side of a graph: frame size W x H, whether the copy keeps sound, a 44100 Hz
// rate and a 10 s duration. Tests change single fields of it to reach the clamps and fallbacks.
FissionGraphInput frame(int32_t W = 1080, int32_t H = 1920, bool audio = true) {
  FissionGraphInput in;
  in.W = W;
  in.H = H;
  in.audio_out = audio;
  in.sample_rate = 44100;
  in.duration_us = 10'000'000;
  return in;
}

// Fixes only a 128k sound bitrate and a centred watermark; each case sets speed, rotation, shifts
// and the watermark image itself.
CopyVariant plain_variant() {
  CopyVariant v;
  v.audio_bitrate = "128k";
  v.wm_position = "center";
  return v;
}

// The graph of a single picture step on a 1080 x 1920 frame.
std::string one_node(const std::string& node) { return "[0:v]" + node + "[v1];[v1]setsar=1,format=yuv420p[vout]"; }

}  // namespace

// With cropPercent 2 on 1080 x 1920, the crop keeps 1058 x 1882, centred at (1080-1058)/2 = 11 and
// (1920-1882)/2 = 19, then scales back. Speed 0.97 divides picture timestamps and becomes atempo
// on the sound. wmScale 100 sizes the watermark to the whole frame, and opacity 0.1 becomes its
// alpha multiplier.
TEST(FissionGraph, WorkedExample) {
  FissionOptions o = nothing_on();
  o.scale = true;
  o.crop = true;
  o.cropPercent = 2;
  o.speed = true;
  o.watermark = true;
  o.wmScale = 100;
  o.wmOpacity = 0.1;
  CopyVariant v = plain_variant();
  v.speed = 0.97;
  v.wm_image = "/tmp/wm.png";
  const auto g = build_fission_graph(o, frame(), v);
  EXPECT_EQ(g.graph,
            "[0:v]scale=1080:1920[v1];[v1]crop=1058:1882:11:19,scale=1080:1920[v2];[v2]setpts=PTS/0.970000[v3];"
            "[1:v]scale=1080:1920,format=rgba,colorchannelmixer=aa=0.100[wm];"
            "[v3][wm]overlay=(W-w)/2:(H-h)/2:eof_action=repeat[v4];[v4]setsar=1,format=yuv420p[vout];"
            "[0:a]atempo=0.970000[a1];[a1]anull[a2]");
  // Once any sound node exists, the sound is taken from the chain's last label instead of straight
  // from input 0.
  EXPECT_EQ(g.audio_selector, "[a2]");
}

// With every option off, only the closing setsar/format step remains and the sound is mapped
// directly as 0:a.
TEST(FissionGraph, EverythingOff) {
  const auto with_sound = build_fission_graph(nothing_on(), frame(), plain_variant());
  EXPECT_EQ(with_sound.graph, "[0:v]setsar=1,format=yuv420p[vout]");
  EXPECT_EQ(with_sound.audio_selector, "0:a");

  // Sound options are ignored when the copy carries no sound.
  FissionOptions o = nothing_on();
  o.audioVolume = true;
  o.audioSamplerate = true;
  // The third argument false means the copy has no sound, so audio_selector is empty and no sound
  // stream is taken.
  const auto silent = build_fission_graph(o, frame(1080, 1920, false), plain_variant());
  EXPECT_EQ(silent.graph, "[0:v]setsar=1,format=yuv420p[vout]");
  EXPECT_FALSE(silent.audio_selector.has_value());
}

// The held cases show the clamps: crop and zoom stop at 10 %, border width at 1 … 100 px,
// temperature at 3000, fps at 15 … 60 and noise at 1. A tilt of 3 degrees becomes 0.052360 radians
// (3 x pi / 180), followed by a centred crop and a scale back to the frame. A speed of exactly 1,
// or a watermark with no image, adds no node.
TEST(FissionGraph, SinglePictureSteps) {
  struct Case {
    const char* name;
    std::function<void(FissionOptions&, CopyVariant&)> set;
    std::string expected;  // empty: no picture node at all
  } cases[] = {
      {"scale", [](auto& o, auto&) { o.scale = true; }, one_node("scale=1080:1920")},
      {"crop 2", [](auto& o, auto&) { o.crop = true; o.cropPercent = 2; }, one_node("crop=1058:1882:11:19,scale=1080:1920")},
      {"crop held to 10", [](auto& o, auto&) { o.crop = true; o.cropPercent = 50; }, one_node("crop=972:1728:54:96,scale=1080:1920")},
      {"crop held to 0.5", [](auto& o, auto&) { o.crop = true; o.cropPercent = 0; }, one_node("crop=1076:1910:2:5,scale=1080:1920")},
      {"zoom 2", [](auto& o, auto&) { o.zoom = true; o.zoomPercent = 2; }, one_node("scale=1102:1958,crop=1080:1920:11:19")},
      {"zoom held to 10", [](auto& o, auto&) { o.zoom = true; o.zoomPercent = 40; }, one_node("scale=1188:2112,crop=1080:1920:54:96")},
      {"shift 16", [](auto& o, auto& v) { o.shift = true; o.shiftPx = 16; v.shift_x = 18; v.shift_y = 32; },
       one_node("scale=1098:1952,crop=1080:1920:18:32")},
      {"shift offsets held to margin", [](auto& o, auto& v) { o.shift = true; o.shiftPx = 16; v.shift_x = 500; v.shift_y = 33; },
       one_node("scale=1098:1952,crop=1080:1920:18:32")},
      {"shift 0 held to 2", [](auto& o, auto& v) { o.shift = true; o.shiftPx = 0; v.shift_x = 5; },
       one_node("scale=1082:1924,crop=1080:1920:2:0")},
      {"tilt 3", [](auto& o, auto& v) { o.rotate = true; v.rotation = 3; },
       one_node("rotate=0.052360:fillcolor=black,crop=978:1862:51:29,scale=1080:1920")},
      {"tilt -1.5", [](auto& o, auto& v) { o.rotate = true; v.rotation = -1.5; },
       one_node("rotate=-0.026180:fillcolor=black,crop=1030:1892:25:14,scale=1080:1920")},
      {"tilt 0", [](auto& o, auto&) { o.rotate = true; }, one_node("rotate=0.000000:fillcolor=black,crop=1080:1920:0:0,scale=1080:1920")},
      {"hflip", [](auto& o, auto&) { o.hflip = true; }, one_node("hflip")},
      {"vflip", [](auto& o, auto&) { o.vflip = true; }, one_node("vflip")},
      {"both flips", [](auto& o, auto&) { o.hflip = o.vflip = true; }, one_node("hflip,vflip")},
      {"border", [](auto& o, auto&) { o.border = true; o.borderPx = 8; o.borderColor = "#ff8800"; },
       one_node("pad=iw+2*8:ih+2*8:8:8:color=0xFF8800,scale=1080:1920")},
      {"border held", [](auto& o, auto&) { o.border = true; o.borderPx = 0; o.borderColor = "red"; },
       one_node("pad=iw+2*1:ih+2*1:1:1:color=0x000000,scale=1080:1920")},
      {"border held high", [](auto& o, auto&) { o.border = true; o.borderPx = 900; },
       one_node("pad=iw+2*100:ih+2*100:100:100:color=0x000000,scale=1080:1920")},
      {"eq", [](auto& o, auto&) { o.eq = true; }, one_node("eq=brightness=0.0200:contrast=1.0200:saturation=1.0300")},
      {"eq held", [](auto& o, auto&) { o.eq = true; o.brightness = -5; o.contrast = 7; o.saturation = -1; },
       one_node("eq=brightness=-0.1000:contrast=1.1000:saturation=0.9000")},
      {"gamma", [](auto& o, auto&) { o.gamma = true; o.gammaVal = 0; }, one_node("eq=gamma=0.9000")},
      {"eq and gamma", [](auto& o, auto&) { o.eq = o.gamma = true; },
       one_node("eq=brightness=0.0200:contrast=1.0200:saturation=1.0300:gamma=1.0200")},
      {"hue", [](auto& o, auto&) { o.hue = true; o.hueShift = -200; }, one_node("hue=h=-15.000")},
      {"temp", [](auto& o, auto&) { o.temp = true; }, one_node("colortemperature=temperature=5200")},
      {"temp held", [](auto& o, auto&) { o.temp = true; o.temperature = 100; }, one_node("colortemperature=temperature=3000")},
      {"sharpen", [](auto& o, auto&) { o.sharpen = true; }, one_node("unsharp=5:5:0.600")},
      {"blur", [](auto& o, auto&) { o.blur = true; }, one_node("gblur=sigma=0.400")},
      {"noise", [](auto& o, auto&) { o.noise = true; }, one_node("noise=alls=6:allf=t+u")},
      {"noise held", [](auto& o, auto&) { o.noise = true; o.noiseStrength = 0; }, one_node("noise=alls=1:allf=t+u")},
      {"vignette", [](auto& o, auto&) { o.vignette = true; }, one_node("vignette=angle=0.500")},
      {"denoise", [](auto& o, auto&) { o.denoise = true; o.denoiseStrength = 3; }, one_node("hqdn3d=3.00:2.25:6.00:4.50")},
      {"deband", [](auto& o, auto&) { o.deband = true; o.debandStrength = 1.5; },
       one_node("deband=1thr=0.03:2thr=0.03:3thr=0.03:4thr=0.03")},
      {"grayscale", [](auto& o, auto&) { o.grayscale = true; }, one_node("hue=s=0")},
      {"sepia", [](auto& o, auto&) { o.sepia = true; },
       one_node("colorchannelmixer=.393:.769:.189:0:.349:.686:.168:0:.272:.534:.131")},
      {"speed", [](auto& o, auto& v) { o.speed = true; v.speed = 1.04; }, one_node("setpts=PTS/1.040000")},
      {"speed of exactly 1", [](auto& o, auto& v) { o.speed = true; v.speed = 1.0; }, ""},
      {"speed off ignores variant", [](auto&, auto& v) { v.speed = 1.04; }, ""},
      {"fps", [](auto& o, auto&) { o.fps = true; o.fpsValue = 30; }, one_node("fps=30.000")},
      {"fps 1 held to 15", [](auto& o, auto&) { o.fps = true; o.fpsValue = 1; }, one_node("fps=15.000")},
      {"fps held", [](auto& o, auto&) { o.fps = true; o.fpsValue = 500; }, one_node("fps=60.000")},
      {"watermark without image", [](auto& o, auto&) { o.watermark = true; }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FissionOptions o = nothing_on();
    CopyVariant v = plain_variant();
    c.set(o, v);
    // Sound is off here, so each expected string is the picture path alone; an empty expectation
    // stands for the bare closing step.
    const auto g = build_fission_graph(o, frame(1080, 1920, false), v);
    EXPECT_EQ(g.graph, c.expected.empty() ? "[0:v]setsar=1,format=yuv420p[vout]" : c.expected);
  }
}

// The trim cuts ms from each end: a 500 ms clip with 40 ms cut runs from 0.040 to 0.460 s on both
// picture and sound. 5000 ms is held to 500 and 0 to 10, and a zero duration leaves the trim out.
TEST(FissionGraph, TrimWindow) {
  struct Case {
    int64_t duration_us;
    int32_t ms;
    std::string video, audio;  // empty: no trim node
  } cases[] = {
      {500'000, 40, "trim=start=0.040:end=0.460,setpts=PTS-STARTPTS", "atrim=start=0.040:end=0.460,asetpts=PTS-STARTPTS"},
      {50'000, 40, "trim=start=0.040:end=0.090,setpts=PTS-STARTPTS", "atrim=start=0.040:end=0.090,asetpts=PTS-STARTPTS"},
      // Held to 10 … 500 ms.
      {10'000'000, 5000, "trim=start=0.500:end=9.500,setpts=PTS-STARTPTS", "atrim=start=0.500:end=9.500,asetpts=PTS-STARTPTS"},
      {500'000, 0, "trim=start=0.010:end=0.490,setpts=PTS-STARTPTS", "atrim=start=0.010:end=0.490,asetpts=PTS-STARTPTS"},
      {0, 40, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.duration_us << " us, " << c.ms << " ms");
    FissionOptions o = nothing_on();
    o.trim = true;
    o.trimMs = c.ms;
    auto in = frame();
    in.duration_us = c.duration_us;
    const auto g = build_fission_graph(o, in, plain_variant());
    if (c.video.empty()) {
      EXPECT_EQ(g.graph, "[0:v]setsar=1,format=yuv420p[vout]");
      EXPECT_EQ(g.audio_selector, "0:a");
    } else {
      // Trim is the only sound step, so the sound chain is atrim into [a1], then anull into [a2],
      // which is the selector.
      EXPECT_EQ(g.graph, one_node(c.video) + ";[0:a]" + c.audio + "[a1];[a1]anull[a2]");
      EXPECT_EQ(g.audio_selector, "[a2]");
    }
  }
}

// With scale off, a source whose size differs from the frame still gets one scale node in front,
// as 1281 x 721 into 1282 x 722 shows. A matching or fully unknown size adds none. When one side
// is unknown it is taken from the frame, and the other side can still differ.
TEST(FissionGraph, ScaleOffBringsAnOddSourceToTheFrameSize) {
  struct Case {
    int32_t sw, sh, W, H;
    bool node;
  } cases[] = {
      {1281, 721, 1282, 722, true},
      {1280, 720, 1280, 720, false},
      {0, 0, 1280, 720, false},  // unknown size: taken as the frame size
      {0, 721, 1280, 722, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh);
    auto in = frame(c.W, c.H, false);
    in.source_w = c.sw;
    in.source_h = c.sh;
    FissionOptions o = nothing_on();
    // hflip gives each case one picture step, so an added scale shows up as [v1] ahead of it.
    o.hflip = true;
    const auto g = build_fission_graph(o, in, plain_variant());
    const std::string scale = "scale=" + std::to_string(c.W) + ":" + std::to_string(c.H);
    EXPECT_EQ(g.graph, c.node ? "[0:v]" + scale + "[v1];[v1]hflip[v2];[v2]setsar=1,format=yuv420p[vout]"
                              : "[0:v]hflip[v1];[v1]setsar=1,format=yuv420p[vout]");
  }
}

TEST(FissionGraph, StepsKeepTheirOrderAndLabels) {
  // Default-constructed rather than nothing_on(), so every step runs with its default amounts.
  FissionOptions o;
  for (bool* b : {&o.scale, &o.crop, &o.zoom, &o.shift, &o.rotate, &o.hflip, &o.vflip, &o.border, &o.eq, &o.hue,
                  &o.temp, &o.gamma, &o.sharpen, &o.blur, &o.noise, &o.vignette, &o.denoise, &o.deband,
                  &o.grayscale, &o.sepia, &o.speed, &o.fps, &o.trim, &o.watermark, &o.audioVolume, &o.audioPitch,
                  &o.audioSamplerate})
    *b = true;
  CopyVariant v = plain_variant();
  v.speed = 1.03;
  v.rotation = 2;
  v.wm_image = "wm.png";
  const auto g = build_fission_graph(o, frame(), v);

  // Each piece must be found at or after the previous match, which fixes the order. Trim comes
  // first, then geometry, colour and texture, timing, the watermark and the closing step, and last
  // the sound steps from atrim to anull.
  const char* order[] = {"trim=",      "scale=1080:1920[", "crop=1058",         "scale=1102",   "scale=1098",
                         "rotate=",    "hflip,vflip",      "pad=",              "eq=",          "hue=h=",
                         "colortemperature", "unsharp",    "gblur",             "noise=",       "vignette",
                         "hqdn3d",     "deband",           "hue=s=0",           "colorchannelmixer=.393", "setpts=PTS/",
                         "fps=",       "[1:v]scale=",      "overlay=",          "setsar=1,format=yuv420p[vout]",
                         "atrim=",     "asetrate=",        "atempo=1.030000",   "volume=",      "aresample=44100[",
                         "anull"};
  size_t at = 0;
  for (const char* piece : order) {
    SCOPED_TRACE(piece);
    const size_t found = g.graph.find(piece, at);
    ASSERT_NE(found, std::string::npos) << g.graph;
    at = found;
  }

  // Picture labels count up without gaps; each node reads the one before.
  std::regex node_re(R"(\[([^\]]+)\](?:\[wm\])?[^\[;]+\[([^\]]+)\])");
  // Gamma shares the eq node and the two flips share one node, so fewer numbered labels appear
  // than steps switched on.
  int expected_v = 1, expected_a = 1;
  std::string prev_v = "0:v", prev_a = "0:a";
  for (std::sregex_iterator it(g.graph.begin(), g.graph.end(), node_re), end; it != end; ++it) {
    const std::string in = (*it)[1], out = (*it)[2];
    if (in == "1:v") continue;  // the watermark input node
    SCOPED_TRACE(it->str());
    // [vout] has no number, so it is checked only for reading the last numbered picture label.
    if (out == "vout") {
      EXPECT_EQ(in, prev_v);
    } else if (out[0] == 'v') {
      EXPECT_EQ(in, prev_v);
      EXPECT_EQ(out, "v" + std::to_string(expected_v++));
      prev_v = out;
    } else {
      EXPECT_EQ(in, prev_a);
      EXPECT_EQ(out, "a" + std::to_string(expected_a++));
      prev_a = out;
    }
  }
  EXPECT_EQ(expected_v, 23);  // 22 numbered picture nodes
  // Six sound nodes: atrim, the pitch chain, atempo, volume, aresample and anull.
  EXPECT_EQ(g.audio_selector, "[a6]");
}

// wmScale is a percentage of the frame width. 100 and 99.5 give a full-frame scale, and values
// below are held to 10 … 99. The width is rounded, made even and kept at 2 or more, and -2 lets
// the height follow the aspect. Positions other than the exact names center, tl, tr, bl and br
// fall back to 0:0.
TEST(FissionGraph, WatermarkSizeAndPosition) {
  struct Case {
    double scale;
    int32_t W, H;
    std::string pos, node, overlay;
  } cases[] = {
      {100, 1080, 1920, "center", "[1:v]scale=1080:1920", "overlay=(W-w)/2:(H-h)/2"},
      {99.5, 1080, 1920, "tl", "[1:v]scale=1080:1920", "overlay=0:0"},
      {30, 1080, 1920, "tr", "[1:v]scale=324:-2", "overlay=W-w:0"},
      {99.4, 1080, 1920, "bl", "[1:v]scale=1070:-2", "overlay=0:H-h"},  // held to 99
      {1, 1080, 1920, "br", "[1:v]scale=108:-2", "overlay=W-w:H-h"},    // held to 10
      {33, 322, 180, "xyz", "[1:v]scale=106:-2", "overlay=0:0"},        // 106.26 -> 106
      {35, 322, 180, "", "[1:v]scale=114:-2", "overlay=0:0"},           // 112.7 -> 113 -> 114
      {10, 2, 2, "Center", "[1:v]scale=2:-2", "overlay=0:0"},           // 0.2 -> 0 -> 2
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scale << "% of " << c.W << ", " << c.pos);
    FissionOptions o = nothing_on();
    o.watermark = true;
    o.wmScale = c.scale;
    o.wmOpacity = 0.25;
    CopyVariant v = plain_variant();
    v.wm_position = c.pos;
    v.wm_image = "wm.png";
    // With no other step, the overlay reads [0:v] directly and yields [v1].
    const auto g = build_fission_graph(o, frame(c.W, c.H, false), v);
    EXPECT_EQ(g.graph, c.node + ",format=rgba,colorchannelmixer=aa=0.250[wm];[0:v][wm]" + c.overlay +
                           ":eof_action=repeat[v1];[v1]setsar=1,format=yuv420p[vout]");
  }

  // An opacity of 7 is held to 1 and written with three decimals.
  FissionOptions o = nothing_on();
  o.watermark = true;
  o.wmOpacity = 7;
  CopyVariant v = plain_variant();
  v.wm_image = "wm.png";
  EXPECT_NE(build_fission_graph(o, frame(), v).graph.find("aa=1.000[wm]"), std::string::npos);
}

TEST(FissionGraph, SoundChain) {
  struct Case {
    const char* name;
    std::function<void(FissionOptions&, CopyVariant&, FissionGraphInput&)> set;
    std::string chain;  // empty: the sound passes unfiltered
  } cases[] = {
      {"sample rate only", [](auto& o, auto&, auto&) { o.audioSamplerate = true; }, "[0:a]aresample=44100[a1];[a1]anull[a2]"},
      {"sample rate held", [](auto& o, auto&, auto&) { o.audioSamplerate = true; o.sampleRate = 1000; },
       "[0:a]aresample=8000[a1];[a1]anull[a2]"},
      {"pitch", [](auto& o, auto&, auto&) { o.audioPitch = true; o.pitch = 1.02; },
       "[0:a]asetrate=44100*1.020000,aresample=44100,atempo=0.980392[a1];[a1]anull[a2]"},
      {"pitch, rate unknown", [](auto& o, auto&, auto& in) { o.audioPitch = true; o.pitch = 3; in.sample_rate = 0; },
       "[0:a]asetrate=48000*1.050000,aresample=48000,atempo=0.952381[a1];[a1]anull[a2]"},
      {"pitch of 1", [](auto& o, auto&, auto&) { o.audioPitch = true; o.pitch = 1.0; }, ""},
      {"volume held", [](auto& o, auto&, auto&) { o.audioVolume = true; o.volume = 5; }, "[0:a]volume=1.1000[a1];[a1]anull[a2]"},
      {"tempo", [](auto& o, auto& v, auto&) { o.speed = true; v.speed = 0.97; }, "[0:a]atempo=0.970000[a1];[a1]anull[a2]"},
      {"all in order", [](auto& o, auto& v, auto& in) {
         // Pitch and volume keep the amounts nothing_on() leaves them, giving the 1.02 factors.
         // Trimming 40 ms off each end of a 2 s clip gives 0.040 to 1.960.
         o.trim = true; o.audioPitch = true; o.speed = true; o.audioVolume = true; o.audioSamplerate = true;
         o.sampleRate = 48000; v.speed = 1.05; in.duration_us = 2'000'000; in.sample_rate = 22050; },
       "[0:a]atrim=start=0.040:end=1.960,asetpts=PTS-STARTPTS[a1];"
       "[a1]asetrate=22050*1.020000,aresample=22050,atempo=0.980392[a2];[a2]atempo=1.050000[a3];"
       "[a3]volume=1.0200[a4];[a4]aresample=48000[a5];[a5]anull[a6]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FissionOptions o = nothing_on();
    CopyVariant v = plain_variant();
    auto in = frame();
    c.set(o, v, in);
    const auto g = build_fission_graph(o, in, v);
    const size_t sound_at = g.graph.find("[0:a]");
    if (c.chain.empty()) {
      EXPECT_EQ(sound_at, std::string::npos) << g.graph;
      EXPECT_EQ(g.audio_selector, "0:a");
    } else {
      ASSERT_NE(sound_at, std::string::npos) << g.graph;
      EXPECT_EQ(g.graph.substr(sound_at), c.chain);
      // rfind('[') cuts out the chain's last label, for example [a2] from the sample-rate-only
      // chain.
      EXPECT_EQ(g.audio_selector, c.chain.substr(c.chain.rfind('[')));
    }
  }
}

TEST(FissionGraph, DebandThresholdStaysInsideFfmpegRange) {
  struct Case {
    double strength, t;
  } cases[] = {{0.2, 0.01}, {0.5, 0.01}, {1, 0.02}, {1.5, 0.03}, {3, 0.06}, {6, 0.12}, {8, 0.12},
               {-4, 0.01},  {100, 0.12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strength);
    EXPECT_DOUBLE_EQ(deband_threshold(c.strength), c.t);
  }
  double last = 0;
  // Sweeps strength from 0.2 to 8.0 in 0.1 steps (79 values) and requires a threshold within 0.01
  // … 0.5 that never falls as strength rises.
  for (int i = 0; i <= 78; ++i) {
    const double s = 0.2 + 0.1 * i;
    const double t = deband_threshold(s);
    SCOPED_TRACE(s);
    EXPECT_GE(t, 0.01);
    EXPECT_LE(t, 0.5);
    EXPECT_GE(t, last);
    last = t;
  }
}

// Accepts #rrggbb or 0xRRGGBB with hex digits upper-cased, an optional @alpha after the 0x form,
// and surrounding whitespace including U+3000. Any other text, a capital 0X included, gives
// 0x000000.
TEST(FfmpegColor, Cases) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"#ff8800", "0xFF8800"},
      {"#AbCdEf", "0xABCDEF"},
      {" \u3000#00ff00\t", "0x00FF00"},
      {"0x123456", "0x123456"},
      {"0x123456@0.5", "0x123456@0.5"},
      {"red", "0x000000"},
      {"#fff", "0x000000"},
      {"#ff88001", "0x000000"},
      {"#gg8800", "0x000000"},
      {"", "0x000000"},
      {"0X123456", "0x000000"},
      // Text that would step out of the option value and rewrite the graph.
      {"0x000000:x=5", "0x000000"},
      {"0xFF0000,drawtext=text=hi", "0x000000"},
      {"0x00[vout];[0:v]", "0x000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ffmpeg_color(c.in), c.out);
  }
}
