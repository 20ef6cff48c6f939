// The SHA-256 of a downloaded package, to compare with the checksum that the
// vendor service hands out next to the package's address.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "text/result.h"

namespace fissora {

// Lower-case hexadecimal SHA-256 of the file's bytes. Error: the system's text.
Result<std::string> sha256_file_hex(const std::filesystem::path& file);
// 64 hexadecimal digits (either case).
bool is_sha256_hex(std::string_view s);

}  // namespace fissora
