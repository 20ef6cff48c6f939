// Saved presets: which names are taken, what a saved preset holds, and the
// commands that keep the list in the settings store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/commands.h"
#include "options/presets.h"
#include "options/user_presets.h"
#include "platform/paths.h"
#include "scoped_env.h"
#include "support/system.h"
#include "support/temp_dir.h"

using namespace fissora;
using Json = nlohmann::ordered_json;

namespace {

// Builds the settings object a page would send: the page defaults for fission and quality, with
// hflip, the encoder and the copy count set. The tests read these three back from the saved preset
// to prove the settings were kept.
Json settings(uint64_t copies, bool hflip, const char* encoder = "libx264") {
  Json fission = to_json(page_fission_defaults());
  fission["hflip"] = hflip;
  Json quality = to_json(page_quality_defaults());
  quality["encoder"] = encoder;
  return Json{{"fissionCount", copies}, {"fission", fission}, {"quality", quality}};
}

// Keeps the list order, so a comparison checks both which presets exist and where they stand.
std::vector<std::string> names(const std::vector<UserPreset>& list) {
  std::vector<std::string> out;
  for (const auto& p : list) out.push_back(p.name);
  return out;
}

}  // namespace

TEST(UserPresets, NamesAreCheckedAgainstEveryPresetAndTheirLength) {
  auto list = save_user_preset({}, "我的抖音", settings(3, true));
  ASSERT_TRUE(list) << list.error();
  // For a refusal, want is only the start of the error text, and it is matched with rfind(want, 0)
  // == 0, which holds only when the error begins with it.
  struct Row {
    const char* name;
    const char* want;   // the kept name, or the start of the refusal
    bool ok;
  } rows[] = {
      {"  周末批量\u3000", "周末批量", true},
      {"", "请填写预设名称", false},
      {" \u3000\t", "请填写预设名称", false},
      {"我的抖音", "已有名为「我的抖音」的预设", false},
      {" 我的抖音 ", "已有名为「我的抖音」的预设", false},
      {"标准", "「标准」是内置预设的名称", false},
      {"extreme", "「extreme」是内置预设的名称", false},
      {"一二三四五六七八九十一二三四五六七八九十", "一二三四五六七八九十一二三四五六七八九十", true},
      {"一二三四五六七八九十一二三四五六七八九十一", "预设名称不能超过 20 个字", false},
      {"bad \xff name", "预设名称含有无法识别的字符", false},
  };
  // The rows show the rules: Unicode white space is trimmed first, and a name empty after trimming
  // is refused. The trimmed name is compared with the saved names and with the built-in ones, and
  // the length is counted in characters, so twenty CJK characters (60 bytes) pass and twenty-one
  // fail.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto n = check_preset_name(*list, r.name);
    ASSERT_EQ(n.ok(), r.ok);
    if (r.ok)
      EXPECT_EQ(*n, r.want);
    else
      EXPECT_EQ(n.error().rfind(r.want, 0), 0u) << n.error();
  }
  // Renaming a preset to its own name is no clash.
  EXPECT_TRUE(rename_user_preset(*list, "我的抖音", "我的抖音"));
}

TEST(UserPresets, SaveRenameDeleteAndTheStoredTextRoundTrip) {
  auto list = save_user_preset({}, "甲", settings(3, true));
  ASSERT_TRUE(list);
  // A new preset is added at the end, so the order stays 甲 then 乙.
  list = save_user_preset(std::move(*list), "乙", settings(1, false, "h264_nvenc"));
  ASSERT_TRUE(list);
  EXPECT_EQ(names(*list), (std::vector<std::string>{"甲", "乙"}));
  EXPECT_EQ((*list)[0].fissionCount, 3u);
  EXPECT_TRUE((*list)[0].fission.hflip);
  EXPECT_EQ((*list)[1].quality.encoder, "h264_nvenc");

  // A count past its range is refused as a job would refuse it; nothing is added.
  auto bad = save_user_preset(*list, "丙", settings(100, true));
  ASSERT_FALSE(bad);
  // Only checks that a "1" appears somewhere in the refusal, which copy count 100 does not pass.
  EXPECT_NE(bad.error().find("1"), std::string::npos) << bad.error();

  // Writes the list as stored text and reads it back. Comparing the two JSON forms checks that
  // every field survives the trip, not just the names.
  const auto back = read_user_presets(user_presets_text(*list));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(user_presets_json(*back), user_presets_json(*list));

  // The new name is trimmed like a saved one, and the preset keeps its place in the list.
  auto renamed = rename_user_preset(*list, "甲", " 甲二 ");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(names(*renamed), (std::vector<std::string>{"甲二", "乙"}));
  // Renaming onto the name of another saved preset is a clash and is refused.
  EXPECT_FALSE(rename_user_preset(*renamed, "甲二", "乙"));
  EXPECT_FALSE(rename_user_preset(*renamed, "标准", "我的标准")) << "built-in presets are not saved ones";
  auto gone = delete_user_preset(*renamed, "乙");
  ASSERT_TRUE(gone);
  EXPECT_EQ(names(*gone), (std::vector<std::string>{"甲二"}));
  // Deleting a name not in the list is an error that names it, and a built-in name is never in
  // this list.
  EXPECT_EQ(delete_user_preset(*gone, "乙").error(), "没有名为「乙」的预设");
  EXPECT_FALSE(delete_user_preset(*gone, "轻度"));

  // Empty or blank stored text is an empty list, not an error, so a fresh settings store reads
  // cleanly.
  for (const char* text : {"", "  "}) EXPECT_TRUE(read_user_presets(text)->empty());
  // Broken JSON, an object, an array of non-objects, an entry without a name and a copy count of 0
  // are each refused as a whole.
  for (const char* text : {"{", "{}", "[1]", R"([{"fission":{}}])", R"([{"name":"x","fissionCount":0}])"})
    EXPECT_FALSE(read_user_presets(text)) << text;
}

// The commands keep the list in the settings store; an unreadable stored list
// is never written over.
TEST(UserPresets, CommandsKeepTheListInTheSettingsStore) {
  // Points XDG_CONFIG_HOME at a fresh temporary folder, so the POSIX settings file the commands
  // write lands there.
  test::TempDir home{"presets"};
  test::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", platform::path_text(home.path()));
  const Dispatcher d(CommandContext{std::make_shared<AppState>(), std::make_shared<NullHost>()});
  // The dispatcher takes its arguments as JSON text, so each call serializes them with dump().
  auto call = [&](const char* name, const Json& args) { return d.call(name, args.dump()); };

  auto r = call("list_user_presets", Json::object());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, Json::array());
  // Every preset command answers with the whole list after the change, so the result can be
  // checked directly.
  r = call("save_user_preset", {{"name", "快手"}, {"settings", settings(4, true)}});
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0]["fissionCount"], 4u);
  EXPECT_EQ((*r)[0]["fission"]["hflip"], true);
  r = call("save_user_preset", {{"name", "快手"}, {"settings", settings(2, false)}});
  ASSERT_FALSE(r);
  // The command's refusal adds a request to choose another name to the clash text that
  // check_preset_name gives.
  EXPECT_EQ(r.error(), "已有名为「快手」的预设，请换一个名称");
  r = call("rename_user_preset", {{"name", "快手"}, {"to", "快手 2"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(call("list_user_presets", Json::object())->at(0)["name"], "快手 2");

#ifndef _WIN32
  // Windows keeps the settings in the registry; the file is the POSIX store.
  const auto file = home.path() / "zenmosoft" / "settings.json";
  const Json stored = Json::parse(test::read_file(file));
  // The stored userPresets value is itself JSON held as a string, so it is parsed a second time to
  // reach the names.
  EXPECT_EQ(Json::parse(stored["userPresets"].get<std::string>())[0]["name"], "快手 2");
#endif

  r = call("delete_user_preset", {{"name", "快手 2"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, Json::array());

#ifndef _WIN32
  // A stored list that cannot be read is left as it is.
  test::write_file(file, R"({"userPresets": "[{\"name\": 5}]", "ffmpeg": "/opt/ff"})");
  // The stored entry's name is a number, so reading the list fails before anything is saved.
  r = call("save_user_preset", {{"name", "新"}, {"settings", settings(2, false)}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("已存的用户预设无法读取", 0), 0u) << r.error();
  // Compared byte for byte: the other key and the original layout stay, which shows the command
  // did not write the file back.
  EXPECT_EQ(test::read_file(file), R"({"userPresets": "[{\"name\": 5}]", "ffmpeg": "/opt/ff"})");
#endif
}
