// The journal of jobs the pages read on load: what it keeps of a job from its
// events, the numbers the events leave with, and the bounded log.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "job/state/job_journal.h"
#include "options/job_config.h"
#include "support/recording_host.h"
#include "support/temp_dir.h"

using namespace fissora;
using Json = nlohmann::ordered_json;

namespace {

// A fission job with default options and quality and the given copy count.
JobConfig fission_config(uint64_t copies) {
  JobConfig c;
  c.srcDir = "/src";
  c.dstDir = "/dst";
  c.kind = FissionKind{FissionOptions{}, copies};
  return c;
}

JobConfig convert_config(const char* direction) {
  JobConfig c;
  c.srcDir = "/src";
  c.dstDir = "/dst";
  ConvertKind k;
  k.options.direction = direction;
  c.kind = k;
  return c;
}

// One file's progress payload. ok fills both the overall and the per-file success counts, so a
// later event for the same file can be told from an earlier one.
Json progress(uint64_t index, uint64_t total, const char* name, const char* stage, uint64_t ok = 0) {
  return {{"file_index", index}, {"file_total", total}, {"file_name", name}, {"copy_index", 1}, {"copy_total", 2},
          {"percent", 10.0},    {"stage", stage},      {"success", ok},      {"failed", 0},
          {"file_success", ok}, {"file_failed", 0},    {"file_error", ""}};
}

}  // namespace

// begin sends job:start, and each passed event goes out through the host with seq and the job id
// added. seq counts from 1 with job:start included. In the snapshot, elapsed is now minus the
// begin time, 9000 − 1000 = 8000. Files come from job:files, each file keeps the last progress
// event naming it, and only job:log events become lines.
TEST(JobJournal, KeepsTheRunningJobAndNumbersEveryEventInOrder) {
  test::RecordingHost out;
  JobJournal journal;
  // Before any job has begun, the snapshot's job is null.
  EXPECT_TRUE(journal.snapshot(0)["job"].is_null());

  // After the config come the time that elapsed is counted from (1000) and the value reported back
  // as started_at.
  journal.begin(out, fission_config(2), 1000, 1700000000000);
  journal.pass(out, "job:log", {{"kind", "banner"}, {"text", "标题"}}, 1100);
  journal.pass(out, "job:files", {{"files", {"a.mp4", "子目录/b.mp4"}}}, 1200);
  journal.pass(out, "job:progress", progress(1, 2, "a.mp4", "encoding"), 1300);
  journal.pass(out, "job:progress", progress(1, 2, "a.mp4", "encoding", 2), 1400);
  journal.pass(out, "job:progress", progress(2, 2, "子目录/b.mp4", "probing"), 1500);

  const auto events = out.events();
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0].name, "job:start");
  EXPECT_EQ(events[0].payload["mode"], "视频裂变 ×2");
  EXPECT_EQ(events[0].payload["task"], "fission");
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].payload["seq"], i + 1) << events[i].name;
    EXPECT_EQ(events[i].payload["job"], 1u) << events[i].name;
  }

  const Json snap = journal.snapshot(9000);
  EXPECT_EQ(snap["seq"], 6u);
  const Json& job = snap["job"];
  EXPECT_EQ(job["running"], true);
  EXPECT_EQ(job["elapsed_ms"], 8000u) << "elapsed runs on while the job does";
  EXPECT_EQ(job["started_at"], 1700000000000);
  ASSERT_EQ(job["files"].size(), 2u);
  EXPECT_EQ(job["files"][0]["name"], "a.mp4");
  EXPECT_EQ(job["files"][0]["file_success"], 2u) << "a file keeps its latest progress";
  EXPECT_EQ(job["files"][1]["name"], "子目录/b.mp4");
  EXPECT_EQ(job["files"][1]["stage"], "probing");
  EXPECT_EQ(job["progress"]["file_index"], 2u);
  ASSERT_EQ(job["lines"].size(), 1u);
  EXPECT_EQ(job["lines"][0], (Json{{"seq", 2}, {"kind", "banner"}, {"text", "标题"}}));
  EXPECT_TRUE(job["done"].is_null());
}

// job:done fixes the duration: 65000 − 0 for the first job and 71000 − 70000 = 1000 for the
// second, which a snapshot at 500000 still reports. last keeps the latest ended job of each task,
// keyed "fission" for fission jobs and by direction for conversions.
TEST(JobJournal, AnEndedJobKeepsItsDurationAndEachTaskItsLastJob) {
  test::RecordingHost out;
  JobJournal journal;
  journal.begin(out, fission_config(3), 0, 1);
  journal.pass(out, "job:done", {{"success", 3}, {"failed", 0}, {"cancelled", false}}, 65000);
  EXPECT_EQ(out.events().back().payload["elapsed_ms"], 65000u) << "the end tells every page the same duration";

  journal.begin(out, convert_config("toLandscape"), 70000, 2);
  journal.pass(out, "job:done", {{"success", 1}, {"failed", 0}, {"cancelled", true}}, 71000);

  const Json snap = journal.snapshot(500000);
  EXPECT_EQ(snap["job"]["id"], 2u) << "the latest job is the one shown";
  EXPECT_EQ(snap["job"]["running"], false);
  EXPECT_EQ(snap["job"]["elapsed_ms"], 1000u) << "an ended job's time stands still";
  EXPECT_EQ(snap["last"]["fission"]["done"]["success"], 3u);
  EXPECT_EQ(snap["last"]["fission"]["elapsed_ms"], 65000u);
  EXPECT_EQ(snap["last"]["toLandscape"]["mode"], "竖屏转横屏");
  EXPECT_FALSE(snap["last"].contains("toPortrait"));

  // A new fission job replaces the last one of its task only when it ends.
  journal.begin(out, fission_config(1), 600000, 3);
  // Job 3 is still running, so last.fission still holds job 1.
  EXPECT_EQ(journal.snapshot(600001)["last"]["fission"]["id"], 1u);
  journal.pass(out, "job:done", {{"success", 1}}, 600500);
  EXPECT_EQ(journal.snapshot(600501)["last"]["fission"]["id"], 3u);
}

// JournalLimits{3, 4} keeps the first three and the last four log lines. Of 20 lines, 1–3 and
// 17–20 remain, and 13 are counted as omitted after the third line. Log line i carries seq i+1, so
// line "17" has seq 18.
TEST(JobJournal, KeepsTheHeadingAndTheLatestLinesAndCountsTheRest) {
  test::RecordingHost out;
  JobJournal journal(JournalLimits{3, 4});
  journal.begin(out, fission_config(2), 0, 0);
  for (int i = 1; i <= 20; ++i) journal.pass(out, "job:log", {{"kind", "info"}, {"text", std::to_string(i)}}, 0);
  const Json job = journal.snapshot(0)["job"];
  std::vector<std::string> texts;
  for (const auto& l : job["lines"]) texts.push_back(l["text"]);
  EXPECT_EQ(texts, (std::vector<std::string>{"1", "2", "3", "17", "18", "19", "20"}));
  EXPECT_EQ(job["omitted"], 13u);
  EXPECT_EQ(job["omitted_after"], 3u);
  EXPECT_EQ(job["lines"][3]["seq"], 18u) << "job:start took number 1";
}

// Events from many threads leave numbered in the order they leave, so a page
// that drops what it has seen never drops a line it has not.
TEST(JobJournal, NumbersStayInOrderAcrossThreads) {
  // Four threads each pass 500 events; with job:start that makes 2001. Their seq values must reach
  // the host as 1 … 2001 in arrival order, so numbering and sending cannot interleave between
  // threads. The default limits keep all 2000 lines.
  test::RecordingHost out;
  JobJournal journal;
  journal.begin(out, fission_config(2), 0, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) journal.pass(out, "job:log", {{"kind", "info"}, {"text", "x"}}, 0);
    });
  for (auto& t : threads) t.join();
  const auto events = out.events();
  ASSERT_EQ(events.size(), 2001u);
  for (size_t i = 0; i < events.size(); ++i) ASSERT_EQ(events[i].payload["seq"], i + 1);
  EXPECT_EQ(journal.snapshot(0)["job"]["lines"].size(), 2000u);
}

namespace {

// Reads the file as bytes and splits it on line breaks.
std::vector<std::string> file_lines(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The sorted names in the folder, for comparing against an expected list.
std::vector<std::string> job_logs(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// The file keeps every line the record drops; past its cap it keeps the
// heading, says how many lines are missing, and still ends with the job's end.
TEST(JobJournal, TheLogFileKeepsWhatTheRecordDropsUpToItsCap) {
  test::TempDir dir{"joblog"};
  test::RecordingHost out;
  const auto folder = dir.path() / "logs";
  // The third limit supplies the log folder, so this journal writes a file for each job.
  JobJournal journal(JournalLimits{3, 4, [&] { return folder; }, {}});
  journal.begin(out, fission_config(2), 0, 1700000000000);
  for (int i = 1; i <= 20; ++i) journal.pass(out, "job:log", {{"kind", "info"}, {"text", "行 " + std::to_string(i)}}, 0);
  // With no id, log_file describes the current job; the name is built from started_at and the job
  // id.
  auto info = journal.log_file();
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->running);
  EXPECT_EQ(info->path.filename().string(), "job-1700000000000-1.log");
  EXPECT_EQ(file_lines(info->path).size(), 20u) << "lines so far are readable while the job runs";
  journal.pass(out, "job:done", {{"success", 2}}, 10);
  info = journal.log_file(1);
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->running);
  EXPECT_FALSE(info->capped);
  const auto all = file_lines(info->path);
  ASSERT_EQ(all.size(), 20u);
  EXPECT_EQ(all.front(), "行 1");
  EXPECT_EQ(all.back(), "行 20");

  // 7 bytes a line ("行 NN" and its line break): a cap of 40 bytes takes five.
  JobJournal capped(JournalLimits{3, 4, [&] { return folder; }, LogFileLimits{20, 40}});
  capped.begin(out, fission_config(2), 20, 1700000001000);
  for (int i = 10; i <= 30; ++i) capped.pass(out, "job:log", {{"kind", "info"}, {"text", "行 " + std::to_string(i)}}, 0);
  capped.pass(out, "job:done", {{"success", 2}}, 30);
  info = capped.log_file();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->path.filename().string(), "job-1700000001000-1.log");
  EXPECT_TRUE(info->capped);
  // Of the 21 lines, the first five fit the cap. A marker then counts the 12 lines left out, and
  // the last four lines still follow it, so the file ends with the job's end.
  EXPECT_EQ(file_lines(info->path),
            (std::vector<std::string>{"行 10", "行 11", "行 12", "行 13", "行 14",
                                      "……日志文件已达上限（40 字节），此处省略 12 行……", "行 27", "行 28", "行 29",
                                      "行 30"}));
  // No job with id 7 exists.
  EXPECT_FALSE(journal.log_file(7));
  // A journal built without a folder function keeps no log file.
  JobJournal without_files;
  without_files.begin(out, fission_config(1), 0, 0);
  EXPECT_FALSE(without_files.log_file());
}

// The folder keeps the newest job logs (this job's included) and nothing else is touched.
TEST(JobLogFile, KeepsTheNewestLogsAndLeavesOtherFiles) {
  // With LogFileLimits{3, …}, creating job 6's log leaves the two newest old logs plus the new
  // one. Files not named as job logs stay, "job-notes.txt" included. The names shown pad the start
  // time to 13 digits.
  test::TempDir dir{"joblogs"};
  const auto folder = dir.path() / "logs";
  std::filesystem::create_directories(folder);
  for (int i = 1; i <= 5; ++i) test::write_file(folder / job_log_name(1000 + i, i), "x");
  test::write_file(folder / "notes.txt", "mine");
  test::write_file(folder / "job-notes.txt", "mine too");
  auto f = JobLogFile::create(folder, 9000, 6, LogFileLimits{3, 1 << 20});
  ASSERT_TRUE(f);
  EXPECT_EQ(job_logs(folder), (std::vector<std::string>{"job-0000000001004-4.log", "job-0000000001005-5.log",
                                                        "job-0000000009000-6.log", "job-notes.txt", "notes.txt"}));
  // Names sort by start time across the digit counts of ids and times.
  EXPECT_LT(job_log_name(999, 12), job_log_name(1000, 3));
  // A folder that cannot be made gives no file, and no fault.
  test::write_file(dir.path() / "plain", "a file where the folder would be");
  EXPECT_FALSE(JobLogFile::create(dir.path() / "plain" / "logs", 1, 1));
}
