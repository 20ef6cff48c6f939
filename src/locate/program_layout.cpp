/*
 * Resolves the private library folder under a program folder, and looks for a named library file
 * first in the program folder itself, then in that private folder.
 */
#include "locate/program_layout.h"

#include "platform/paths.h"
#include "product/product.h"

namespace fissora {

fs::path private_library_dir(const fs::path& program_dir) {
  return (program_dir / platform::text_path(product::kPrivateLibDir)).lexically_normal();
}

std::optional<fs::path> find_private_library(const std::optional<fs::path>& program_dir,
                                             const std::string& file_name) {
  // With no program folder nothing is searched; the first hit wins, so a copy directly in the
  // program folder shadows the private one.
  if (!program_dir || program_dir->empty()) return std::nullopt;
  for (const fs::path& d : {*program_dir, private_library_dir(*program_dir)})
    if (platform::is_file(d / file_name)) return d / file_name;
  return std::nullopt;
}

}  // namespace fissora
