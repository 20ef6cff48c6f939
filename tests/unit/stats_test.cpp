// Usage statistics: the exact file text, lenient reading of broken files,
// recording jobs into a real data folder, and where that folder is.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/paths.h"
#include "stats/stats.h"
#include "support/system.h"
#include "support/temp_dir.h"
#include "scoped_env.h"

using namespace fissora;
using fissora::test::read_file;
using fissora::test::ScopedEnv;
using fissora::test::TempDir;
using fissora::test::write_file;
namespace fs = std::filesystem;

namespace {

// Compares all six members the file holds, one by one.
bool same(const Stats& a, const Stats& b) {
  return a.totalJobs == b.totalJobs && a.totalFiles == b.totalFiles && a.totalCopies == b.totalCopies &&
         a.firstRun == b.firstRun && a.lastRun == b.lastRun && a.lastMode == b.lastMode;
}

// Used only in failure messages, where it shows the whole record as file text.
std::string describe(const Stats& s) { return format_stats(s); }

// Whole seconds since the epoch, truncated from nanoseconds. It gives the bounds that the times
// written by record_job must fall between.
int64_t now_s() { return platform::system_time_ns() / 1'000'000'000; }

// A data folder of our own: APPDATA points into a fresh temporary folder and
// the temporary folder itself is a fresh one too.
class StatsFiles : public ::testing::Test {
 protected:
  // ScopedEnv puts every variable back when the fixture is destroyed, so each test starts from the
  // process's own environment.
  void SetUp() override {
    env_.set("APPDATA", platform::path_text(appdata_.path()));
    // The temporary folder: TMPDIR on POSIX, TMP then TEMP on Windows.
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) env_.set(name, platform::path_text(tmp_.path()));
  }
  // The file record_job must write when APPDATA points at appdata_.
  fs::path file() const { return appdata_.path() / "Fissora" / "stats.json"; }

  TempDir appdata_{"appdata"};
  TempDir tmp_{"stattmp"};
  // Declared after both folders, so it is destroyed first and the variables are restored before
  // the folders go away.
  ScopedEnv env_;
};

}  // namespace

// Pins the exact text: a two-space indent, one member per line in a fixed order, no newline at the
// end, and non-ASCII mode text written as it is.
TEST(StatsFormat, ExactFileText) {
  Stats s;
  s.totalJobs = 3;
  s.totalFiles = 7;
  s.totalCopies = 12;
  s.firstRun = 1700000000;
  s.lastRun = 1700000500;
  s.lastMode = "视频裂变 ×2";
  EXPECT_EQ(format_stats(s),
            "{\n"
            "  \"totalJobs\": 3,\n"
            "  \"totalFiles\": 7,\n"
            "  \"totalCopies\": 12,\n"
            "  \"firstRun\": 1700000000,\n"
            "  \"lastRun\": 1700000500,\n"
            "  \"lastMode\": \"视频裂变 ×2\"\n"
            "}");
  // A default record writes zeros and an empty mode.
  EXPECT_EQ(format_stats(Stats{}),
            "{\n"
            "  \"totalJobs\": 0,\n"
            "  \"totalFiles\": 0,\n"
            "  \"totalCopies\": 0,\n"
            "  \"firstRun\": 0,\n"
            "  \"lastRun\": 0,\n"
            "  \"lastMode\": \"\"\n"
            "}");
}

// Uses the largest unsigned count, the smallest and largest signed times, and mode text with a
// quote, a backslash and a tab. All of them must survive format_stats followed by parse_stats
// unchanged.
TEST(StatsFormat, RoundTripsExtremesAndOddText) {
  Stats s;
  s.totalJobs = std::numeric_limits<uint64_t>::max();
  s.totalFiles = 1;
  s.totalCopies = 2;
  s.firstRun = std::numeric_limits<int64_t>::min();
  s.lastRun = std::numeric_limits<int64_t>::max();
  s.lastMode = "竖屏转横屏 \"quoted\" \\ back\ttab";
  const std::string text = format_stats(s);
  EXPECT_NE(text.find("18446744073709551615"), std::string::npos);
  EXPECT_NE(text.find("竖屏转横屏"), std::string::npos);   // not escaped as \uXXXX
  EXPECT_TRUE(same(parse_stats(text), s)) << describe(parse_stats(text));
}

// Each row is checked twice: read_stats_text gives the values and the intact flag, and parse_stats
// must give the same values.
TEST(StatsParse, Cases) {
  Stats five;
  five.totalJobs = 5;
  Stats full;
  full.totalJobs = 2;
  full.totalFiles = 4;
  full.totalCopies = 7;
  full.firstRun = 100;
  full.lastRun = 200;
  full.lastMode = "横屏转竖屏";
  Stats negative_time;
  negative_time.firstRun = -5;
  Stats three_files;
  three_files.totalFiles = 3;
  // The copies count is lost because "7" is text; the other five members are kept.
  Stats all_but_copies = full;
  all_but_copies.totalCopies = 0;
  struct Row {
    const char* name;
    std::string text;
    Stats want;
    // False whenever any part of the text could not be taken as it stands, even if some members
    // were still read.
    bool intact;
  };
  // A member of the wrong type loses only itself; the rest of the user's totals stay.
  const Row rows[] = {
      {"only totalJobs", R"({"totalJobs":5})", five, true},
      {"all members", R"({"totalJobs":2,"totalFiles":4,"totalCopies":7,"firstRun":100,"lastRun":200,"lastMode":"横屏转竖屏"})",
       full, true},
      {"members in another order, others ignored",
       R"({"lastMode":"横屏转竖屏","extra":[1,2],"lastRun":200,"firstRun":100,"totalCopies":7,"totalFiles":4,"totalJobs":2})",
       full, true},
      {"one bad member among good ones",
       R"({"totalJobs":2,"totalFiles":4,"totalCopies":"7","firstRun":100,"lastRun":200,"lastMode":"横屏转竖屏"})",
       all_but_copies, false},
      {"empty object", "{}", Stats{}, true},
      {"array", "[]", Stats{}, false},
      {"plain number", "3", Stats{}, false},
      {"string", "\"x\"", Stats{}, false},
      {"null", "null", Stats{}, false},
      {"empty file", "", Stats{}, false},
      {"truncated", R"({"totalJobs": 5, "totalFi)", Stats{}, false},
      {"negative count", R"({"totalJobs":-1,"totalFiles":3})", three_files, false},
      {"fractional count", R"({"totalJobs":1.5})", Stats{}, false},
      {"count as text", R"({"totalJobs":"5"})", Stats{}, false},
      {"count beyond 64 bits", R"({"totalJobs":18446744073709551616})", Stats{}, false},
      {"time beyond signed 64 bits", R"({"firstRun":9223372036854775808})", Stats{}, false},
      {"negative time is a time", R"({"firstRun":-5})", negative_time, true},
      {"mode not text", R"({"totalJobs":5,"lastMode":3})", five, false},
      {"mode null", R"({"totalJobs":5,"lastMode":null})", five, false},
      {"something after the object", R"({"totalJobs":5} x)", Stats{}, false},
      {"two objects", R"({"totalJobs":5}{"totalJobs":6})", Stats{}, false},
      {"not UTF-8", "{\"totalJobs\":5,\"lastMode\":\"\xff\"}", Stats{}, false},
      {"nested past any sane depth", R"({"totalJobs":5,"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
       Stats{}, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Values that could not be read fall back to their defaults, as the rows show.
    const StatsRead got = read_stats_text(r.text);
    EXPECT_TRUE(same(got.stats, r.want)) << describe(got.stats);
    EXPECT_EQ(got.intact, r.intact);
    EXPECT_TRUE(same(parse_stats(r.text), r.want));
  }
}

// Without a start time the job counts from now, so the first job sets firstRun and lastRun to the
// same second.
TEST_F(StatsFiles, RecordTwiceKeepsFirstRunAndSums) {
  const int64_t before = now_s();
  record_job("视频裂变 ×2", 4, 7);
  ASSERT_TRUE(fs::is_regular_file(file()));
  Stats s = load_stats();
  EXPECT_EQ(s.totalJobs, 1u);
  EXPECT_EQ(s.totalFiles, 4u);
  EXPECT_EQ(s.totalCopies, 7u);
  // firstRun must fall between the two clock readings taken around the call.
  EXPECT_GE(s.firstRun, before);
  EXPECT_LE(s.firstRun, now_s());
  EXPECT_EQ(s.lastRun, s.firstRun);
  EXPECT_EQ(s.lastMode, "视频裂变 ×2");
  // The file on disk is exactly the formatted record.
  EXPECT_EQ(read_file(file()), format_stats(s));

  // An older first run must survive the next job.
  s.firstRun = 1000;
  // The first run is moved to the past, so the next job must keep 1000 as the earlier start.
  s.lastRun = 2000;
  write_file(file(), format_stats(s));
  record_job("竖屏转横屏", 3, 0);
  const Stats t = load_stats();
  EXPECT_EQ(t.totalJobs, 2u);
  // Files are 4 + 3 = 7, and copies are 7 + 0 = 7.
  EXPECT_EQ(t.totalFiles, 7u);
  EXPECT_EQ(t.totalCopies, 7u);
  EXPECT_EQ(t.firstRun, 1000);
  EXPECT_GE(t.lastRun, before);
  EXPECT_EQ(t.lastMode, "竖屏转横屏");
  EXPECT_EQ(read_file(file()), format_stats(t));

  // Only the statistics file is left in the data folder (no temporary pieces).
  std::vector<std::string> entries;
  // Listing the folder shows that writing left no temporary or backup file behind.
  for (const auto& e : fs::directory_iterator(file().parent_path())) entries.push_back(e.path().filename().string());
  EXPECT_EQ(entries, std::vector<std::string>{"stats.json"});
}

// A job is recorded when it ends, but counts from when it began: the first
// use is the earliest start, whichever job ended first.
TEST_F(StatsFiles, FirstRunIsTheEarliestStart) {
  // The fourth argument is the job's start time in seconds.
  const int64_t now = now_s();
  record_job("视频裂变 ×2", 1, 2, now - 600);
  Stats s = load_stats();
  EXPECT_EQ(s.firstRun, now - 600);
  EXPECT_GE(s.lastRun, now);
  // now - 900 is earlier than the stored now - 600, so firstRun moves back even though this job
  // ended later.
  record_job("视频裂变 ×2", 1, 0, now - 900);   // began earlier, in another window, and ended later
  s = load_stats();
  EXPECT_EQ(s.firstRun, now - 900);
  record_job("视频裂变 ×2", 1, 0, now - 60);
  // This start lies ahead of the test's clock; it is taken as now, so firstRun stays at now - 900.
  record_job("视频裂变 ×2", 1, 0, now + 3600);   // a clock ahead of this one's is taken as now
  s = load_stats();
  EXPECT_EQ(s.firstRun, now - 900);
  // Each of the four calls counted once.
  EXPECT_EQ(s.totalJobs, 4u);
}

// In the "only totalJobs" row, jobs go 5 + 1 = 6 and files go 0 + 1 = 1 with nothing kept aside.
// In the wrong-type row, jobs go 40 + 1 = 41, files restart at 1, and the original is kept aside.
// In the three unreadable rows, both counts restart at 1.
TEST_F(StatsFiles, PartialAndBrokenFilesAreCompletedOrKeptAside) {
  struct Row {
    const char* name;
    std::string content;
    uint64_t jobs_after;
    uint64_t files_after;
    bool kept_aside;
  };
  const Row rows[] = {
      {"only totalJobs", R"({"totalJobs":5})", 6, 1, false},
      {"one member of the wrong type", R"({"totalJobs":40,"totalFiles":"many","totalCopies":80})", 41, 1, true},
      {"array", "[]", 1, 1, true},
      {"plain number", "3", 1, 1, true},
      {"truncated", R"({"totalJobs":5,)", 1, 1, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // A clean folder per row keeps an earlier row's .bad file from pushing this row's copy to
    // another name.
    fs::remove_all(file().parent_path());
    write_file(file(), r.content);
    record_job("横屏转竖屏", 1, 1);
    const std::string text = read_file(file());
    const Stats s = parse_stats(text);
    EXPECT_EQ(s.totalJobs, r.jobs_after);
    EXPECT_EQ(s.totalFiles, r.files_after);
    EXPECT_EQ(text, format_stats(s));   // all six members written
    EXPECT_EQ(s.lastMode, "横屏转竖屏");
    // What could not be read is still there, byte for byte, beside the new file.
    const fs::path bad = file().parent_path() / "stats.json.bad";
    EXPECT_EQ(fs::exists(bad), r.kept_aside);
    if (r.kept_aside) EXPECT_EQ(read_file(bad), r.content);
  }
  // A second broken file never replaces the first one kept aside.
  write_file(file(), "{broken");
  // After the loop, .bad holds the last row's truncated text, so this second broken file goes to
  // .bad.2 instead of replacing it.
  record_job("横屏转竖屏", 1, 1);
  EXPECT_EQ(read_file(file().parent_path() / "stats.json.bad"), R"({"totalJobs":5,)");
  EXPECT_EQ(read_file(file().parent_path() / "stats.json.bad.2"), "{broken");
  // The broken file gives defaults, and the one new job makes the count 1.
  EXPECT_EQ(load_stats().totalJobs, 1u);
}

// A missing file gives the defaults, not an error.
TEST_F(StatsFiles, NoFileReadsAsDefaults) {
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_TRUE(same(load_stats(), Stats{}));
}

// The first reset deletes the file. The second finds nothing and still succeeds. The next job then
// starts a new firstRun instead of keeping 1000.
TEST_F(StatsFiles, ResetTwiceThenRecordStartsAgain) {
  Stats old;
  old.totalJobs = 9;
  old.firstRun = 1000;
  write_file(file(), format_stats(old));
  reset_stats();
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_TRUE(same(load_stats(), Stats{}));
  reset_stats();   // nothing to delete: still fine
  EXPECT_TRUE(same(load_stats(), Stats{}));
  record_job("视频裂变 ×1", 1, 1);
  const Stats s = load_stats();
  EXPECT_EQ(s.totalJobs, 1u);
  EXPECT_NE(s.firstRun, 1000);
}

// APPDATA carries blanks around it, including an ideographic space. They are trimmed, and
// stats_path creates Fissora together with the missing parents a and b.
TEST_F(StatsFiles, DataFolderIsCreatedWithItsParents) {
  const fs::path deep = appdata_.path() / "a" / "b";
  env_.set("APPDATA", "  " + deep.string() + "\u3000");
  EXPECT_EQ(stats_path(), deep / "Fissora" / "stats.json");
  EXPECT_TRUE(fs::is_directory(deep / "Fissora"));
  record_job("横屏转竖屏", 2, 2);
  EXPECT_EQ(load_stats().totalFiles, 2u);
  EXPECT_TRUE(fs::is_regular_file(deep / "Fissora" / "stats.json"));
}

// Three unusable APPDATA values: a relative path, blanks only, and a path to a plain file. With
// the POSIX choices also unusable, the path falls back to <tmp>/Fissora.
TEST_F(StatsFiles, FallsBackToTheTemporaryFolder) {
  write_file(appdata_.path() / "plainfile", "x");
  struct Row {
    const char* name;
    std::string appdata;
  };
  const Row rows[] = {
      {"relative", "relative/appdata"},
      {"blank", " \t\u3000"},
      {"a file where the folder would be", platform::path_text(appdata_.path() / "plainfile")},
  };
  const fs::path fallback = tmp_.path() / "Fissora";
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    env_.set("APPDATA", r.appdata);
    env_.set("XDG_DATA_HOME", "relative/too");   // the POSIX second choice, unusable as well
    // Unsetting HOME removes the last POSIX choice.
    env_.unset("HOME");
    EXPECT_EQ(stats_path(), fallback / "stats.json");
    // The fallback folder is not created: the job is simply not recorded.
    EXPECT_FALSE(fs::exists(fallback));
    record_job("视频裂变 ×3", 1, 3);
    EXPECT_FALSE(fs::exists(fallback));
    // A relative path would resolve under the working folder; nothing may appear there.
    EXPECT_FALSE(fs::exists("relative"));   // nothing written under the working folder
  }
  // Once it exists it is used.
  fs::create_directories(fallback);
  // Now that the fallback folder exists, the job is recorded there: copies 3.
  record_job("视频裂变 ×3", 1, 3);
  EXPECT_EQ(parse_stats(read_file(fallback / "stats.json")).totalCopies, 3u);
}

// The shown text drops surrounding blanks and every trailing separator, then joins Fissora with
// the platform's separator. A relative path stays relative.
TEST_F(StatsFiles, DataFolderText) {
  const std::string tmp_text = platform::path_text(tmp_.path());
  struct Row {
    const char* name;
    std::string appdata;
    std::string want;
  };
  const std::string sep = test::kWindows ? "\\" : "/";
  const Row rows[] = {
      {"plain", "/home/u/.local/share", "/home/u/.local/share" + sep + "Fissora"},
      {"trailing separator", "/home/u/data/", "/home/u/data" + sep + "Fissora"},
      {"several trailing separators", "/home/u/data///", "/home/u/data" + sep + "Fissora"},
      {"Windows separators", "C:\\Users\\u\\AppData\\Roaming\\", "C:\\Users\\u\\AppData\\Roaming" + sep + "Fissora"},
      {"blanks around", "  /home/u/data \u3000", "/home/u/data" + sep + "Fissora"},
      {"relative is shown as it is", "rel/", "rel" + sep + "Fissora"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    env_.set("APPDATA", r.appdata);
    EXPECT_EQ(data_dir_text(), r.want);
  }
  // Blank APPDATA with no POSIX choice falls back to the temporary folder, which is shown without
  // Fissora.
  env_.set("APPDATA", "   ");
  env_.unset("XDG_DATA_HOME");
  env_.unset("HOME");
  // The temporary folder itself, without "Fissora" (Windows writes it with a
  // separator at the end).
  std::string shown = data_dir_text();
  // Removes a single trailing backslash, and only when the text is longer than the expected
  // folder.
  if (test::kWindows && shown.size() > tmp_text.size() && shown.back() == '\\') shown.pop_back();
  EXPECT_EQ(shown, tmp_text);
}

// With APPDATA unset, XDG_DATA_HOME/Fissora comes first. Without it, HOME/.local/share/Fissora is
// used.
TEST_F(StatsFiles, PosixDataFolderWithoutAppdata) {
  FISSORA_SKIP_ON_WINDOWS("XDG_DATA_HOME and HOME are POSIX's places");
  env_.unset("APPDATA");
  env_.set("XDG_DATA_HOME", platform::path_text(appdata_.path() / "xdg"));
  EXPECT_EQ(stats_path(), appdata_.path() / "xdg" / "Fissora" / "stats.json");
  env_.unset("XDG_DATA_HOME");
  env_.set("HOME", platform::path_text(appdata_.path() / "home"));
  EXPECT_EQ(stats_path(), appdata_.path() / "home" / ".local" / "share" / "Fissora" / "stats.json");
}
