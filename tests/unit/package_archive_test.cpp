// Which archive entries may be unpacked: paths and link targets that stay
// inside the work folder.
#include <gtest/gtest.h>

#include "components/package_archive.h"
#include "components/package_checksum.h"
#include "support/temp_dir.h"

using namespace fissora;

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
  EXPECT_FALSE(sha256_file_hex(dir / "missing"));
  EXPECT_TRUE(is_sha256_hex("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
  EXPECT_FALSE(is_sha256_hex("ba7816bf"));
  EXPECT_FALSE(is_sha256_hex(std::string(64, 'g')));
}
