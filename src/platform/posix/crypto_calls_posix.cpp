/*
 * Loads libcrypto by file name and binds each EVP call listed in FISSORA_CRYPTO_CALLS into one
 * table.
 */
#include "platform/posix/crypto_calls.h"

#include "platform/dylib.h"

namespace fissora::platform {

std::string crypto_library_name() { return FISSORA_LIBCRYPTO_FILE; }

Result<CryptoCalls> load_crypto_calls(const std::string& file_name) {
  auto lib = dylib_open_system(file_name);
  if (!lib) return make_error(lib.error());
  CryptoCalls calls;
// Stops at the first call the library lacks and reports it, so a partly filled table is never
// returned.
#define FISSORA_CRYPTO_RESOLVE(name)                                                     \
  if (auto bound = dylib_bind(lib.value(), file_name, "EVP_" #name, calls.name); !bound) \
    return make_error(bound.error());
  FISSORA_CRYPTO_CALLS(FISSORA_CRYPTO_RESOLVE)
#undef FISSORA_CRYPTO_RESOLVE
  return calls;
}

const Result<CryptoCalls>& crypto_calls() {
  // A function-local static is built once, and thread-safely, at the first hash rather than at
  // program start.
  static const Result<CryptoCalls> calls = load_crypto_calls(crypto_library_name());
  return calls;
}

}  // namespace fissora::platform
