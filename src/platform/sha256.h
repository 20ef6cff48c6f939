// SHA-256 of a byte stream (OpenSSL's libcrypto on POSIX, loaded at the first
// hash; BCrypt on Windows).
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>

#include "text/result.h"

namespace fissora::platform {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // False when the system could not set up the hash (then update/finish do
  // nothing); error() then says why, naming a library that could not be loaded.
  bool ok() const;
  const std::string& error() const;
  void update(const void* data, size_t size);
  // The digest; the object is spent afterwards.
  Result<std::array<unsigned char, 32>> finish();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace fissora::platform
