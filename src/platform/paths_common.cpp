// File tests that std::filesystem answers the same way everywhere.
#include "platform/paths.h"

namespace fissora::platform {

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

}  // namespace fissora::platform
