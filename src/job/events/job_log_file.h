// The whole run log of one job, kept in a file of its own under the data
// folder, so that "save" gives every line however many the pages dropped.
// A folder keeps the newest few of them; a file stops growing at its cap and
// says so, and the job's last lines still close it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

namespace fissora {

struct LogFileLimits {
  size_t keep_files = 20;              // the newest job logs in the folder, this one included
  uint64_t max_bytes = 8u << 20;       // lines past this size are counted, not written
};

// "logs" in the data folder (created); empty when there is no data folder.
std::filesystem::path job_log_folder();

// "job-<start ms, 13 digits>-<job id>.log": the names sort by start time.
std::string job_log_name(int64_t wall_ms, uint64_t id);

// Removes the oldest job logs of `folder` until at most `keep` are left;
// every other file stays.
void prune_job_logs(const std::filesystem::path& folder, size_t keep);

class JobLogFile {
 public:
  // Makes room (keeping limits.keep_files - 1 older logs) and creates the
  // job's file; nothing when the folder or file cannot be made.
  static std::unique_ptr<JobLogFile> create(const std::filesystem::path& folder, int64_t wall_ms, uint64_t id,
                                            LogFileLimits limits = {});

  // One run-log line. Once the cap is reached lines are only counted, and
  // `seq` marks the last one written.
  void write(uint64_t seq, std::string_view text);
  // The job ended: after a cap, one line says how many lines were left out
  // and then `closing` (the job's last lines, those after `last_written_seq`)
  // are written; the file is closed.
  template <class Lines>
  void close(const Lines& closing) {
    if (!out_.is_open()) return;
    if (capped_) {
      uint64_t after = 0;
      for (const auto& l : closing)
        if (l.seq > last_written_) ++after;
      write_raw(cap_line(skipped_ - after));
      for (const auto& l : closing)
        if (l.seq > last_written_) write_raw(l.text);
    }
    out_.close();
  }

  void flush();
  const std::filesystem::path& path() const { return path_; }
  bool capped() const { return capped_; }
  uint64_t last_written_seq() const { return last_written_; }

 private:
  JobLogFile(std::filesystem::path path, LogFileLimits limits) : path_(std::move(path)), limits_(limits) {}
  void write_raw(std::string_view text);
  std::string cap_line(uint64_t left_out) const;

  std::filesystem::path path_;
  LogFileLimits limits_;
  std::ofstream out_;
  uint64_t bytes_ = 0;
  uint64_t last_written_ = 0;
  uint64_t skipped_ = 0;
  bool capped_ = false;
};

}  // namespace fissora
