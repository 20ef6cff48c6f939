/*
 * Creates a private folder and opens files for writing through descriptors, refusing a link in the
 * file's place; new files get at most mode 0600.
 */
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/error.h"
#include "platform/files.h"

namespace fissora::platform {

Status make_private_dir(const std::filesystem::path& dir) {
  // 0700 lets only the owner in; a folder that already exists is an error here, not success.
  if (::mkdir(dir.c_str(), 0700) != 0) return make_error(last_os_error_text());
  return ok_status();
}

namespace {

// Opens with the given flags and hands back a stdio stream. O_NOFOLLOW: a link
// put in the file's place is refused, not written through.
Result<std::FILE*> open_stream(const std::filesystem::path& file, int flags, bool* exists) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | flags, 0600);
  if (fd < 0) {
    // Only meaningful with O_EXCL, where EEXIST means the name was already taken.
    if (exists) *exists = errno == EEXIST;
    return make_error(last_os_error_text());
  }
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    // errno is saved before close can change it; after fdopen fails the descriptor is still ours
    // to close.
    const int e = errno;
    ::close(fd);
    return make_error(os_error_text(e));
  }
  return f;
}

}  // namespace

Result<std::FILE*> open_file_for_write(const std::filesystem::path& file) {
  return open_stream(file, O_TRUNC, nullptr);
}

Status copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  // Errors come through ec rather than as an exception, and its code becomes the message.
  if (ec) return make_error(os_error_text(ec.value()));
  return ok_status();
}

Result<std::FILE*> create_new_file(const std::filesystem::path& file, bool* exists) {
  if (exists) *exists = false;
  return open_stream(file, O_EXCL, exists);
}

}  // namespace fissora::platform
