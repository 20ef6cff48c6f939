// Unpacking the component package (7z) with libarchive, refusing anything
// that could land outside the destination folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "text/result.h"

namespace fissora {

// A path inside an archive that stays inside the folder it is unpacked into:
// relative (no leading "/" or "\", no drive), not empty, no ".." component.
bool is_safe_entry_path(std::string_view path);
// A symbolic link at `entry_path` whose target, read as text, stays inside the
// folder. Only a first filter: links through other links are not followed here.
bool is_safe_link_target(std::string_view entry_path, std::string_view target);

// What one package may hold. The FFmpeg builds weigh a few hundred megabytes
// in a few hundred entries; a package far beyond that is a bomb, not a build.
struct UnpackLimits {
  uint64_t max_entries = 20000;
  uint64_t max_bytes = uint64_t{4} << 30;      // unpacked file content
  const std::atomic<bool>* stop = nullptr;     // when set, the unpacking ends at the next block
};

// Unpacks every entry (with its folders) under `dest`, which must exist.
// Only files and folders are accepted: the packages never need links, and a
// link, however harmless its text looks, can be combined with another link
// to reach outside `dest`. Error: the extractor's text, or a text naming the
// refused entry or the limit passed.
Status unpack_7z(const std::filesystem::path& archive, const std::filesystem::path& dest,
                 const UnpackLimits& limits = {});

}  // namespace fissora
