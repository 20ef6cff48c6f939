// Where the program finds its own libraries: beside it (build tree, Windows
// folder, unpacked zip), else in the installed program's lib/fissora.
#include <gtest/gtest.h>

#include <filesystem>

#include "components/service_library.h"
#include "locate/program_layout.h"
#include "support/system.h"
#include "support/temp_dir.h"

using namespace fissora;
namespace fs = std::filesystem;

// The installed folder is the program folder's parent plus lib/fissora. The trailing separator in
// "/opt/x/bin/" must not count as an extra level, so both prefixes lead to <prefix>/lib/fissora.
TEST(ProgramLayout, InstalledLibraryFolderIsThePrefixsLibFissora) {
  EXPECT_EQ(private_library_dir(fs::path("/usr/bin")), fs::path("/usr/lib/fissora"));
  EXPECT_EQ(private_library_dir(fs::path("/opt/x/bin/")), fs::path("/opt/x/lib/fissora"));
}

// The four rows cover every mix of a copy beside the program and one in the installed folder. When
// both exist, the copy beside the program is returned.
TEST(ProgramLayout, BesideTheProgramThenTheInstalledFolder) {
  const std::string name = "libexample.so";
  struct Row {
    const char* name;
    bool beside, installed;
    const char* want;   // "beside", "installed" or "" (not found)
  };
  const Row rows[] = {
      {"beside the program", true, false, "beside"},
      {"installed layout", false, true, "installed"},
      {"beside wins", true, true, "beside"},
      {"neither", false, false, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row gets a fresh tree, so a file written for an earlier row cannot decide a later row's
    // result.
    test::TempDir t("layout");
    const fs::path bin = t / "usr" / "bin";
    const fs::path lib = t / "usr" / "lib" / "fissora";
    fs::create_directories(bin);
    fs::create_directories(lib);
    if (r.beside) test::write_file(bin / name, "x");
    if (r.installed) test::write_file(lib / name, "x");
    const auto found = find_private_library(bin, name);
    // An empty want means the library is expected nowhere.
    if (std::string(r.want).empty()) {
      EXPECT_EQ(found, std::nullopt);
    } else {
      ASSERT_TRUE(found);
      EXPECT_EQ(*found, (std::string(r.want) == "beside" ? bin : lib) / name);
    }
  }
  // Without a known program folder there is nowhere to look, so nothing is found.
  EXPECT_EQ(find_private_library(std::nullopt, name), std::nullopt);
}

// find_service_library also looks in the installed folder, but only after walking up from the
// program's folder.
TEST(ProgramLayout, ServiceLibraryOfAnInstalledProgram) {
  test::TempDir t("layout");
  const fs::path bin = t / "usr" / "bin";
  fs::create_directories(bin);
  fs::create_directories(t / "usr" / "lib" / "fissora");
  const std::string name = service_library_file_name();
  // The installed folder exists but holds no file of that name, and an empty folder is not a find.
  EXPECT_EQ(find_service_library(bin), std::nullopt);
  test::write_file(t / "usr" / "lib" / "fissora" / name, "x");
  EXPECT_EQ(find_service_library(bin), t / "usr" / "lib" / "fissora" / name);
  // The walk up from the program comes first.
  test::write_file(t / "usr" / name, "x");
  // t/usr is the parent of bin, so the walk up reaches it before the installed folder is tried.
  EXPECT_EQ(find_service_library(bin), t / "usr" / name);
}
