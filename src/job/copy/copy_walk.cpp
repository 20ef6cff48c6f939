/*
 * Probes the inputs in order and plans each one once with the job's seed. It then visits copies 1
 * to N, each with a fresh copy_rng generator, and checks stopped before every input and every
 * copy. A failed probe passes over that input's copies but not the rest of the walk.
 */
#include "job/copy/copy_walk.h"

namespace fissora {

bool walk_copies(const JobConfig& config, const std::vector<std::filesystem::path>& inputs, uint64_t seed,
                 CopyVisitor& visitor) {
  const uint64_t copies = copies_per_file(config);
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (visitor.stopped()) return false;
    auto probe = visitor.probe(i, inputs[i]);
    if (!probe) {
      visitor.probe_failed(i, inputs[i], probe.error());
      continue;
    }
    const InputPlan in = plan_input(config, inputs[i], *probe, seed);
    visitor.input_planned(in);
    for (uint64_t ci = 1; ci <= copies; ++ci) {
      if (visitor.stopped()) return false;
      Rng rng = copy_rng(seed, in.rel_name, ci);
      visitor.copy(in, ci, rng);
    }
  }
  return true;
}

}  // namespace fissora
