#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>

#include "platform/error.h"
#include "platform/files.h"

namespace fissora::platform {

Status make_private_dir(const std::filesystem::path& dir) {
  // The folder inherits the ACL of the user's own temporary folder, which
  // other users cannot enter; CreateDirectoryW fails when it already exists.
  if (!::CreateDirectoryW(dir.c_str(), nullptr)) return make_error(last_os_error_text());
  return ok_status();
}

Result<std::FILE*> open_file_for_write(const std::filesystem::path& file) {
  std::FILE* f = nullptr;
  const errno_t e = ::_wfopen_s(&f, file.c_str(), L"wb");
  if (e != 0 || !f) return make_error(os_error_text(static_cast<int>(::GetLastError())));
  return f;
}

}  // namespace fissora::platform

namespace fissora::platform {

Result<std::FILE*> create_new_file(const std::filesystem::path& file, bool* exists) {
  if (exists) *exists = false;
  // CREATE_NEW fails on any existing name, links included.
  HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    if (exists) *exists = e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS;
    return make_error(os_error_text(static_cast<int>(e)));
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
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

}  // namespace fissora::platform
