// Sets or clears environment variables for one test and puts the old values
// back afterwards, so that tests also pass when the whole binary runs at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/paths.h"

namespace fissora::test {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) platform::set_env(it->first.c_str(), it->second);
  }

  ScopedEnv& set(const std::string& name, const std::string& value) {
    save(name);
    platform::set_env(name.c_str(), value);
    return *this;
  }
  ScopedEnv& unset(const std::string& name) {
    save(name);
    platform::set_env(name.c_str(), std::nullopt);
    return *this;
  }

 private:
  void save(const std::string& name) { saved_.emplace_back(name, platform::get_env(name.c_str())); }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Points what the program and its children write for a test (statistics,
// temporary files) and the watermark folder at folders below `root`.
inline void keep_writes_below(ScopedEnv& env, const std::filesystem::path& root) {
  std::filesystem::create_directories(root / "tmp");
  std::filesystem::create_directories(root / "wm");
  env.set("APPDATA", platform::path_text(root / "appdata"));
  env.set("TMPDIR", platform::path_text(root / "tmp"));
  env.set("FISSORA_WATERMARK_DIR", platform::path_text(root / "wm"));
}

}  // namespace fissora::test
