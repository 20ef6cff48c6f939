// Never installed: the Debian package's dependencies on the libraries the
// program loads at first use (cmake/loaded_libraries.cmake). Linked to them
// and taking the address of every call the program takes from them, so
// dpkg-shlibdeps finds their packages, and the versions those calls need,
// where it cannot see them in the program itself.
#include "components/archive_calls.h"
#include "net/curl_calls.h"
#include "platform/posix/crypto_calls.h"

#define FISSORA_TAKE_CURL(name) reinterpret_cast<const void*>(&::curl_##name),
#define FISSORA_TAKE_ARCHIVE(name) reinterpret_cast<const void*>(&::archive_##name),
#define FISSORA_TAKE_CRYPTO(name) reinterpret_cast<const void*>(&::EVP_##name),

extern "C" {
extern const void* const fissora_loaded_calls[];
const void* const fissora_loaded_calls[] = {FISSORA_CURL_CALLS(FISSORA_TAKE_CURL)
                                                FISSORA_ARCHIVE_CALLS(FISSORA_TAKE_ARCHIVE)
                                                    FISSORA_CRYPTO_CALLS(FISSORA_TAKE_CRYPTO) nullptr};
}
