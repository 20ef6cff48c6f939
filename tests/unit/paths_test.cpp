// The text forms of paths: what a person reads, what travels through JSON and
// comes back, and what a child process receives.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/paths.h"
#include "support/system.h"
#include "support/temp_dir.h"
#include "text/text.h"

namespace fs = std::filesystem;
using namespace fissora;

TEST(PathText, RefLeadsBackToTheSamePathThroughJson) {
  FISSORA_SKIP_ON_WINDOWS("names there are UTF-16, never stray bytes; the rows are POSIX byte names");
  struct Row {
    const char* what;
    std::string native;
    std::string ref;   // expected path_ref text
  } rows[] = {
      {"plain", "/home/u/素材/a b.mp4", "/home/u/素材/a b.mp4"},
      {"relative", "-out", "-out"},
      {"GBK folder", "/data/\xB2\xE2/clip.mp4", "file:///data/%B2%E2/clip.mp4"},
      {"GBK with a percent sign", "/d/\xB2\xE2 100%", "file:///d/%B2%E2 100%25"},
      {"text that looks like the form", "file:///x", "file://file:///x"},
      {"percent in a plain name", "/d/100%", "/d/100%"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const fs::path p(r.native);
    const std::string ref = platform::path_ref(p);
    EXPECT_EQ(ref, r.ref);
    // Through a JSON writer and reader, as the page and `fissora run` send it.
    const auto back = nlohmann::json::parse(nlohmann::json(ref).dump()).get<std::string>();
    EXPECT_EQ(platform::path_arg(platform::text_path(back)), r.native);
    EXPECT_EQ(platform::path_arg(p), r.native);
    EXPECT_TRUE(text::is_valid_utf8(platform::path_text(p)));
  }
  // A file URI typed by a person names the path it encodes.
  EXPECT_EQ(platform::path_arg(platform::text_path("file:///home/u/My%20Videos")), "/home/u/My Videos");
}

TEST(PathText, RefOfAFolderThatIsNotTextOpensIt) {
  FISSORA_SKIP_ON_WINDOWS("names there are UTF-16, never stray bytes");
  test::TempDir t("ref");
  const fs::path dir = t.path() / "\xB2\xE2";
  fs::create_directories(dir / "inner");
  const fs::path back = platform::text_path(platform::path_ref(dir));
  EXPECT_TRUE(platform::is_dir(back / "inner"));
  // The text shown to a person does not: it has U+FFFD where the bytes were.
  EXPECT_FALSE(platform::is_dir(platform::text_path(platform::path_text(dir))));
}
