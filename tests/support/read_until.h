// Collects what a reader hands over until a marker has come: a child's
// output, a socket. `read(buf, size)` answers the bytes it put in buf, and
// 0 or less once nothing more will come.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/process.h"

namespace fissora::test {

// Appends to `into` until it holds `marker`; false when the reader ended first.
template <class Read>
bool read_until(std::string& into, std::string_view marker, Read&& read) {
  char buf[4096];
  while (into.find(marker) == std::string::npos) {
    const auto n = read(buf, sizeof buf);
    if (n <= 0) return false;
    into.append(buf, static_cast<size_t>(n));
  }
  return true;
}

// What a child's stream said up to and including `marker` (or to its end).
inline std::string read_until(platform::ReadStream& stream, std::string_view marker) {
  std::string out;
  read_until(out, marker, [&](char* buf, size_t size) { return stream.read(buf, size); });
  return out;
}

}  // namespace fissora::test
