/*
 * Gives tests a private scratch folder that lives as long as its TempDir object, plus helpers that
 * write, read and fingerprint files inside it. The constructor picks a random name under the
 * system temporary folder. The destructor restores owner permissions before removing the tree.
 * checksums snapshots a tree so that two snapshots can be compared.
 */
#include "support/temp_dir.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/files.h"
#include "platform/paths.h"

namespace fissora::test {

TempDir::TempDir(const std::string& tag) {
  // A new private folder under a random name, as mkdtemp makes on POSIX.
  std::random_device rd;
  // Up to 100 random names are tried; a failed creation just means another draw, and giving up
  // throws.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto p = platform::temp_dir() / platform::text_path("fissora-" + tag + "-" + std::to_string(rd()));
    if (platform::make_private_dir(p)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

std::filesystem::path TempDir::operator/(const std::string& rel) const { return path_ / platform::text_path(rel); }

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; give write access back first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Error codes instead of exceptions keep the destructor from throwing; a failing step ends the
    // walk, but remove_all still runs.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& p, const std::string& content) {
  // Parents come first; the stream would not create them.
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::map<std::string, std::string> checksums(const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file() || it->is_symlink()) continue;
    const std::string bytes = read_file(it->path());
    // FNV-1a over the bytes, with the size: enough to see any change a job could make.
    uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ULL;
    // The value is the size, a colon, then the hash, so files of different sizes always differ
    // even if their hashes collide.
    out[std::filesystem::relative(it->path(), root).string()] = std::to_string(bytes.size()) + ":" + std::to_string(h);
  }
  return out;
}

}  // namespace fissora::test
