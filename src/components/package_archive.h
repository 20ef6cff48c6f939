// Unpacking the component package (7z) with libarchive, refusing anything
// that could land outside the destination folder.
#pragma once

#include <filesystem>
#include <string_view>

#include "text/result.h"

namespace fissora {

// A path inside an archive that stays inside the folder it is unpacked into:
// relative (no leading "/" or "\", no drive), not empty, no ".." component.
bool is_safe_entry_path(std::string_view path);
// A symbolic link at `entry_path` whose target stays inside the folder.
bool is_safe_link_target(std::string_view entry_path, std::string_view target);

// Unpacks every entry (with its folders) under `dest`, which must exist.
// Only files, folders and links are accepted. Error: the extractor's text, or
// a text naming the refused entry.
Status unpack_7z(const std::filesystem::path& archive, const std::filesystem::path& dest);

}  // namespace fissora
