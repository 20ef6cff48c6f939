#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>

#include "platform/error.h"
#include "platform/files.h"

namespace fissora::platform {

namespace {

// A stdio stream on a handle from CreateFileW, so a failure is reported with
// the system's own error (the C runtime's open calls leave only errno).
Result<std::FILE*> open_stream(const std::filesystem::path& file, DWORD disposition, bool* exists) {
  HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    if (exists) *exists = e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS;
    return make_error(os_error_text(static_cast<int>(e)));
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(h);
    return make_error(os_error_text(ERROR_INVALID_HANDLE));
  }
  std::FILE* f = ::_fdopen(fd, "wb");
  if (!f) {
    ::_close(fd);
    return make_error(os_error_text(ERROR_INVALID_HANDLE));
  }
  return f;
}

}  // namespace

Status make_private_dir(const std::filesystem::path& dir) {
  // The folder inherits the ACL of the user's own temporary folder, which
  // other users cannot enter; CreateDirectoryW fails when it already exists.
  if (!::CreateDirectoryW(dir.c_str(), nullptr)) return make_error(last_os_error_text());
  return ok_status();
}

Result<std::FILE*> open_file_for_write(const std::filesystem::path& file) {
  return open_stream(file, CREATE_ALWAYS, nullptr);
}

Result<std::FILE*> create_new_file(const std::filesystem::path& file, bool* exists) {
  if (exists) *exists = false;
  // CREATE_NEW fails on any existing name, links included.
  return open_stream(file, CREATE_NEW, exists);
}

Status copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  // MinGW's std::filesystem::copy_file refuses an existing target even with
  // overwrite_existing; the system call replaces it as asked.
  if (!::CopyFileW(from.c_str(), to.c_str(), FALSE)) return make_error(last_os_error_text());
  return ok_status();
}

}  // namespace fissora::platform
