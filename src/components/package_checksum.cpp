/*
 * Computes a file's SHA-256 by streaming it through platform::Sha256 in 64 KiB blocks, then spells
 * the digest in lower-case hex; also checks that a text has the shape of such a digest.
 */
#include "components/package_checksum.h"

#include <fstream>
#include <vector>

#include "platform/error.h"
#include "platform/sha256.h"

namespace fissora {

bool is_sha256_hex(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

Result<std::string> sha256_file_hex(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return make_error(platform::last_os_error_text());
  platform::Sha256 hash;
  if (!hash.ok()) return make_error(hash.error());
  std::vector<char> buf(64 * 1024);
  // The last read can stop short at end of file and set fail, but gcount still holds that partial
  // block's bytes, so they are hashed before the loop ends.
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    if (in.gcount() > 0) hash.update(buf.data(), static_cast<size_t>(in.gcount()));
  }
  // Only bad() counts as an error, because eof and fail are the normal way out of the loop.
  if (in.bad()) return make_error(platform::last_os_error_text());
  auto md = hash.finish();
  if (!md) return make_error(md.error());
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : *md) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

}  // namespace fissora
