// A fresh folder under the system's temporary folder, removed with its content.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace fissora::test {

class TempDir {
 public:
  explicit TempDir(const std::string& tag = "t");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& rel) const;

 private:
  std::filesystem::path path_;
};

// Writes text (creating parent folders).
void write_file(const std::filesystem::path& p, const std::string& content);
std::string read_file(const std::filesystem::path& p);
// Every regular file below `root` (links not followed), by relative path, with
// a checksum of its bytes: equal snapshots mean nothing there changed.
std::map<std::string, std::string> checksums(const std::filesystem::path& root);

}  // namespace fissora::test
