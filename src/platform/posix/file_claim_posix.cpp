// flock(2) claims. A flock belongs to the open file description, so it is
// seen by every other process and by every other descriptor of this one, and
// it goes away when the last descriptor closes, also when the program dies.
// Descriptors are close-on-exec: encoder children never inherit a claim.
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/error.h"
#include "platform/file_claim.h"

namespace fissora::platform {

namespace {

// The name still leads to the file open on fd (it was not removed or replaced
// since it was opened).
bool name_leads_to(const std::filesystem::path& file, int fd) {
  struct stat by_fd {}, by_name {};
  if (::fstat(fd, &by_fd) != 0 || ::lstat(file.c_str(), &by_name) != 0) return false;
  return by_fd.st_dev == by_name.st_dev && by_fd.st_ino == by_name.st_ino;
}

bool try_flock(int fd, bool* would_block) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    *would_block = errno == EWOULDBLOCK;
    return false;
  }
}

}  // namespace

void FileClaim::release() {
  if (h_ == -1) return;
  ::close(static_cast<int>(h_));
  h_ = -1;
}

bool FileClaim::remove_and_release() {
  if (h_ == -1) return false;
  const int fd = static_cast<int>(h_);
  const bool removed = name_leads_to(path_, fd) && ::unlink(path_.c_str()) == 0;
  release();
  return removed;
}

Result<FileClaim> lock_file(const std::filesystem::path& file, bool* busy) {
  if (busy) *busy = false;
  // A holder removes the file when it lets go; whoever opened the old file
  // just before that finds its name gone after locking and tries again.
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return make_error(last_os_error_text());
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return make_error(os_error_text(EINVAL));
    }
    bool would_block = false;
    if (!try_flock(fd, &would_block)) {
      const int e = errno;
      ::close(fd);
      if (busy) *busy = would_block;
      return make_error(os_error_text(e));
    }
    if (!name_leads_to(file, fd)) {
      ::close(fd);
      continue;
    }
    FileClaim c;
    c.h_ = fd;
    c.path_ = file;
    return c;
  }
  return make_error(os_error_text(EAGAIN));
}

Result<FileClaim> create_claimed_file(const std::filesystem::path& file, bool* exists) {
  if (exists) *exists = false;
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (exists) *exists = errno == EEXIST;
    return make_error(last_os_error_text());
  }
  bool would_block = false;
  if (!try_flock(fd, &would_block)) {
    const int e = errno;
    ::close(fd);
    return make_error(os_error_text(e));
  }
  // A sweep by another job may remove an unclaimed file in the moment between
  // creating and locking it; then the name is no longer ours to write.
  if (!name_leads_to(file, fd)) {
    ::close(fd);
    if (exists) *exists = true;
    return make_error(os_error_text(EEXIST));
  }
  FileClaim c;
  c.h_ = fd;
  c.path_ = file;
  return c;
}

bool remove_if_unclaimed(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool removed = false;
  bool would_block = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && try_flock(fd, &would_block) && name_leads_to(file, fd))
    removed = ::unlink(file.c_str()) == 0;
  ::close(fd);
  return removed;
}

}  // namespace fissora::platform
