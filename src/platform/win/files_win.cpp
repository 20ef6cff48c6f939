#include <windows.h>

#include <cstdio>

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
