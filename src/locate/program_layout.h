// Where the program's own parts are. A build tree, the Windows folder and an
// unpacked zip hold everything beside the program; a program installed under
// a prefix (/usr/bin/fissora) keeps its libraries in the prefix's lib/fissora.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace fissora {

namespace fs = std::filesystem;

// The installed program's library folder for a program in `program_dir`.
fs::path private_library_dir(const fs::path& program_dir);

// The program's own library file (the platform's file name): beside the
// program, else in its installed library folder; nothing when in neither.
std::optional<fs::path> find_private_library(const std::optional<fs::path>& program_dir,
                                             const std::string& file_name);

}  // namespace fissora
