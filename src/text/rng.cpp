#include "text/rng.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fissora {

Rng& thread_rng() {
  thread_local Rng rng = [] {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
    return Rng(seq);
  }();
  return rng;
}

uint64_t fresh_seed() {
  std::uniform_int_distribution<uint64_t> d(1, 4294967295u);
  return d(thread_rng());
}

uint64_t job_seed(uint64_t configured) { return configured != 0 ? configured : fresh_seed(); }

Rng copy_rng(uint64_t seed, std::string_view rel_name, uint64_t copy_index) {
  // FNV-1a over the name with '\' read as '/', so a job redone on another
  // system names its inputs alike.
  uint64_t h = 1469598103934665603ull;
  for (char c : rel_name) {
    h ^= static_cast<unsigned char>(c == '\\' ? '/' : c);
    h *= 1099511628211ull;
  }
  auto lo = [](uint64_t v) { return static_cast<uint32_t>(v & 0xffffffffu); };
  auto hi = [](uint64_t v) { return static_cast<uint32_t>(v >> 32); };
  std::seed_seq seq{lo(seed), hi(seed), lo(h), hi(h), lo(copy_index), hi(copy_index)};
  return Rng(seq);
}

// The standard distribution is half-open, so its upper end is nudged one
// step up and the result held to b.
double uniform_closed(Rng& rng, double a, double b) {
  if (!(a < b)) return a;
  std::uniform_real_distribution<double> d(a, std::nextafter(b, std::numeric_limits<double>::infinity()));
  return std::min(d(rng), b);
}

}  // namespace fissora
