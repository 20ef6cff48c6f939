// The one walk over a job's planned copies: inputs in the job's order, each
// probed and planned once, then each of its copies with its own generator
// (copy_rng of the seed, the input's name and the copy's number). The job
// runner encodes what it visits, `fissora plan` writes it down as plan lines,
// and `fissora exec` runs those lines through the runner's copy steps
// (copy_run.h), so all three take the same copies in the same order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "job/copy/copy_plan.h"
#include "job/input/probe.h"
#include "options/job_config.h"
#include "text/result.h"
#include "text/rng.h"

namespace fissora {

class CopyVisitor {
 public:
  virtual ~CopyVisitor() = default;
  // Asked before each input and each copy; true ends the walk there.
  virtual bool stopped() { return false; }
  // Input `index` (from 0) is next: its probe. An error passes over its
  // copies after probe_failed.
  virtual Result<ProbeInfo> probe(size_t index, const std::filesystem::path& input) = 0;
  virtual void probe_failed(size_t index, const std::filesystem::path& input, const std::string& error) = 0;
  // The input's plan, before its first copy.
  virtual void input_planned(const InputPlan&) {}
  // Copy `copy_index` (from 1) of the input; `rng` is that copy's generator.
  virtual void copy(const InputPlan& in, uint64_t copy_index, Rng& rng) = 0;
};

// Walks every input's copies_per_file copies. False when `visitor` stopped it.
bool walk_copies(const JobConfig& config, const std::vector<std::filesystem::path>& inputs, uint64_t seed,
                 CopyVisitor& visitor);

}  // namespace fissora
