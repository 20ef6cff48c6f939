// The check after each written copy, as the job reports it: the copy's
// verdict line and its entry in the file list, the counts behind the job's
// summary line and the verify totals that job:done carries.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "verify/verify.h"

namespace fissora {

struct JobState;

class CopyCheckTally {
 public:
  // Counts a check that ran (one with an error counts nothing), hands its
  // entry to the running file and logs its line.
  void report(JobState& job, const CopyCheck& c);
  bool any_repeat() const { return still_whole_ > 0 || same_sound_ > 0; }
  // "查重: 检查 N 份，仍与素材或同批副本整段重复 W 份，同源音频 S 份"
  std::string summary_line() const;
  // {checked, whole_to_source, whole_to_sibling, same_sound}
  nlohmann::ordered_json totals() const;

 private:
  uint64_t checked_ = 0, still_whole_ = 0, whole_to_source_ = 0, same_sound_ = 0;
};

}  // namespace fissora
