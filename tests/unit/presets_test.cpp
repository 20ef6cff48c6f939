/*
 * Checks the preset table, the page's default options and the JSON that carries both, comparing
 * option structs by the names of the members that differ. Switch names come from expanding
 * FISSORA_FISSION_FIELDS over each member, so a new yes/no member is covered without editing the
 * tests. everything_on moves every parameter off its default as well, so any parameter a preset
 * touches shows up in the diff.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "options/presets.h"
#include "support/option_diff.h"

using namespace fissora;
using json = nlohmann::ordered_json;

namespace {

using test::diff;

// Records only yes/no members, so other member types expand to nothing.
template <class T>
void note_switch(const T& value, const char* name, std::set<std::string>& all, std::set<std::string>& on) {
  if constexpr (std::is_same_v<T, bool>) {
    all.insert(name);
    if (value) on.insert(name);
  }
}

// The names of the yes/no members that are on, or of all of them.
std::set<std::string> switches(const FissionOptions& o, bool only_on) {
  std::set<std::string> all, on;
#define NOTE_FIELD(type, name, def) note_switch(o.name, #name, all, on);
  FISSORA_FISSION_FIELDS(NOTE_FIELD)
#undef NOTE_FIELD
  return only_on ? on : all;
}
std::set<std::string> switches_on(const FissionOptions& o) { return switches(o, true); }
// all_switches takes the names of every yes/no member, whatever their values.
std::set<std::string> all_switches() { return switches(FissionOptions{}, false); }

// Every yes/no member on and every parameter moved off its default.
FissionOptions everything_on() {
  FissionOptions o;
  for (const auto& k : all_switches()) *fission_switch(o, k) = true;
  // Each parameter is given a non-default value, so a preset that reset it would show in the diff.
  o.cropPercent = 7.5;
  o.shiftPx = 33;
  o.wmPos = "br";
  o.audioBitrate = "144k";
  o.sampleRate = 48000;
  return o;
}

}  // namespace

TEST(Presets, TableInOrderWithItsTexts) {
  const auto& ps = presets();
  ASSERT_EQ(ps.size(), 4u);
  // The count is the number of items each preset turns on.
  struct Row { const char *id, *name, *desc; size_t count; } rows[] = {
      {"light", "轻度", "仅统一分辨率", 3},
      {"standard", "标准", "裁剪 + 水印 + 变速", 8},
      {"strong", "强力", "画面 + 色彩 + 时间轴", 13},
      {"extreme", "极限", "全维度组合，去重最强", 25},
  };
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(rows[i].id);
    EXPECT_EQ(ps[i].id, rows[i].id);
    EXPECT_EQ(ps[i].name, rows[i].name);
    EXPECT_EQ(ps[i].desc, rows[i].desc);
    EXPECT_EQ(ps[i].on.size(), rows[i].count);
    // Every key is an item of the page (not a parameter), and none twice.
    const auto& items = fission_item_keys();
    std::set<std::string> unique(ps[i].on.begin(), ps[i].on.end());
    EXPECT_EQ(unique.size(), ps[i].on.size());
    for (const auto& k : ps[i].on) {
      SCOPED_TRACE(k);
      EXPECT_NE(std::find(items.begin(), items.end(), k), items.end());
    }
  }
  ASSERT_TRUE(find_preset("strong"));
  EXPECT_EQ(find_preset("strong")->name, "强力");
  // Lookup is by exact id, case-sensitive, so "Standard" and "" find nothing.
  EXPECT_FALSE(find_preset("Standard"));
  EXPECT_FALSE(find_preset(""));
}

TEST(Presets, ItemKeysCoverEverySwitchButTheWatermarkPosition) {
  const auto& items = fission_item_keys();
  EXPECT_EQ(items.front(), "scale");
  EXPECT_EQ(items.back(), "verify");
  std::set<std::string> item_set(items.begin(), items.end());
  EXPECT_EQ(item_set.size(), items.size());
  // The item keys are every yes/no member except wmRandomPos, which has no item of its own.
  std::set<std::string> expected = all_switches();
  expected.erase("wmRandomPos");
  EXPECT_EQ(item_set, expected);
  FissionOptions o;
  // fission_switch returns null for a member that is not yes/no and for an unknown name. It still
  // reaches wmRandomPos, even though that is not an item.
  EXPECT_EQ(fission_switch(o, "cropPercent"), nullptr);
  EXPECT_EQ(fission_switch(o, "nosuch"), nullptr);
  EXPECT_EQ(fission_switch(o, "wmRandomPos"), &o.wmRandomPos);
}

TEST(Presets, ApplyingSwitchesExactlyThePresetsItemsOn) {
  for (const auto& p : presets()) {
    SCOPED_TRACE(p.id);
    FissionOptions o = everything_on();
    apply_preset(o, p);
    // Applying a preset sets every switch. Items outside the preset are turned off, and
    // wmRandomPos is cleared too.
    EXPECT_EQ(switches_on(o), std::set<std::string>(p.on.begin(), p.on.end()));
    EXPECT_FALSE(o.wmRandomPos);
    // Parameters stay where the user left them.
    FissionOptions before = everything_on();
    // Any member changed by the preset must be a switch, so all parameters keep the user's values.
    for (const auto& name : diff(o, before)) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(all_switches().count(name)) << "parameter changed by the preset";
    }
    EXPECT_EQ(o.wmPos, "br");
    EXPECT_DOUBLE_EQ(o.cropPercent, 7.5);
  }
}

TEST(Presets, ApplyingStandardToThePageDefaults) {
  FissionOptions o = page_fission_defaults();
  apply_preset(o, *find_preset("standard"));
  // Only the watermark position switch moves: the default item set is the standard one.
  EXPECT_EQ(diff(o, page_fission_defaults()), std::vector<std::string>{"wmRandomPos"});
  EXPECT_EQ(o.wmPos, "center");
}

TEST(PageDefaults, FissionDiffersFromTheCoreInFiveMembers) {
  FissionOptions page = page_fission_defaults();
  EXPECT_EQ(diff(page, FissionOptions{}),
            (std::vector<std::string>{"crop", "speed", "watermark", "wmPos", "stripMetadata"}));
  EXPECT_TRUE(page.crop && page.speed && page.watermark && page.stripMetadata);
  EXPECT_EQ(page.wmPos, "center");
  EXPECT_TRUE(page.wmRandomPos);

  std::set<std::string> items_on = switches_on(page);
  items_on.erase("wmRandomPos");
  const Preset standard = find_preset("standard").value();
  EXPECT_EQ(items_on, std::set<std::string>(standard.on.begin(), standard.on.end()));
  // kPageFissionCount is the page's default number of copies, the same 2 written as fissionCount
  // in the JSON.
  EXPECT_EQ(kPageFissionCount, 2u);
}

TEST(PageDefaults, QualityAndBothConversionDirections) {
  EXPECT_TRUE(diff(page_quality_defaults(), QualityOptions{}).empty());

  ConvertOptions portrait = page_convert_defaults("toPortrait");
  EXPECT_TRUE(diff(portrait, ConvertOptions{}).empty());

  ConvertOptions landscape = page_convert_defaults("toLandscape");
  // The landscape page changes the direction and the ratio, with the custom ratio set to 16:9. Its
  // mode, resolution and blur keep the core values.
  EXPECT_EQ(diff(landscape, ConvertOptions{}),
            (std::vector<std::string>{"direction", "ratio", "customRatioW", "customRatioH"}));
  EXPECT_EQ(landscape.direction, "toLandscape");
  EXPECT_EQ(landscape.ratio, "16:9");
  EXPECT_DOUBLE_EQ(landscape.customRatioW, 16);
  EXPECT_DOUBLE_EQ(landscape.customRatioH, 9);
  EXPECT_EQ(landscape.mode, "blur");
  EXPECT_EQ(landscape.resolution, "1080p");
  EXPECT_DOUBLE_EQ(landscape.blurSigma, 20);

  // Directions are compared exactly; anything else is the portrait page.
  EXPECT_TRUE(diff(page_convert_defaults("tolandscape"), portrait).empty());
}

TEST(PresetsJson, CarriesTheDefaultsAndPresetsReadably) {
  json j = presets_json();
  std::vector<std::string> top;
  for (const auto& [k, v] : j.items()) top.push_back(k);
  // ordered_json keeps insertion order, so the key order is part of what is checked.
  EXPECT_EQ(top, (std::vector<std::string>{"defaults", "presets"}));

  const json& d = j["defaults"];
  EXPECT_EQ(d["fissionCount"], 2);
  auto f = read_fission_options(d["fission"]);
  ASSERT_TRUE(f) << f.error();
  EXPECT_TRUE(diff(*f, page_fission_defaults()).empty());
  // 67 and 12 are the member counts of the fission and quality options. A missing key would be
  // filled in silently by the reader's default, so the sizes are checked directly.
  EXPECT_EQ(d["fission"].size(), 67u);   // every member written, none left to the reader's defaults
  auto q = read_quality_options(d["quality"]);
  ASSERT_TRUE(q) << q.error();
  EXPECT_EQ(d["quality"].size(), 12u);
  for (const char* dir : {"toPortrait", "toLandscape"}) {
    SCOPED_TRACE(dir);
    auto c = read_convert_options(d["convert"][dir]);
    ASSERT_TRUE(c) << c.error();
    EXPECT_TRUE(diff(*c, page_convert_defaults(dir)).empty());
  }
  // Only the two directions are written under "convert".
  EXPECT_EQ(d["convert"].size(), 2u);

  ASSERT_EQ(j["presets"].size(), presets().size());
  for (size_t i = 0; i < presets().size(); ++i) {
    const json& p = j["presets"][i];
    SCOPED_TRACE(presets()[i].id);
    EXPECT_EQ(p["id"], presets()[i].id);
    EXPECT_EQ(p["name"], presets()[i].name);
    EXPECT_EQ(p["desc"], presets()[i].desc);
    EXPECT_EQ(p["on"].get<std::vector<std::string>>(), presets()[i].on);
  }
}
