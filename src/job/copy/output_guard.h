// What keeps a job's writing away from what it must not touch: a second job
// writing into the same output folder (the folder lock), the files of the
// scan, the outputs finished earlier in the same job, the output folder's own
// subtree when it lies inside the source folder, and the work files that a
// killed program left behind.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "job/copy/copy_plan.h"
#include "platform/file_claim.h"
#include "text/result.h"

namespace fissora {

namespace fs = std::filesystem;

// The lock file every job holds in its output folder while it runs.
inline constexpr const char* kOutputLockName = ".fissora-job.lock";
inline constexpr const char* kErrOutputBusy = "成品目录正被另一个任务使用，请等该任务结束或换一个成品目录: ";
inline constexpr const char* kErrOutputUnlockable = "无法锁定成品目录，任务未开始: ";

// The held lock of an output folder; the lock file goes when the lock does.
// A program that dies drops the lock with it.
class OutputFolderLock {
 public:
  OutputFolderLock() = default;
  explicit OutputFolderLock(platform::FileClaim claim) : claim_(std::move(claim)) {}
  OutputFolderLock(OutputFolderLock&&) noexcept = default;
  OutputFolderLock& operator=(OutputFolderLock&&) noexcept = default;
  ~OutputFolderLock() { release(); }
  bool held() const { return claim_.held(); }
  void release() {
    if (claim_.held()) claim_.remove_and_release();
  }

 private:
  platform::FileClaim claim_;
};

// Creates the output folder when missing and takes its lock. *busy is set,
// with an error, when another running job holds it. Error: the system's text.
Result<OutputFolderLock> lock_output_folder(const fs::path& dst, bool* busy);

// `folder` is `key` or one of its parents (both path keys).
bool path_within(const fs::path& folder, const fs::path& key);

// Leaves out the scanned files that lie in the output folder's subtree when
// that folder is inside the source folder. True when it is (whether or not
// anything was left out).
bool leave_out_output_tree(std::vector<fs::path>& inputs, const fs::path& src, const fs::path& dst);

class OutputGuard {
 public:
  // `inputs`: the files of the scan that the job works on.
  OutputGuard(const JobConfig& c, const fs::path& src, const std::vector<fs::path>& inputs);

  // Why the copy must not be written (a source file, an output already
  // written by this job), or nothing when it may be.
  std::optional<std::string> refusal(const CopyTarget& t) const;
  // Creates the output's folder; the first time the job writes there, also
  // removes the stale work files no live job claims. Error: the system's text.
  Status prepare_folder(const fs::path& folder);
  // The copy was written: a later copy of the job must not replace it.
  void written(const fs::path& key) { written_.insert(key); }

 private:
  // Never swept: a source, or an output of this job whose source happens to
  // be named like a work file.
  bool keep(const fs::path& p) const;

  std::set<fs::path> sources_;
  std::set<fs::path> targets_;
  std::set<fs::path> written_;
  std::set<fs::path> swept_;
};

}  // namespace fissora
