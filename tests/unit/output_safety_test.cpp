// The pieces that keep a job's writing to its own files: work file names,
// claims that die with their holder, the sweep of stale work files, the lock
// of an output folder, and which scanned files lie in the output folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "job/copy/copy_plan.h"
#include "job/copy/output_guard.h"
#include "job/copy/work_file.h"
#include "options/job_config.h"
#include "platform/file_claim.h"
#include "platform/paths.h"
#include "support/system.h"
#include "support/temp_dir.h"

using namespace fissora;
using fissora::test::TempDir;
using fissora::test::write_file;
namespace fs = std::filesystem;

namespace {

// Lists the names of the entries directly inside the folder, sorted so comparisons do not depend
// on directory order. A subfolder shows up as one name, and its contents are not listed.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// 80 Chinese characters: a 240-byte stem, a common length for a short-video title.
std::string long_chinese_stem() {
  // Each "视" is three bytes in UTF-8, so the stem is 240 bytes. Adding ".mp4" gives 244 bytes and
  // adding "_2.mp4" gives 246, both under the 255-byte limit that many file systems set on a name.
  std::string s;
  for (int i = 0; i < 80; ++i) s += "视";
  return s;
}

// A work file name is ".fissora-", then the number as exactly 16 lowercase hex digits with leading
// zeros, then "." and the extension. For example, 0 becomes sixteen zeros. Recognition accepts
// only that exact form with a video extension: uppercase hex, 15 or 17 digits, an extra dot part,
// an empty extension and a missing leading dot are all rejected.
TEST(WorkFile, NamesAreShortFixedAndRecognisedExactly) {
  EXPECT_EQ(work_file_name(0x0123456789abcdefULL, "mp4"), ".fissora-0123456789abcdef.mp4");
  EXPECT_EQ(work_file_name(0, "mkv"), ".fissora-0000000000000000.mkv");
  struct Row {
    const char* name;
    bool ours;
  } rows[] = {
      {".fissora-0123456789abcdef.mp4", true},
      {".fissora-ffffffffffffffff.MOV", true},    // the source's extension is kept as written
      {".fissora-0123456789abcdef.txt", false},   // never a video: not a file we write
      {".fissora-0123456789ABCDEF.mp4", false},
      {".fissora-0123456789abcde.mp4", false},
      {".fissora-0123456789abcdef0.mp4", false},
      {".fissora-0123456789abcdef.x.mp4", false},
      {".fissora-0123456789abcdef.", false},
      {"fissora-0123456789abcdef.mp4", false},
      {".clip_2.fissora-partial.mp4", false},     // the older naming: may be a user's file now
      {"clip.mp4", false},
      {".fissora-job.lock", false},
  };
  // Each row's name is printed with its failure, so a wrong row can be found without counting.
  for (const auto& r : rows) EXPECT_EQ(is_work_file_name(r.name), r.ours) << r.name;
}

// The work file is created in the output's own folder under a name of at most 30 bytes. So
// whenever the output name is valid, the work file name is valid too.
TEST(WorkFile, FitsWhereverTheOutputNameFits) {
  // Outputs of 244 and 246 bytes (copies 1 and 2): the work file must not add
  // to the name's length, or a name valid for the output fails.
  TempDir t("work");
  const std::string stem = long_chinese_stem();
  for (const std::string out_name : {stem + ".mp4", stem + "_2.mp4"}) {
    SCOPED_TRACE(out_name.size());
    ASSERT_LE(out_name.size(), 255u);
    auto work = WorkFile::create(t.path(), "mp4");
    ASSERT_TRUE(work.ok()) << work.error();
    WorkFile w = std::move(work).value();
    EXPECT_LE(w.path().filename().string().size(), 30u);
    write_file(w.path(), "encoded");
    // After the commit, the output holds exactly what was written to the work file.
    ASSERT_TRUE(w.commit(t / out_name).ok());
    EXPECT_EQ(test::read_file(t / out_name), "encoded");
  }
  // Only the two outputs remain, so each commit left no work file behind.
  EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{stem + ".mp4", stem + "_2.mp4"}));
}

// Twenty work files are created in the same folder while all of them are still held.
TEST(WorkFile, EachIsNewPrivateAndGoesUnlessCommitted) {
  TempDir t("work");
  std::vector<fs::path> paths;
  {
    std::vector<WorkFile> files;
    for (int i = 0; i < 20; ++i) {
      auto w = WorkFile::create(t.path(), "mp4");
      ASSERT_TRUE(w.ok()) << w.error();
      paths.push_back(w.value().path());
      files.push_back(std::move(w).value());
    }
    // Sorting and then std::unique detects two equal paths, whichever positions they were created
    // at.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(std::unique(paths.begin(), paths.end()), paths.end()) << "two work files share a name";
    EXPECT_EQ(names_in(t.path()).size(), 20u);
    // A second discard of the same work file must do nothing. Only one file goes, so 20 becomes
    // 19.
    files[0].discard();
    files[0].discard();
    EXPECT_EQ(names_in(t.path()).size(), 19u);
  }
  // Leaving the scope destroys the 19 work files that were never committed, and each must take its
  // file on disk with it.
  EXPECT_TRUE(names_in(t.path()).empty()) << "a work file outlived its job";
}

// An output left by an earlier run is replaced by the commit, not kept beside a second name.
TEST(WorkFile, CommitReplacesAnOlderOutputAndTheWorkFileIsNoLongerOurs) {
  TempDir t("work");
  write_file(t / "clip.mp4", "older run");
  {
    auto w = WorkFile::create(t.path(), "mp4");
    ASSERT_TRUE(w.ok());
    WorkFile work = std::move(w).value();
    write_file(work.path(), "new");
    ASSERT_TRUE(work.commit(t / "clip.mp4").ok());
    work.discard();   // must not remove the output it became
  }
  // The work file name is gone after the commit, so the discard at the end removed nothing that
  // matters.
  EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{"clip.mp4"}));
  EXPECT_EQ(test::read_file(t / "clip.mp4"), "new");
}

TEST(WorkFile, SweepRemovesOnlyUnclaimedWorkFiles) {
  TempDir t("sweep");
  const fs::path f = t / "out";
  // This is the only entry the sweep may remove: it has a work file name, it is a plain file in
  // the folder itself, and nobody holds it.
  write_file(f / ".fissora-00000000000000aa.mp4", "left by a killed program");
  // The predicate passed to the sweep returns true for this path, so the file is kept even though
  // its name matches the work file form.
  write_file(f / ".fissora-00000000000000bb.mkv", "a source that happens to have this name");
  write_file(f / ".clip.fissora-partial.mp4", "older naming: could be anyone's");
  write_file(f / "notes.txt", "the user's");
  write_file(f / "clip.mp4", "an output");
  write_file(t / "elsewhere.mp4", "target of a link");
  const bool links = !test::under_wine();   // Wine has no symbolic links
  // A link with a work file name must stay a link, and its target elsewhere.mp4 must stay
  // untouched.
  if (links) fs::create_symlink(t / "elsewhere.mp4", f / ".fissora-00000000000000cc.mp4");
  // A folder with a work file name is not removed. The file in "sub" shows that the sweep does not
  // go below the folder.
  fs::create_directories(f / ".fissora-00000000000000dd.mp4");
  write_file(f / "sub/.fissora-00000000000000ee.mp4", "below the folder: not this sweep's");
  // This work file is still held by a live job, and its claim keeps it out of the sweep.
  auto live = WorkFile::create(f, "mp4");   // a job that is still writing
  ASSERT_TRUE(live.ok());
  const std::string live_name = live.value().path().filename().string();
  // The checksums cover the whole temporary tree, including the link target. The check after the
  // sweep therefore proves that nothing else changed.
  const auto before = test::checksums(t.path());

  const auto removed = remove_stale_work_files(
      f, [&](const fs::path& p) { return p.filename() == ".fissora-00000000000000bb.mkv"; });

  // The sweep returns only the bare file names of what it removed.
  EXPECT_EQ(removed, (std::vector<std::string>{".fissora-00000000000000aa.mp4"}));
  auto expected = before;
  // The key is written with the platform's separators, so it matches the keys produced by
  // test::checksums.
  expected.erase(test::native_seps("out/.fissora-00000000000000aa.mp4"));
  EXPECT_EQ(test::checksums(t.path()), expected);
  if (links) EXPECT_TRUE(fs::is_symlink(f / ".fissora-00000000000000cc.mp4"));
  EXPECT_TRUE(fs::is_directory(f / ".fissora-00000000000000dd.mp4"));
  EXPECT_TRUE(fs::exists(f / live_name));
}

// lock_file sets busy only when the lock is held by someone else. A second attempt made while the
// first handle lives fails with busy set.
TEST(FileClaim, ALockIsHeldUntilReleasedAndItsFileGoesWithIt) {
  TempDir t("lock");
  const fs::path lock = t / kOutputLockName;
  bool busy = false;
  auto first = platform::lock_file(lock, &busy);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_FALSE(busy);
  auto second = platform::lock_file(lock, &busy);
  EXPECT_FALSE(second.ok());
  EXPECT_TRUE(busy);
  EXPECT_TRUE(platform::is_file(lock));
  // remove_if_unclaimed returns false for a lock that is still held, so a live job's lock file
  // survives.
  EXPECT_FALSE(platform::remove_if_unclaimed(lock)) << "a held lock is not stale";

  // remove_and_release deletes the lock file. Afterwards a new lock succeeds with busy cleared.
  ASSERT_TRUE(first.value().remove_and_release());
  EXPECT_FALSE(fs::exists(lock));
  auto third = platform::lock_file(lock, &busy);
  ASSERT_TRUE(third.ok()) << third.error();
  EXPECT_FALSE(busy);
}

// A lock file left on disk with no holder is taken over. busy starts as true to show that
// lock_file clears it.
TEST(FileClaim, ALockFileLeftBehindIsTakenOverButALinkIsNot) {
  TempDir t("lock");
  write_file(t / "a" / kOutputLockName, "");   // a crash left it; nobody holds it
  bool busy = true;
  auto taken = platform::lock_file(t / "a" / kOutputLockName, &busy);
  EXPECT_TRUE(taken.ok());
  EXPECT_FALSE(busy);

  if (test::under_wine()) return;   // no symbolic links there
  write_file(t / "target.txt", "the user's");
  fs::create_directories(t / "b");
  fs::create_symlink(t / "target.txt", t / "b" / kOutputLockName);
  // A lock path that is a symbolic link is refused. It is not reported as busy, and the file the
  // link points to keeps its contents.
  auto through_link = platform::lock_file(t / "b" / kOutputLockName, &busy);
  EXPECT_FALSE(through_link.ok());
  EXPECT_FALSE(busy);
  EXPECT_EQ(test::read_file(t / "target.txt"), "the user's");
}

// create_claimed_file never opens an existing name, whether it is a plain file or a link. It
// reports exists as true and leaves the user's contents as they were.
TEST(FileClaim, NewFilesAreNeverExistingNames) {
  TempDir t("claim");
  write_file(t / "taken.mp4", "the user's");
  write_file(t / "target.mp4", "the user's");
  std::vector<const char*> names = {"taken.mp4"};
  if (!test::under_wine()) {   // Wine has no symbolic links
    fs::create_symlink(t / "target.mp4", t / "link.mp4");
    names.push_back("link.mp4");
  }
  for (const char* name : names) {
    SCOPED_TRACE(name);
    bool exists = false;
    auto c = platform::create_claimed_file(t / name, &exists);
    EXPECT_FALSE(c.ok());
    EXPECT_TRUE(exists);
  }
  EXPECT_EQ(test::read_file(t / "taken.mp4"), "the user's");
  EXPECT_EQ(test::read_file(t / "target.mp4"), "the user's");
}

// When the output folder lies under the source folder, leave_out_output_tree removes the files
// under it from the input list in place and returns true. The match is made at folder boundaries:
// with dst src/out, the folders "outer" and "outx" are kept. The spelling "./out/" is matched as
// well.
TEST(OutputGuard, OutputFolderInsideTheSourceIsLeftOutOfTheScan) {
  TempDir t("guard");
  const fs::path src = t / "src";
  struct Row {
    const char* name;
    fs::path dst;
    bool inside;
    std::vector<std::string> kept;   // relative to src
  } rows[] = {
      {"inside", src / "out", true, {"a.mp4", "outer/b.mp4", "outx/c.mp4"}},
      {"inside, other spelling", fs::path(src.string() + "/./out/"), true, {"a.mp4", "outer/b.mp4", "outx/c.mp4"}},
      {"deeper", src / "outer", true, {"a.mp4", "out/x.mp4", "outx/c.mp4"}},
      {"beside", t / "dst", false, {"a.mp4", "out/x.mp4", "outer/b.mp4", "outx/c.mp4"}},
      {"source inside the output", t.path(), false, {"a.mp4", "out/x.mp4", "outer/b.mp4", "outx/c.mp4"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<fs::path> inputs = {src / "a.mp4", src / "out/x.mp4", src / "outer/b.mp4", src / "outx/c.mp4"};
    // The kept inputs stay in their original order.
    EXPECT_EQ(leave_out_output_tree(inputs, src, r.dst), r.inside);
    std::vector<std::string> kept;
    for (const auto& in : inputs) kept.push_back(platform::path_text(in.lexically_relative(src)));
    std::vector<std::string> want;
    // Expected paths are converted to the platform's separators to match path_text.
    for (const auto& k : r.kept) want.push_back(test::native_seps(k));
    EXPECT_EQ(kept, want);
  }
}

// The guard is built from the source folder and its source files. It refuses a target that names a
// source, and also any key already passed to written().
TEST(OutputGuard, RefusesSourcesAndOutputsAlreadyWritten) {
  TempDir t("guard");
  write_file(t / "src/clip.mp4", "x");
  OutputGuard guard(JobConfig{}, t / "src", {t / "src/clip.mp4"});
  const auto target = [&](const fs::path& p) { return CopyTarget{p.filename().string(), p, path_key(p)}; };
  // The path climbs out through ".." and back in, yet it is still recognised as the source file.
  const auto source_again = target(fs::path(t.path().string() + "/src/../src/clip.mp4"));
  ASSERT_TRUE(guard.refusal(source_again).has_value());
  EXPECT_NE(guard.refusal(source_again)->find("输出文件与素材文件相同"), std::string::npos);
  const auto out = target(t / "dst/clip.mp4");
  EXPECT_FALSE(guard.refusal(out).has_value());
  // Before written() is called, the same target was accepted. Afterwards it is refused as a
  // repeat.
  guard.written(out.key);
  ASSERT_TRUE(guard.refusal(out).has_value());
  EXPECT_NE(guard.refusal(out)->find("重复"), std::string::npos);
}

}  // namespace
