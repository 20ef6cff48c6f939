/*
 * Writes a file whole through a temporary name renamed over it, and moves an unreadable file aside
 * to the first free numbered name.
 */
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace fissora::platform {

namespace fs = std::filesystem;

bool write_file_replacing(const fs::path& file, std::string_view bytes) {
  fs::path tmp = file;
  // The random suffix keeps the temporary file in the target's folder, so the rename stays within
  // one file system. An example name is "x.json.tmp12345".
  tmp += text_path(".tmp" + std::to_string(std::random_device{}()));
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    // Flushed before the check, so a failed write of buffered bytes is caught before any rename;
    // the partial temporary file is then removed.
    if (!out) {
      std::error_code ec;
      fs::remove(tmp, ec);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(tmp, file, ec);
  if (ec) fs::remove(tmp, ec);
  return !ec;
}

Result<fs::path> keep_aside(const fs::path& file) {
  for (int n = 1; n < 100; ++n) {
    fs::path aside = file;
    // n = 1 gives ".bad", n = 2 gives ".bad.2", and so on up to ".bad.99".
    aside += n == 1 ? std::string(".bad") : ".bad." + std::to_string(n);
    std::error_code ec;
    // symlink_status, so a link, even a dangling one, counts as a taken name.
    if (fs::exists(fs::symlink_status(aside, ec))) continue;
    fs::rename(file, aside, ec);
    if (ec) return make_error(os_error_text(ec.value()));
    return aside;
  }
  return make_error("no free name to keep " + path_text(file.filename()) + " aside");
}

}  // namespace fissora::platform
