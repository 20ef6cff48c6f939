// The settings store file: a store that cannot be read is never written over
// unseen, and JSON nested past the limit reads as broken, not as a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/settings.h"
#include "scoped_env.h"
#include "support/system.h"
#include "support/temp_dir.h"

using namespace fissora;
using fissora::test::read_file;
using fissora::test::ScopedEnv;
using fissora::test::TempDir;
using fissora::test::write_file;
namespace fs = std::filesystem;

// For each row, the test writes the store file, reads a key, writes one and then checks whether
// the old text was moved to settings.json.bad.
TEST(SettingsStore, BrokenStoreIsKeptAsideBeforeANewValueIsWritten) {
  FISSORA_SKIP_ON_WINDOWS("the store there is the registry, not a file");
  TempDir t("settings");
  ScopedEnv env;
  // The store then lives at <config>/zenmosoft/settings.json inside the test's own temporary
  // folder.
  env.set("XDG_CONFIG_HOME", (t / "config").string());
  const fs::path store = t / "config/zenmosoft/settings.json";
  const fs::path aside = t / "config/zenmosoft/settings.json.bad";
  struct Row {
    const char* name;
    std::string content;
    bool kept_aside;
  };
  const Row rows[] = {
      {"good store keeps its other values", R"({"watermarkBase": "http://img/"})", false},
      {"truncated", R"({"watermarkBase": "http://img/")", true},
      {"not an object", R"(["x"])", true},
      {"nested past the limit", R"({"a":)" + std::string(300, '[') + std::string(300, ']') + "}", true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Removing the whole config folder also removes any .bad file from an earlier row, so each row
    // starts with none.
    fs::remove_all(t / "config");
    write_file(store, r.content);
    const auto before = platform::settings_get("ffmpeg");
    // A broken store may give an error or an empty value; either way, no ffmpeg value may appear.
    EXPECT_TRUE(!before || !before.value().has_value());
    ASSERT_TRUE(platform::settings_set("ffmpeg", "/opt/ff").ok());
    EXPECT_EQ(platform::settings_get("ffmpeg").value(), "/opt/ff");
    EXPECT_EQ(fs::exists(aside), r.kept_aside);
    if (r.kept_aside) {
      EXPECT_EQ(read_file(aside), r.content);
    } else {
      // The earlier member survives the write, so writing one key merges into a readable store
      // rather than replacing it.
      EXPECT_EQ(platform::settings_get("watermarkBase").value(), "http://img/");
    }
  }
}
