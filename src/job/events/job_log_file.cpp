/*
 * Keeps each job's full run log as a file of its own: it finds the log folder, names the file so
 * that names sort by start time, and prunes older logs. JobLogFile::create makes the folder,
 * prunes it, then opens a fresh file. write appends flushed lines until the byte cap; after that
 * it only counts them. The close template in the header then uses skipped_ and last_written_ to
 * add a cap line and the job's closing lines.
 */
#include "job/events/job_log_file.h"

#include <algorithm>
#include <vector>

#include "platform/paths.h"
#include "stats/stats.h"

namespace fissora {

namespace fs = std::filesystem;

namespace {

bool is_job_log(const std::string& name) {
  // The size check (more than 8, the length of "job-" plus ".log") stops the prefix and suffix
  // from overlapping, so "job-.log" itself is not taken.
  return name.size() > 8 && name.rfind("job-", 0) == 0 && name.compare(name.size() - 4, 4, ".log") == 0;
}

}  // namespace

fs::path job_log_folder() {
  if (auto d = data_folder()) return *d / "logs";
  return {};
}

std::string job_log_name(int64_t wall_ms, uint64_t id) {
  std::string ms = std::to_string(std::max<int64_t>(0, wall_ms));
  // Zero-padding to 13 digits makes name order match time order. For example 999 becomes
  // "0000000000999", which sorts before "1700000000000". Negative times count as 0.
  if (ms.size() < 13) ms.insert(0, 13 - ms.size(), '0');
  return "job-" + ms + "-" + std::to_string(id) + ".log";
}

void prune_job_logs(const fs::path& folder, size_t keep) {
  std::vector<std::pair<std::string, fs::path>> logs;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = platform::path_text(it->path().filename());
    if (is_job_log(name) && it->is_regular_file(ec)) logs.emplace_back(name, it->path());
  }
  if (logs.size() <= keep) return;
  // The padded names sort oldest first, so the first entries are removed. With 22 logs and keep
  // 19, entries 0 to 2 go.
  std::sort(logs.begin(), logs.end());
  for (size_t i = 0; i + keep < logs.size(); ++i) fs::remove(logs[i].second, ec);
}

std::unique_ptr<JobLogFile> JobLogFile::create(const fs::path& folder, int64_t wall_ms, uint64_t id,
                                               LogFileLimits limits) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!platform::is_dir(folder)) return nullptr;
  // keep_files - 1 leaves room for the file about to be made. A keep_files of 0 prunes every older
  // log.
  prune_job_logs(folder, limits.keep_files > 0 ? limits.keep_files - 1 : 0);
  std::unique_ptr<JobLogFile> f(new JobLogFile(folder / platform::text_path(job_log_name(wall_ms, id)), limits));
  f->out_.open(f->path_, std::ios::binary | std::ios::trunc);
  if (!f->out_) return nullptr;
  return f;
}

void JobLogFile::write(uint64_t seq, std::string_view text) {
  if (!out_.is_open()) return;
  // The +1 counts the newline. Once capped, the file stays capped even if a later, shorter line
  // would fit, so no line is written after a gap.
  if (capped_ || bytes_ + text.size() + 1 > limits_.max_bytes) {
    capped_ = true;
    ++skipped_;
    return;
  }
  write_raw(text);
  last_written_ = seq;
}

void JobLogFile::write_raw(std::string_view text) {
  out_.write(text.data(), static_cast<std::streamsize>(text.size()));
  out_.put('\n');
  // Each line reaches the file at once: a program that is killed or quits on
  // a second Ctrl-C still leaves its job's log up to that moment.
  out_.flush();
  bytes_ += text.size() + 1;
}

std::string JobLogFile::cap_line(uint64_t left_out) const {
  // Shifting by 20 gives whole MiB: the default 8 << 20 reads "8 MB". Caps under 1 MiB are shown
  // in bytes.
  const uint64_t mb = limits_.max_bytes >> 20;
  const std::string size = mb > 0 ? std::to_string(mb) + " MB" : std::to_string(limits_.max_bytes) + " 字节";
  return "……日志文件已达上限（" + size + "），此处省略 " + std::to_string(left_out) + " 行……";
}

void JobLogFile::flush() {
  if (out_.is_open()) out_.flush();
}

}  // namespace fissora
