#include "platform/posix/crypto_calls.h"

#include "platform/dylib.h"

namespace fissora::platform {

std::string crypto_library_name() { return FISSORA_LIBCRYPTO_FILE; }

Result<CryptoCalls> load_crypto_calls(const std::string& file_name) {
  auto lib = dylib_open_system(file_name);
  if (!lib) return make_error(lib.error());
  CryptoCalls calls;
#define FISSORA_CRYPTO_RESOLVE(name)                                   \
  {                                                                    \
    auto p = dylib_require(lib.value(), file_name, "EVP_" #name);      \
    if (!p) return make_error(p.error());                              \
    calls.name = reinterpret_cast<decltype(calls.name)>(p.value());    \
  }
  FISSORA_CRYPTO_CALLS(FISSORA_CRYPTO_RESOLVE)
#undef FISSORA_CRYPTO_RESOLVE
  return calls;
}

const Result<CryptoCalls>& crypto_calls() {
  static const Result<CryptoCalls> calls = load_crypto_calls(crypto_library_name());
  return calls;
}

}  // namespace fissora::platform
