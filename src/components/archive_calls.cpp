/*
 * Gives the process one table of libarchive functions, built on the first call inside a
 * function-local static. On Windows the table is filled from the linked symbols. Elsewhere the
 * shared library is opened by its build-time file name and each function is bound by name, and the
 * first one that cannot be bound becomes the stored error.
 */
#include "components/archive_calls.h"

#include "platform/dylib.h"

namespace fissora {

#ifdef _WIN32

const Result<ArchiveCalls>& archive_calls() {
  static const Result<ArchiveCalls> calls = [] {
    ArchiveCalls linked;
#define FISSORA_ARCHIVE_LINKED(name) linked.name = &::archive_##name;
    FISSORA_ARCHIVE_CALLS(FISSORA_ARCHIVE_LINKED)
#undef FISSORA_ARCHIVE_LINKED
    return linked;
  }();
  return calls;
}

#else

std::string archive_library_name() { return FISSORA_LIBARCHIVE_FILE; }

Result<ArchiveCalls> load_archive_calls(const std::string& file_name) {
  auto lib = platform::dylib_open_system(file_name);
  if (!lib) return make_error(lib.error());
  ArchiveCalls calls;
// Each expansion returns from the loader at the first name that cannot be bound, so a partly
// filled table is never returned.
#define FISSORA_ARCHIVE_RESOLVE(name)                                                                  \
  if (auto bound = platform::dylib_bind(lib.value(), file_name, "archive_" #name, calls.name); !bound) \
    return make_error(bound.error());
  FISSORA_ARCHIVE_CALLS(FISSORA_ARCHIVE_RESOLVE)
#undef FISSORA_ARCHIVE_RESOLVE
  return calls;
}

const Result<ArchiveCalls>& archive_calls() {
  // The result, success or error, is kept for the whole process; a failed load is never retried.
  static const Result<ArchiveCalls> calls = load_archive_calls(archive_library_name());
  return calls;
}

#endif

}  // namespace fissora
