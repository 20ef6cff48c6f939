// The private-file helpers of the platform layer on real files.
#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/paths.h"
#include "support/temp_dir.h"

using namespace fissora;
namespace fs = std::filesystem;

// copy_file_replacing writes the source over a longer existing target, so reading back exactly the
// new text shows none of the old tail is kept. It also creates a missing target, and a missing
// source fails with the system error code in its message.
TEST(PlatformFiles, CopyReplacesAnExistingFile) {
  // The component reinstall copies the tools over the ones already there.
  test::TempDir t("files");
  test::write_file(t / "新" / "ffmpeg.exe", "new build");
  test::write_file(t / "旧" / "ffmpeg.exe", "old build, longer than the new one");
  ASSERT_TRUE(platform::copy_file_replacing(t / "新" / "ffmpeg.exe", t / "旧" / "ffmpeg.exe").ok());
  EXPECT_EQ(test::read_file(t / "旧" / "ffmpeg.exe"), "new build");
  ASSERT_TRUE(platform::copy_file_replacing(t / "新" / "ffmpeg.exe", t / "旧" / "ffprobe.exe").ok());
  EXPECT_EQ(test::read_file(t / "旧" / "ffprobe.exe"), "new build");
  const auto missing = platform::copy_file_replacing(t / "missing", t / "旧" / "x");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("(os error "), std::string::npos) << missing.error();
}

TEST(PlatformFiles, OpenForWriteReportsTheSystemError) {
  test::TempDir t("files");
  // Opening inside a missing folder fails.
  auto f = platform::open_file_for_write(t / "无此目录" / "x.bin");
  ASSERT_FALSE(f.ok());
  // The system's own code for a missing folder (ENOENT 2, ERROR_PATH_NOT_FOUND 3), not a stale one.
  const std::string& e = f.error();
  EXPECT_TRUE(e.find("(os error 2)") != std::string::npos || e.find("(os error 3)") != std::string::npos) << e;

  // On success the value is an open C stream that the caller writes and must close.
  auto ok = platform::open_file_for_write(t / "写入.bin");
  ASSERT_TRUE(ok.ok()) << ok.error();
  std::fputs("data", ok.value());
  std::fclose(ok.value());
  EXPECT_EQ(test::read_file(t / "写入.bin"), "data");
}

// create_new_file fails on an existing name, reports it through the exists flag and leaves the
// file's content unchanged.
TEST(PlatformFiles, CreateNewFileNeverOpensAnExistingName) {
  test::TempDir t("files");
  test::write_file(t / "已有.jpg", "keep");
  bool exists = false;
  auto f = platform::create_new_file(t / "已有.jpg", &exists);
  EXPECT_FALSE(f.ok());
  EXPECT_TRUE(exists);
  EXPECT_EQ(test::read_file(t / "已有.jpg"), "keep");
}
