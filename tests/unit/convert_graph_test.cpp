/*
 * Pins down how a conversion's canvas size and filter graph follow from ConvertOptions, checking
 * only the width, height and graph text that build_conversion_graph returns. The direction decides
 * which side takes the tier's long length of 1280, 1920 or 2560 for 720p, 1080p and 2k: a portrait
 * canvas fixes the height, a landscape one fixes the width, and the ratio sets the other side. The
 * remaining tests fix how unusable ratio text, custom sides, unknown modes, colours and blur
 * strengths fall back to defaults.
 */
#include <gtest/gtest.h>

#include "filter/convert_graph.h"

using namespace fissora;

namespace {

// Only direction, ratio and resolution are set. Mode, colour, sigma and the custom sides keep the
// ConvertOptions defaults, which the sigma checks below show produce a gblur graph.
ConvertOptions conv(const std::string& direction, const std::string& ratio, const std::string& resolution = "1080p") {
  ConvertOptions o;
  o.direction = direction;
  o.ratio = ratio;
  o.resolution = resolution;
  return o;
}

}  // namespace

// The short side need not be a whole share of the long one. 1280·9/21 ≈ 548.6 is expected as 550,
// 1920·9/21 ≈ 822.9 as 824 and 2560·9/21 ≈ 1097.1 as 1098, so each expected short side is even and
// at or above the exact quotient.
TEST(ConvertGraph, CanvasSizes) {
  struct Case {
    const char *direction, *ratio;
    int32_t w720, h720, w1080, h1080, w2k, h2k;
  } cases[] = {
      {"toPortrait", "9:16", 720, 1280, 1080, 1920, 1440, 2560},
      {"toPortrait", "3:4", 960, 1280, 1440, 1920, 1920, 2560},
      {"toPortrait", "4:5", 1024, 1280, 1536, 1920, 2048, 2560},
      {"toLandscape", "16:9", 1280, 720, 1920, 1080, 2560, 1440},
      {"toLandscape", "4:3", 1280, 960, 1920, 1440, 2560, 1920},
      {"toLandscape", "21:9", 1280, 550, 1920, 824, 2560, 1098},
  };
  for (const auto& c : cases) {
    const std::pair<const char*, std::pair<int32_t, int32_t>> sizes[] = {
        {"720p", {c.w720, c.h720}}, {"1080p", {c.w1080, c.h1080}}, {"2k", {c.w2k, c.h2k}}};
    for (const auto& [res, wh] : sizes) {
      SCOPED_TRACE(testing::Message() << c.direction << " " << c.ratio << " " << res);
      const auto g = build_conversion_graph(conv(c.direction, c.ratio, res));
      EXPECT_EQ(g.width, wh.first);
      EXPECT_EQ(g.height, wh.second);
    }
  }
}

// Under toLandscape, the ratio "16:0" and an empty ratio give 1920x1080, not the 1920x3414 that
// those rows' 9:16 custom sides would give, so the custom sides count only when ratio is "custom".
// 1.5:2 gives 1920·1.5/2 = 1440, and 1:100000 gives 1920/100000 ≈ 0.02, expected as 2, so the
// short side never reaches zero.
TEST(ConvertGraph, RatioReadingAndFallbacks) {
  struct Case {
    const char *direction, *ratio, *resolution;
    double cw, ch;
    int32_t w, h;
  } cases[] = {
      {"toPortrait", "custom", "1080p", 1, 1, 1920, 1920},
      {"toLandscape", "custom", "1080p", 1, 1, 1920, 1920},
      {"toLandscape", "custom", "1080p", 0, 0, 1920, 3414},  // 9:16 whatever the direction
      {"toPortrait", "custom", "1080p", -3, 4, 4320, 1920},  // per-side fallback: 9:4
      {"toLandscape", "16:0", "1080p", 9, 16, 1920, 1080},
      {"toPortrait", "abc", "1080p", 9, 16, 1080, 1920},
      {"toPortrait", "9:16:1", "1080p", 9, 16, 1080, 1920},
      {"toLandscape", "", "1080p", 9, 16, 1920, 1080},
      {"toLandscape", " 4 : 3 ", "1080p", 9, 16, 1920, 1440},
      {"toPortrait", "\u30009\u3000:16", "1080p", 9, 16, 1080, 1920},
      {"toPortrait", "-9:16", "1080p", 9, 16, 1080, 1920},
      {"toPortrait", "inf:16", "1080p", 9, 16, 1080, 1920},
      {"toPortrait", "1.5:2", "1080p", 9, 16, 1440, 1920},
      {"TOLANDSCAPE", "16:9", "1080p", 9, 16, 3414, 1920},  // other case: a portrait canvas
      {"toPortrait", "9:16", "4k", 9, 16, 1080, 1920},       // unknown resolution: 1080p
      {"toPortrait", "1:100000", "1080p", 9, 16, 2, 1920},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.direction << " '" << c.ratio << "' " << c.cw << ":" << c.ch);
    auto o = conv(c.direction, c.ratio, c.resolution);
    // Every row sets the custom sides, even rows whose ratio is not "custom", so a row also shows
    // when those sides are ignored.
    o.customRatioW = c.cw;
    o.customRatioH = c.ch;
    const auto g = build_conversion_graph(o);
    EXPECT_EQ(g.width, c.w);
    EXPECT_EQ(g.height, c.h);
  }
}

TEST(ConvertGraph, GraphPerMode) {
  // Every mode's graph ends with square pixels, yuv420p and the [vout] label.
  const std::string tail = ",setsar=1,format=yuv420p[vout]";
  struct Case {
    const char* mode;
    std::string graph;
  } cases[] = {
      {"blur",
       "[0:v]split=2[bg][fg];[bg]scale=1080:1920:force_original_aspect_ratio=increase,crop=1080:1920,"
       "gblur=sigma=20.00[bgb];[fg]scale=1080:1920:force_original_aspect_ratio=decrease[fgs];"
       "[bgb][fgs]overlay=(W-w)/2:(H-h)/2" + tail},
      {"color",
       "[0:v]scale=1080:1920:force_original_aspect_ratio=decrease,pad=1080:1920:(ow-iw)/2:(oh-ih)/2:color=0x00FF00" + tail},
      {"crop", "[0:v]scale=1080:1920:force_original_aspect_ratio=increase,crop=1080:1920" + tail},
      {"stretch", "[0:v]scale=1080:1920" + tail},
      {"rotate", "[0:v]transpose=1,scale=1080:1920:force_original_aspect_ratio=increase,crop=1080:1920" + tail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    auto o = conv("toPortrait", "9:16");
    o.mode = c.mode;
    // "#00ff00" reaches the pad filter as 0x00FF00.
    o.bgColor = "#00ff00";
    EXPECT_EQ(build_conversion_graph(o).graph, c.graph);
  }
}

TEST(ConvertGraph, UnknownModesAndBlurSigma) {
  const auto blur = build_conversion_graph(conv("toPortrait", "9:16")).graph;
  // Modes are compared exactly, so a case variant, an empty mode or a trailing blank each give the
  // default blur graph.
  for (const char* mode : {"Blur", "", "crop ", "COLOR"}) {
    SCOPED_TRACE(mode);
    auto o = conv("toPortrait", "9:16");
    o.mode = mode;
    EXPECT_EQ(build_conversion_graph(o).graph, blur);
  }
  struct Case {
    double sigma;
    const char* text;
  } sigmas[] = {{0.5, "gblur=sigma=2.00["}, {250, "gblur=sigma=60.00["}, {20, "gblur=sigma=20.00["}, {2.345, "gblur=sigma=2.35["}};
  for (const auto& c : sigmas) {
    SCOPED_TRACE(c.sigma);
    auto o = conv("toPortrait", "9:16");
    o.blurSigma = c.sigma;
    EXPECT_NE(build_conversion_graph(o).graph.find(c.text), std::string::npos);
  }
  // A colour name such as "green", which is not in #RRGGBB form, pads with black (0x000000).
  auto o = conv("toLandscape", "16:9");
  o.mode = "color";
  o.bgColor = "green";
  EXPECT_NE(build_conversion_graph(o).graph.find("color=0x000000,setsar=1"), std::string::npos);
}
