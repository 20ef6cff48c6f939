// The random sources of a job: one generator per copy, derived from the
// job's seed so that a job can be drawn again exactly.
#pragma once

#include <cstdint>
#include <random>
#include <string_view>

namespace fissora {

using Rng = std::mt19937_64;

// A generator seeded by the system, one per thread.
Rng& thread_rng();

// A seed for a job that was given none: 1 ... 4294967295, short enough to
// type back in.
uint64_t fresh_seed();

// The seed a job draws with: the configured one, or a fresh one for 0.
uint64_t job_seed(uint64_t configured);

// The generator of copy `copy_index` of the input named `rel_name` (relative
// to the source folder; either separator). Copy 0 is the input's own
// generator, for draws shared by all its copies. The mixing uses only
// fixed-width integer steps, so every platform gets the same stream.
Rng copy_rng(uint64_t seed, std::string_view rel_name, uint64_t copy_index);

// Uniform on the closed interval [a, b]; a when b is not above a.
double uniform_closed(Rng& rng, double a, double b);

}  // namespace fissora
