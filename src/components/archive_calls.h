// The libarchive functions the package unpacking calls. Off Windows they are
// taken from the library when the first package is unpacked rather than
// linked: libarchive brings its compressors, libxml2 and ICU, which every
// terminal command used to map at its start. Windows links libarchive into
// the program, and the table holds its functions directly.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <string>

#include "text/result.h"

namespace fissora {

// Each X(name) is the function archive_<name>.
#define FISSORA_ARCHIVE_COMMON_CALLS(X) \
  X(read_new)                           \
  X(read_free)                          \
  X(read_support_format_7zip)           \
  X(read_next_header)                   \
  X(read_data_block)                    \
  X(write_disk_new)                     \
  X(write_disk_set_options)             \
  X(write_header)                       \
  X(write_data_block)                   \
  X(write_finish_entry)                 \
  X(write_close)                        \
  X(write_free)                         \
  X(error_string)                       \
  X(entry_filetype)                     \
  X(entry_size)                         \
  X(entry_pathname)                     \
  X(entry_pathname_utf8)                \
  X(entry_symlink)                      \
  X(entry_symlink_utf8)                 \
  X(entry_hardlink)                     \
  X(entry_hardlink_utf8)
#ifdef _WIN32
// Names as UTF-16: the narrow forms go through the ANSI code page.
#define FISSORA_ARCHIVE_CALLS(X)  \
  FISSORA_ARCHIVE_COMMON_CALLS(X) \
  X(read_open_filename_w)         \
  X(entry_pathname_w)             \
  X(entry_symlink_w)              \
  X(entry_hardlink_w)             \
  X(entry_copy_pathname_w)        \
  X(entry_copy_hardlink_w)
#else
#define FISSORA_ARCHIVE_CALLS(X)  \
  FISSORA_ARCHIVE_COMMON_CALLS(X) \
  X(read_open_filename)           \
  X(entry_update_pathname_utf8)   \
  X(entry_update_hardlink_utf8)
#endif

struct ArchiveCalls {
#define FISSORA_ARCHIVE_POINTER(name) decltype(&::archive_##name) name = nullptr;
  FISSORA_ARCHIVE_CALLS(FISSORA_ARCHIVE_POINTER)
#undef FISSORA_ARCHIVE_POINTER
};

#ifndef _WIN32
// The file name of the libarchive the program was built against ("libarchive.so.13").
std::string archive_library_name();

// Loads the library `file_name` and takes every call from it. Error: the
// library that could not be loaded, or the call it lacks, by name.
Result<ArchiveCalls> load_archive_calls(const std::string& file_name);
#endif

// The program's one table, loaded at the first call; a library that failed
// stays failed for the life of the process.
const Result<ArchiveCalls>& archive_calls();

}  // namespace fissora
