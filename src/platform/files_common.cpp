#include <system_error>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace fissora::platform {

namespace fs = std::filesystem;

Result<fs::path> keep_aside(const fs::path& file) {
  for (int n = 1; n < 100; ++n) {
    fs::path aside = file;
    aside += n == 1 ? std::string(".bad") : ".bad." + std::to_string(n);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(aside, ec))) continue;
    fs::rename(file, aside, ec);
    if (ec) return make_error(os_error_text(ec.value()));
    return aside;
  }
  return make_error("no free name to keep " + path_text(file.filename()) + " aside");
}

}  // namespace fissora::platform
