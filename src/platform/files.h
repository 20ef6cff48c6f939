// Creating private folders and files for work that must not be touched by
// anyone else (the component installer's download and unpack folder).
#pragma once

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "text/result.h"

namespace fissora::platform {

// Creates one new folder that only the current user can enter (POSIX 0700;
// Windows: the default, per-user ACL of the user's temporary folder). Fails
// when the path already exists, so a folder planted beforehand is never reused.
// Error: the system's text.
Status make_private_dir(const std::filesystem::path& dir);
// Creates or truncates a file for binary writing. Error: the system's text.
Result<std::FILE*> open_file_for_write(const std::filesystem::path& file);
// Creates a new file for binary writing; never opens an existing file or a
// link of that name. *exists is set when the name was taken. Error: the system's text.
Result<std::FILE*> create_new_file(const std::filesystem::path& file, bool* exists);
// Copies a regular file over `to`, replacing a file already there (the
// component reinstall). Error: the system's text.
Status copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes `bytes` to a private name beside `file` and renames it over `file`,
// so a crash mid-write leaves the old contents whole and two programs never
// share a half-written file. Returns false (and leaves nothing behind) when
// the write or the rename fails.
bool write_file_replacing(const std::filesystem::path& file, std::string_view bytes);

// Renames a file that could not be read to the first free name of
// "<name>.bad", "<name>.bad.2", ... "<name>.bad.99" beside it, so that writing
// a fresh file in its place loses nothing. Returns the new name.
// Error: every name taken, or the system's text.
Result<std::filesystem::path> keep_aside(const std::filesystem::path& file);

}  // namespace fissora::platform
