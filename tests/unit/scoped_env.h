// Sets or clears environment variables for one test and puts the old values
// back afterwards, so that tests also pass when the whole binary runs at once.
#pragma once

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

}  // namespace fissora::test
