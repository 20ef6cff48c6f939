// Claims on files that end with the process holding them: a lock file that a
// second program cannot take while the first runs, and files a job writes
// that others must leave alone while the job lives. A program that is killed
// drops its claims with its open files, so nothing stays locked after a crash.
// POSIX: flock(2) on an open descriptor. Windows: the share mode of an open
// handle (a claimed file cannot be opened exclusively by anyone else).
#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>

#include "text/result.h"

namespace fissora::platform {

// One held claim. Move-only; the destructor lets go of the claim without
// touching the file.
class FileClaim {
 public:
  FileClaim() = default;
  FileClaim(FileClaim&& o) noexcept : h_(o.h_), path_(std::move(o.path_)) { o.h_ = -1; }
  FileClaim& operator=(FileClaim&& o) noexcept {
    if (this != &o) {
      release();
      h_ = o.h_;
      path_ = std::move(o.path_);
      o.h_ = -1;
    }
    return *this;
  }
  FileClaim(const FileClaim&) = delete;
  FileClaim& operator=(const FileClaim&) = delete;
  ~FileClaim() { release(); }

  bool held() const { return h_ != -1; }
  const std::filesystem::path& path() const { return path_; }
  // Lets go of the claim; the file stays.
  void release();
  // Removes the file while still holding it (only when the name still leads
  // to the claimed file), then lets go. False when it could not be removed.
  bool remove_and_release();

 private:
  friend Result<FileClaim> lock_file(const std::filesystem::path&, bool*);
  friend Result<FileClaim> create_claimed_file(const std::filesystem::path&, bool*);
  intptr_t h_ = -1;   // descriptor on POSIX, HANDLE on Windows
  std::filesystem::path path_;
};

// Takes the lock file `file` (created when missing, never through a link).
// *busy is set, with an error, when another claim holds it. Error: the system's text.
Result<FileClaim> lock_file(const std::filesystem::path& file, bool* busy);

// Creates a new empty file and claims it. Never opens an existing name or a
// link; *exists is set, with an error, when the name is taken. The file can
// be written, renamed and removed by name while claimed.
Result<FileClaim> create_claimed_file(const std::filesystem::path& file, bool* exists);

// Removes the regular file `file` when no live claim holds it. Links, folders
// and other special files are never removed. True when the file was removed.
bool remove_if_unclaimed(const std::filesystem::path& file);

}  // namespace fissora::platform
