// SHA-256 through libcrypto, loaded at the first hash (platform/posix/crypto_calls.h).
#include "platform/posix/crypto_calls.h"
#include "platform/sha256.h"

namespace fissora::platform {

// Holds the loaded libcrypto call table, the digest context and the failure text. The destructor
// frees the context through that same table, and only when a context was created.
struct Sha256::State {
  const CryptoCalls* evp = nullptr;
  EVP_MD_CTX* ctx = nullptr;
  std::string error;
  ~State() {
    if (ctx) evp->MD_CTX_free(ctx);
  }
};

Sha256::Sha256() : s_(std::make_unique<State>()) {
  const auto& calls = crypto_calls();
  if (!calls) {
    s_->error = calls.error();
    return;
  }
  s_->evp = &calls.value();
  s_->ctx = s_->evp->MD_CTX_new();
  // If the digest cannot be set up, the context is freed and cleared, so ok() answers false and
  // update() does nothing.
  if (s_->ctx && s_->evp->DigestInit_ex(s_->ctx, s_->evp->sha256(), nullptr) != 1) {
    s_->evp->MD_CTX_free(s_->ctx);
    s_->ctx = nullptr;
  }
  // Reached when libcrypto loaded but no usable context came from it; a failed load has already
  // set its own text at 103.
  if (!s_->ctx) s_->error = "SHA-256 unavailable";
}

Sha256::~Sha256() = default;

bool Sha256::ok() const { return s_->ctx != nullptr; }

const std::string& Sha256::error() const { return s_->error; }

void Sha256::update(const void* data, size_t size) {
  if (s_->ctx) s_->evp->DigestUpdate(s_->ctx, data, size);
}

Result<std::array<unsigned char, 32>> Sha256::finish() {
  std::array<unsigned char, 32> md{};
  unsigned int len = 0;
  // Finishing fails unless exactly 32 digest bytes come back.
  if (!s_->ctx || s_->evp->DigestFinal_ex(s_->ctx, md.data(), &len) != 1 || len != md.size())
    return make_error(s_->error.empty() ? "SHA-256 unavailable" : s_->error);
  return md;
}

}  // namespace fissora::platform
