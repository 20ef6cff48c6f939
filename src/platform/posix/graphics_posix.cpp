/*
 * Builds text that changes when the graphics setup changes: the device names, the NVIDIA driver
 * line and each loaded driver module with its version, always returned even when every part is
 * empty.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/graphics.h"

namespace fissora::platform {

namespace fs = std::filesystem;

namespace {

void add_names(const fs::path& dir, const std::string& prefix, std::vector<std::string>& into) {
  std::error_code ec;
  // A missing or unreadable folder adds nothing; the loop stops at the first error.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Prefix match at position 0; an empty prefix takes every entry.
    if (name.rfind(prefix, 0) == 0) into.push_back(dir.string() + "/" + name);
  }
}

// A missing or unreadable file gives an empty line.
std::string first_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

std::optional<std::string> graphics_signature() {
  std::vector<std::string> parts;
  add_names("/dev/dri", "", parts);
  add_names("/dev", "nvidia", parts);
  // Sorted so that directory listing order cannot change the signature.
  std::sort(parts.begin(), parts.end());
  std::ostringstream sig;
  for (const auto& p : parts) sig << p << '\n';
  sig << first_line("/proc/driver/nvidia/version") << '\n';
  // The loaded graphics drivers: an installed or updated one changes what
  // the hardware encoders can do.
  for (const char* module : {"nvidia", "amdgpu", "radeon", "i915", "xe", "nouveau"}) {
    std::error_code ec;
    const fs::path dir = fs::path("/sys/module") / module;
    if (fs::exists(dir, ec)) sig << module << ' ' << first_line(dir / "version") << '\n';
  }
  return sig.str();
}

}  // namespace fissora::platform
