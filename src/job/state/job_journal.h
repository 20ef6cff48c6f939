// The job as every page sees it. Each open page (a reload, a second tab, the
// window after it was shut and opened again) asks for this record first and
// then follows the events; the record is kept from the events themselves, so
// the two always tell one story. Every event leaves here with a sequence
// number ("seq"), in that order, so a page that asked for the record while
// events were under way drops exactly those the record already holds.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "job/events/event_sink.h"
#include "job/events/job_log_file.h"

namespace fissora {

struct JobConfig;

// How many run-log lines a job keeps: its first lines (the heading: tools,
// encoder, settings, seed) and its latest; what falls between is counted.
struct JournalLimits {
  size_t head_lines = 200;
  size_t tail_lines = 5000;
  // Where each job's whole log goes (asked at each start; empty: nowhere).
  std::function<std::filesystem::path()> log_folder;
  LogFileLimits log_files;
};

class JobJournal {
 public:
  explicit JobJournal(JournalLimits limits = {}) : limits_(limits) {}

  // A new job was accepted: its record starts empty, and "job:start" goes out
  // through `out` (numbered like every other event). `now_ms` is the
  // monotonic clock every later call uses; `wall_ms` the time of day it
  // started (ms since 1970), so every page names the same start. With a log
  // folder (limits), every run-log line of the job also goes into a file of
  // its own there (job_log_file.h), which keeps what the record drops.
  void begin(EventSink& out, const JobConfig& config, uint64_t now_ms, int64_t wall_ms);

  // Records one event of the running job and hands it to `out` with its
  // number. Events come from several threads; they leave in number order.
  void pass(EventSink& out, std::string_view event, const nlohmann::ordered_json& payload, uint64_t now_ms);

  // {"seq": the last number given out,
  //  "job": the running job, else the last one that ended, else null,
  //  "last": {task: the last ended job of that task}} (each job without lines).
  // A job: {"id", "task", "mode", "config", "started_at", "running", "elapsed_ms",
  //         "files": [{"name", ...that file's last progress}], "progress",
  //         "lines": [{"seq","kind","text"}], "omitted", "done"}.
  nlohmann::ordered_json snapshot(uint64_t now_ms) const;

  // Where the whole log of job `id` (0: the job the snapshot shows) is, its
  // lines so far written out; nothing when that job kept no file.
  struct LogFileInfo {
    uint64_t id = 0;
    int64_t started_at = 0;
    bool running = false, capped = false;
    std::filesystem::path path;
  };
  std::optional<LogFileInfo> log_file(uint64_t id = 0) const;

 private:
  struct Line {
    uint64_t seq;
    std::string kind, text;
  };
  struct Record {
    uint64_t id = 0;
    std::string task, mode;
    nlohmann::ordered_json config;
    uint64_t started_ms = 0, ended_ms = 0;
    int64_t started_at = 0;
    bool running = true;
    std::vector<std::string> names;
    std::vector<nlohmann::ordered_json> files;   // per input: its latest progress payload (or null)
    nlohmann::ordered_json progress;            // the latest progress payload
    nlohmann::ordered_json done;                // the job:done payload once it came
    std::vector<Line> head;
    std::deque<Line> tail;
    uint64_t omitted = 0;
    std::unique_ptr<JobLogFile> file;   // the whole log, when the job keeps one
  };

  void record(Record& r, std::string_view event, const nlohmann::ordered_json& payload, uint64_t seq, uint64_t now_ms);
  nlohmann::ordered_json job_json(const Record& r, uint64_t now_ms, bool with_lines) const;

  JournalLimits limits_;
  mutable std::mutex mu_;
  uint64_t seq_ = 0;
  uint64_t next_id_ = 1;
  std::optional<Record> current_;
  // The last ended job of each task, so that a task page shows its own.
  std::vector<Record> ended_;
};

// The sink a job writes to: its events go through the journal to the shell.
class JournalSink : public EventSink {
 public:
  JournalSink(std::shared_ptr<JobJournal> journal, std::shared_ptr<EventSink> out)
      : journal_(std::move(journal)), out_(std::move(out)) {}
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;

 private:
  std::shared_ptr<JobJournal> journal_;
  std::shared_ptr<EventSink> out_;
};

}  // namespace fissora
