// The libcrypto functions the SHA-256 hash calls (platform/sha256.h), taken
// from the library when the first hash is made rather than linked: only a
// downloaded component package is hashed, and mapping libcrypto cost every
// terminal command part of its start.
#pragma once

#include <openssl/evp.h>

#include <string>

#include "text/result.h"

namespace fissora::platform {

// Each X(name) is the function EVP_<name>.
#define FISSORA_CRYPTO_CALLS(X) \
  X(MD_CTX_new)                 \
  X(MD_CTX_free)                \
  X(sha256)                     \
  X(DigestInit_ex)              \
  X(DigestUpdate)               \
  X(DigestFinal_ex)

struct CryptoCalls {
#define FISSORA_CRYPTO_POINTER(name) decltype(&::EVP_##name) name = nullptr;
  FISSORA_CRYPTO_CALLS(FISSORA_CRYPTO_POINTER)
#undef FISSORA_CRYPTO_POINTER
};

// The file name of the libcrypto the program was built against ("libcrypto.so.3").
std::string crypto_library_name();

// Loads the library `file_name` and takes every call from it. Error: the
// library that could not be loaded, or the call it lacks, by name.
Result<CryptoCalls> load_crypto_calls(const std::string& file_name);

// The program's one table, loaded at the first call; a library that failed
// stays failed for the life of the process.
const Result<CryptoCalls>& crypto_calls();

}  // namespace fissora::platform
