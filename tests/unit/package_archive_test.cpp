// Which archive entries may be unpacked: paths and link targets that stay
// inside the work folder.
#include <gtest/gtest.h>

#include "components/package_archive.h"
#include "components/package_checksum.h"
#include "platform/paths.h"
#include "support/temp_dir.h"

using namespace fissora;
namespace fs = std::filesystem;

// An entry path must be relative and must stay inside the work folder. Backslashes count as
// separators, so "bin\..\evil" is rejected. Drive forms such as "C:evil" are rejected. Empty paths
// and paths naming the folder itself ("." and "./") are rejected. A ".." inside a name, as in
// "dots..name", is allowed because only a whole ".." part climbs.
TEST(PackageArchive, EntryPaths) {
  struct Case {
    const char* path;
    bool safe;
  };
  const std::vector<Case> cases = {
      {"ffmpeg", true},          {"bin/ffmpeg", true},       {"./bin/ffmpeg", true},
      {"a/./b", true},           {"dots..name", true},       {"..", false},
      {"../evil", false},        {"bin/../../evil", false},  {"bin\\..\\evil", false},
      {"/etc/passwd", false},    {"\\windows", false},       {"C:\\evil.exe", false},
      {"C:evil", false},         {"", false},                {".", false},
      {"./", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_safe_entry_path(c.path), c.safe);
  }
}

// A link target is resolved from the entry's own folder. From a/b, "../../x" reaches the work
// folder root, while "../../../x" leaves it. A bare "link" at the root cannot use "..". A path
// that dips out midway, as "a/../../x" does, is rejected even though its text seems to end inside.
TEST(PackageArchive, LinkTargets) {
  struct Case {
    const char* entry;
    const char* target;
    bool safe;
  };
  const std::vector<Case> cases = {
      {"bin/ffmpeg", "ffmpeg-6.1", true},
      {"bin/ffmpeg", "../lib/ffmpeg", true},
      {"a/b/link", "../../x", true},
      {"a/b/link", "../../../x", false},
      {"link", "../x", false},
      {"link", "/etc/passwd", false},
      {"link", "a/../../x", false},
      {"link", "a/./../b", true},
      {"link", "", false},
      {"link", "C:\\x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " -> " + c.target);
    EXPECT_EQ(is_safe_link_target(c.entry, c.target), c.safe);
  }
}

TEST(PackageChecksum, KnownDigests) {
  test::TempDir dir("sum");
  test::write_file(dir / "empty", "");
  test::write_file(dir / "abc", "abc");
  EXPECT_EQ(sha256_file_hex(dir / "empty").value(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_file_hex(dir / "abc").value(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A file that cannot be read gives no digest instead of a value.
  EXPECT_FALSE(sha256_file_hex(dir / "missing"));
  // The hex check accepts exactly 64 hex digits in either case. Shorter text and non-hex letters
  // are rejected.
  EXPECT_TRUE(is_sha256_hex("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
  EXPECT_FALSE(is_sha256_hex("ba7816bf"));
  EXPECT_FALSE(is_sha256_hex(std::string(64, 'g')));
}

#ifdef TEST_PACKAGES
// Packages made by the real 7z tool (tests/make_packages.cmake), unpacked by
// the program's own extractor.
TEST(PackageUnpack, ToolPackageWithChineseNames) {
  test::TempDir dest("unpack");
  const auto st = unpack_7z(std::filesystem::path(TEST_PACKAGES) / "tools.7z", dest.path());
  ASSERT_TRUE(st.ok()) << st.error();
  EXPECT_EQ(test::read_file(dest / "bin" / "ffmpeg.exe"), "stand-in ffmpeg\n");
  EXPECT_EQ(test::read_file(dest / "bin" / "ffprobe.exe"), "stand-in ffprobe\n");
  EXPECT_EQ(test::read_file(dest / "说明 文件.txt"), "组件说明\n");
  // An empty folder stored in the package is recreated.
  EXPECT_TRUE(platform::is_dir(dest / "empty"));
}

TEST(PackageUnpack, LinkOutOfTheFolderIsRefused) {
  test::TempDir t("unpack");
  std::filesystem::create_directories(t / "a" / "b");
  const auto st = unpack_7z(std::filesystem::path(TEST_PACKAGES) / "link-out.7z", t / "a" / "b");
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().find("escape"), std::string::npos) << st.error();
  // symlink_status is used so that even a dangling link named "escape" would count as left behind.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(t / "a" / "b" / "escape")));
}

TEST(PackageUnpack, NotA7zPackage) {
  test::TempDir t("unpack");
  test::write_file(t / "broken.7z", "not an archive");
  fs::create_directories(t / "out");
  EXPECT_FALSE(unpack_7z(t / "broken.7z", t / "out").ok());
}
#endif
