#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/error.h"
#include "platform/instance.h"

namespace fissora::platform {

Status write_private_file(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::path fresh = file;
  fresh += ".new";
  ::unlink(fresh.c_str());   // left by a program that died while writing
  // 0600 from the start: the text is never readable by others, not even for a moment.
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return make_error(last_os_error_text());
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = errno;
      ::close(fd);
      ::unlink(fresh.c_str());
      return make_error(os_error_text(e));
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 || ::rename(fresh.c_str(), file.c_str()) != 0) {
    const int e = errno;
    ::unlink(fresh.c_str());
    return make_error(os_error_text(e));
  }
  return ok_status();
}

}  // namespace fissora::platform
