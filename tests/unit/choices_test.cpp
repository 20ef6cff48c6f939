// The fixed-word options: what the graph does with a word and what the run
// log says about it agree for every word, known or not; unknown words are
// reported once with what they are read as; and the page's schema is written
// from the same tables.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "filter/convert_graph.h"
#include "filter/encode_args.h"
#include "filter/fission_graph.h"
#include "filter/variant.h"
#include "job/copy/copy_plan.h"
#include "job/events/events.h"
#include "options/choices.h"
#include "options/fission_items.h"
#include "options/page_schema.h"
#include "options/presets.h"

using namespace fissora;
using json = nlohmann::ordered_json;

namespace {

FissionOptions watermark_only(const std::string& pos) {
  FissionOptions o;
  o.scale = o.faststart = o.audioReencode = o.audioBitrateRandom = o.wmRandomPos = false;
  o.watermark = true;
  o.wmScale = 50;
  o.wmPos = pos;
  return o;
}

std::string overlay_of(const std::string& graph) {
  const auto at = graph.find("overlay=");
  if (at == std::string::npos) return "";
  return graph.substr(at + 8, graph.find(":eof_action", at) - at - 8);
}

}  // namespace

// The issue seen: wmPos "nowhere" was drawn at the top left while the log said
// "水印居中". Every word, known or unknown, must be described where it is drawn.
TEST(ChoiceWords, WatermarkLogMatchesTheGraph) {
  struct Row {
    std::string word, overlay, described;
  };
  const Row rows[] = {
      {"tl", "0:0", "水印左上"},           {"tr", "W-w:0", "水印右上"},
      {"bl", "0:H-h", "水印左下"},         {"br", "W-w:H-h", "水印右下"},
      {"center", "(W-w)/2:(H-h)/2", "水印居中"},
      {"nowhere", "0:0", "水印左上"},      {"CENTER", "0:0", "水印左上"},
      {"random", "0:0", "水印左上"},       {"", "0:0", "水印左上"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE("wmPos \"" + r.word + "\"");
    const FissionOptions o = watermark_only(r.word);
    Rng rng(7);
    CopyVariant v = draw_variant(o, 1080, 1920, rng);
    v.wm_image = "wm.png";
    FissionGraphInput in;
    in.W = 1080;
    in.H = 1920;
    in.duration_us = 1'000'000;
    EXPECT_EQ(overlay_of(build_fission_graph(o, in, v).graph), r.overlay);
    EXPECT_EQ(copy_description(o, v, 1, 1), r.described);
  }
}

TEST(ChoiceWords, ConversionLogMatchesTheGraph) {
  struct Row {
    std::string mode, resolution, direction;
    std::string graph_has;   // a filter only that mode writes
    int long_edge;            // the tier's side
    std::string line, job_label;
  };
  const Row rows[] = {
      {"blur", "1080p", "toPortrait", "gblur", 1920, "转换模式: 模糊背景 · 目标比例 9:16 · 长边 1080p", "横屏转竖屏"},
      {"color", "720p", "toPortrait", "pad=", 1280, "转换模式: 纯色背景 · 目标比例 9:16 · 长边 720p", "横屏转竖屏"},
      {"crop", "2k", "toLandscape", "increase,crop=", 2560, "转换模式: 居中裁剪铺满 · 目标比例 9:16 · 长边 2k",
       "竖屏转横屏"},
      {"rotate", "1080p", "toPortrait", "transpose=1", 1920, "转换模式: 旋转 90° · 目标比例 9:16 · 长边 1080p",
       "横屏转竖屏"},
      {"mosaic", "8k", "sideways", "gblur", 1920, "转换模式: 模糊背景 · 目标比例 9:16 · 长边 1080p", "横屏转竖屏"},
      {"Stretch", "", "TOLANDSCAPE", "gblur", 1920, "转换模式: 模糊背景 · 目标比例 9:16 · 长边 1080p", "横屏转竖屏"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.mode + "/" + r.resolution + "/" + r.direction);
    ConvertOptions o;
    o.mode = r.mode;
    o.resolution = r.resolution;
    o.direction = r.direction;
    const ConversionGraph g = build_conversion_graph(o);
    EXPECT_NE(g.graph.find(r.graph_has), std::string::npos) << g.graph;
    // The tier sets the side the direction stretches along: the width of a landscape canvas.
    EXPECT_EQ(r.direction == "toLandscape" ? g.width : g.height, r.long_edge);
    EXPECT_EQ(conversion_line(o), r.line);
    JobConfig c;
    c.kind = ConvertKind{o};
    EXPECT_EQ(mode_label(c), r.job_label);
  }
}

TEST(ChoiceWords, UnknownWordsAreReportedOnceWithTheirReading) {
  struct Row {
    const char* name;
    std::function<void(JobConfig&)> set;
    size_t count;                    // warnings expected
    std::vector<std::string> want;   // texts the warnings hold between them
  };
  const auto fission = [](auto f) {
    return [f](JobConfig& c) {
      FissionKind k{FissionOptions{}, 2};
      f(k.options);
      c.kind = k;
    };
  };
  const auto convert = [](auto f) {
    return [f](JobConfig& c) {
      ConvertKind k{};
      f(k.options);
      c.kind = k;
    };
  };
  const std::vector<Row> rows = {
      {"all known", fission([](FissionOptions& o) { o.wmPos = "br"; }), 0, {}},
      {"core default position is not reported", fission([](FissionOptions&) {}), 0, {}},
      {"unknown position", fission([](FissionOptions& o) { o.wmPos = "nowhere"; }), 1,
       {"kind.options.wmPos 的取值 \"nowhere\"", "按 \"tl\"（左上）处理"}},
      {"unknown mode and tier",
       convert([](ConvertOptions& o) {
         o.mode = "mosaic";
         o.resolution = "8k";
       }),
       2,
       {"kind.options.mode 的取值 \"mosaic\" 不在可选范围内（blur、color、crop、stretch、rotate），按 \"blur\"（模糊背景）处理",
        "kind.options.resolution 的取值 \"8k\""}},
      {"unknown direction", convert([](ConvertOptions& o) { o.direction = "sideways"; }), 1,
       {"按 \"toPortrait\"（横屏转竖屏）处理"}},
      {"quality words",
       [](JobConfig& c) {
         c.kind = FissionKind{FissionOptions{}, 1};
         c.quality.container = "avi";
         c.quality.preset = "turbo";
         c.quality.rateMode = "vbr";
         c.quality.resolutionMode = "4k";
       },
       4,
       {"quality.resolutionMode", "quality.rateMode", "quality.preset", "quality.container 的取值 \"avi\""}},
      {"open sets take any word",
       [](JobConfig& c) {
         c.kind = FissionKind{FissionOptions{}, 1};
         c.quality.encoder = "libx265";
         c.quality.pixFmt = "nv12";
         c.quality.audioCodec = "libopus";
         c.quality.audioBitrate = "160k";
       },
       0,
       {}},
      {"a fission job does not look at conversion words",
       fission([](FissionOptions& o) { o.audioBitrate = "999k"; }), 0, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    JobConfig c;
    r.set(c);
    const auto warnings = unknown_word_warnings(c);
    ASSERT_EQ(warnings.size(), r.count) << (warnings.empty() ? "" : warnings[0]);
    for (const auto& t : r.want) {
      bool found = false;
      for (const auto& w : warnings) found = found || w.find(t) != std::string::npos;
      EXPECT_TRUE(found) << t;
    }
  }
}

// Every word a consumer reads falls back the way its table says.
TEST(ChoiceWords, QualityFallbacksInTheArguments) {
  EXPECT_EQ(output_extension("a.MOV", "avi"), "mov");   // unknown container keeps the source's
  EXPECT_EQ(output_extension("a.mov", "mkv"), "mkv");
  QualityOptions q;
  q.resolutionMode = "4k";   // read as min1080p
  EXPECT_EQ(output_frame_size(640, 360, q, true).width, 1920);
  q.resolutionMode = "min720p";
  EXPECT_EQ(output_frame_size(640, 360, q, true).width, 1280);
}

// The page's schema is written from the tables: the same words, labels and
// defaults, nothing the core does not know.
TEST(PageSchema, WrittenFromTheCoreTables) {
  const json s = page_schema_json();
  const json fission_defaults = to_json(page_fission_defaults());
  const json quality_defaults = to_json(page_quality_defaults());

  std::set<std::string> seen;
  for (const auto& g : s["FISSION_GROUPS"]) {
    for (const auto& it : g["items"]) {
      const std::string key = it["key"];
      ASSERT_TRUE(fission_defaults.contains(key)) << key;
      EXPECT_TRUE(fission_defaults[key].is_boolean()) << key;
      EXPECT_TRUE(seen.insert(key).second) << key << " twice";
      for (const auto& p : it.value("params", json::array())) {
        const std::string pk = p["key"];
        ASSERT_TRUE(fission_defaults.contains(pk)) << pk;
        EXPECT_TRUE(seen.insert(pk).second) << pk << " twice";
        EXPECT_EQ(p["def"], fission_defaults[pk]) << pk;
        if (p["type"] == "range") {
          EXPECT_LE(p["min"].get<double>(), p["def"].get<double>()) << pk;
          EXPECT_GE(p["max"].get<double>(), p["def"].get<double>()) << pk;
        }
      }
    }
  }
  for (const auto& g : s["QUALITY_FIELDS"]) {
    for (const auto& f : g["fields"]) {
      const std::string key = f["key"];
      ASSERT_TRUE(quality_defaults.contains(key)) << key;
      EXPECT_EQ(f["def"], quality_defaults[key]) << key;
    }
  }
  // Every select's starting value is one of its own words.
  const auto check_selects = [](const json& fields) {
    for (const auto& f : fields) {
      if (f["type"] != "select") continue;
      bool found = false;
      for (const auto& o : f["options"]) found = found || o[0] == f["def"];
      EXPECT_TRUE(found) << f["key"];
    }
  };
  for (const auto& g : s["QUALITY_FIELDS"]) check_selects(g["fields"]);
  for (const auto& g : s["FISSION_GROUPS"])
    for (const auto& it : g["items"]) check_selects(it.value("params", json::array()));
  // Modes and tiers are the choice tables, in their order.
  ASSERT_EQ(s["CONVERT_MODES"].size(), choices::convert_mode().choices.size());
  for (size_t i = 0; i < s["CONVERT_MODES"].size(); ++i)
    EXPECT_EQ(s["CONVERT_MODES"][i]["id"], std::string(choices::convert_mode().choices[i].id));
  // The conversion pages' controls show on words of the tables they depend
  // on, and start at the members' page defaults.
  const json& convert_defaults = s["defaults"]["convert"]["toPortrait"];
  const auto names_choice = [](const ChoiceSet& set, const json& word) {
    for (const auto& c : set.choices)
      if (word == std::string(c.id)) return true;
    return false;
  };
  const auto check_convert_field = [&](const json& f) {
    const std::string key = f["key"];
    ASSERT_TRUE(convert_defaults.contains(key)) << key;
    EXPECT_EQ(f["def"], convert_defaults[key]) << key;
  };
  ASSERT_FALSE(s["CONVERT_FORM"]["size"].empty());
  for (const auto& f : s["CONVERT_FORM"]["size"]) {
    check_convert_field(f);
    EXPECT_EQ(f["hideWhen"]["key"], "ratio");
    EXPECT_TRUE(names_choice(choices::portrait_ratio(), f["hideWhen"]["not"]));
    EXPECT_TRUE(names_choice(choices::landscape_ratio(), f["hideWhen"]["not"]));
  }
  ASSERT_FALSE(s["CONVERT_FORM"]["cards"].empty());
  for (const auto& c : s["CONVERT_FORM"]["cards"]) {
    EXPECT_EQ(c["hideWhen"]["key"], "mode") << c["group"];
    EXPECT_TRUE(names_choice(choices::convert_mode(), c["hideWhen"]["not"])) << c["group"];
    for (const auto& f : c["fields"]) check_convert_field(f);
  }
  // The help page's lines name groups and fields that exist; every piece is
  // text or a one-text bold piece.
  size_t group_lines = 0, quality_lines = 0;
  const auto check_help = [](const json& help) {
    ASSERT_TRUE(help.is_array() && !help.empty());
    for (const auto& part : help)
      EXPECT_TRUE(part.is_string() || (part.is_array() && part.size() == 1 && part[0].is_string())) << part;
  };
  for (const auto& g : s["FISSION_GROUPS"])
    if (g.contains("help")) check_help(g["help"]), ++group_lines;
  for (const auto& g : s["QUALITY_FIELDS"])
    for (const auto& f : g["fields"])
      if (f.contains("help")) check_help(f["help"]), ++quality_lines;
  EXPECT_EQ(group_lines, 8u);
  EXPECT_EQ(quality_lines, 4u);
  EXPECT_EQ(s["TIERS"][0]["id"], "720p");
  EXPECT_EQ(s["RATIOS"]["toLandscape"][0][0], "16:9");
  EXPECT_EQ(s["defaults"], presets_json()["defaults"]);
  // Presets switch on items of the page only.
  for (const auto& p : s["PRESETS"])
    for (const auto& k : p["on"]) EXPECT_TRUE(seen.count(k.get<std::string>())) << k;

  const std::string script = page_schema_script();
  EXPECT_NE(script.find("window.ZM = deepFreeze"), std::string::npos);
  EXPECT_NE(script.find("\"模糊背景\""), std::string::npos);   // written as UTF-8, not escaped
}

TEST(ChoiceWords, TerminalSpelling) {
  EXPECT_EQ(cli_word("toLandscape"), "to-landscape");
  EXPECT_EQ(cli_word("toPortrait"), "to-portrait");
  EXPECT_EQ(cli_word("blur"), "blur");
}
