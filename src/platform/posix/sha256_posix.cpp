#include <openssl/evp.h>

#include "platform/sha256.h"

namespace fissora::platform {

struct Sha256::State {
  EVP_MD_CTX* ctx = nullptr;
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : s_(std::make_unique<State>()) {
  s_->ctx = EVP_MD_CTX_new();
  if (s_->ctx && EVP_DigestInit_ex(s_->ctx, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(s_->ctx);
    s_->ctx = nullptr;
  }
}

Sha256::~Sha256() = default;

bool Sha256::ok() const { return s_->ctx != nullptr; }

void Sha256::update(const void* data, size_t size) {
  if (s_->ctx) EVP_DigestUpdate(s_->ctx, data, size);
}

Result<std::array<unsigned char, 32>> Sha256::finish() {
  std::array<unsigned char, 32> md{};
  unsigned int len = 0;
  if (!s_->ctx || EVP_DigestFinal_ex(s_->ctx, md.data(), &len) != 1 || len != md.size())
    return make_error("SHA-256 unavailable");
  return md;
}

}  // namespace fissora::platform
