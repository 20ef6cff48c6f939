// The watermark images that passed their check, kept between jobs in
// "watermarks.json" in the data folder, so that a job started again does not
// decode the same pictures with ffprobe before its first encode.
//
// Only passes are kept: an image that failed is checked again by every job,
// so it is left out with its reason exactly as before. A kept pass holds for
// the very file that was read (its path, size and modification time) read by
// the very ffprobe that read it (the same three); any change checks it again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fissora {

struct FileStamp {
  std::string path;   // absolute, in path_text form
  uintmax_t size = 0;
  int64_t mtime = 0;
  bool operator==(const FileStamp&) const = default;
};

// Nothing when the file cannot be looked at.
std::optional<FileStamp> file_stamp(const std::filesystem::path& file);

// The data folder's "watermarks.json"; nothing without a data folder.
std::optional<std::filesystem::path> watermark_memory_file();

// The images `file` holds as usable when read by `ffprobe`; none for a
// missing or unreadable file or another ffprobe.
std::vector<FileStamp> recall_usable_images(const std::filesystem::path& file, const FileStamp& ffprobe);
// Replaces `file` with these images as the usable ones for `ffprobe`;
// failures are ignored (the next job checks again).
void remember_usable_images(const std::filesystem::path& file, const FileStamp& ffprobe,
                            const std::vector<FileStamp>& images);

}  // namespace fissora
