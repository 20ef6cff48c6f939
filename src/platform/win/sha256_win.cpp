// SHA-256 through the system's CNG provider.
#include <windows.h>
#include <bcrypt.h>

#include <vector>

#include "platform/sha256.h"

namespace fissora::platform {

// Owns the CNG algorithm and hash handles. The destructor releases the hash before the provider it
// was created from, and skips any handle that is null.
struct Sha256::State {
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    if (hash) ::BCryptDestroyHash(hash);
    if (alg) ::BCryptCloseAlgorithmProvider(alg, 0);
  }
};

Sha256::Sha256() : s_(std::make_unique<State>()) {
  // The hash object's memory is left to CNG (cbHashObject 0, Windows 7 and later).
  if (::BCryptOpenAlgorithmProvider(&s_->alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0 ||
      ::BCryptCreateHash(s_->alg, &s_->hash, nullptr, 0, nullptr, 0, 0) < 0) {
    // Replacing the state destroys the half-opened one, releasing whatever did open, and leaves
    // both handles null. ok() then reports false, update does nothing and finish returns its
    // error.
    s_ = std::make_unique<State>();
  }
}

Sha256::~Sha256() = default;

bool Sha256::ok() const { return s_->hash != nullptr; }

const std::string& Sha256::error() const {
  static const std::string unavailable = "SHA-256 unavailable";
  return unavailable;
}

void Sha256::update(const void* data, size_t size) {
  auto* p = static_cast<unsigned char*>(const_cast<void*>(data));
  while (s_->hash && size > 0) {
    // CNG takes a ULONG length, so input goes in pieces of at most 1 GiB: 3 GiB takes three calls.
    const ULONG n = static_cast<ULONG>(size > (1u << 30) ? (1u << 30) : size);
    ::BCryptHashData(s_->hash, p, n, 0);
    p += n;
    size -= n;
  }
}

Result<std::array<unsigned char, 32>> Sha256::finish() {
  std::array<unsigned char, 32> md{};
  if (!s_->hash || ::BCryptFinishHash(s_->hash, md.data(), static_cast<ULONG>(md.size()), 0) < 0)
    return make_error("SHA-256 unavailable");
  return md;
}

}  // namespace fissora::platform
