/*
 * Turns each copy's check into counters and a report to the job. A check that ran becomes a
 * file-list entry through check_json. Every check, including one with an error, gets a log line.
 * summary_line and totals read the counters afterward.
 */
#include "job/copy/copy_checks.h"

#include <algorithm>

#include "job/events/events.h"
#include "job/events/job_state.h"

namespace fissora {

namespace {
// A finished copy's check as the page's file list shows it.
nlohmann::ordered_json check_json(const CopyCheck& c) {
  nlohmann::ordered_json j;
  j["copy"] = c.copy;
  j["source"] = match_word(c.to_source.kind);
  j["text"] = match_text(c.to_source);
  j["sibling_whole"] = std::any_of(c.siblings.begin(), c.siblings.end(),
                                   [](const SiblingCheck& s) { return s.match.kind == MatchKind::Whole; });
  j["same_sound"] = c.same_sound();
  // ssim is null when the check has no quality measurement.
  j["ssim"] = c.quality ? nlohmann::ordered_json(c.quality->ssim) : nlohmann::ordered_json(nullptr);
  return j;
}
}  // namespace

void CopyCheckTally::report(JobState& job, const CopyCheck& c) {
  if (c.error.empty()) {
    ++checked_;
    if (c.whole_matched()) ++still_whole_;
    // This is counted apart from still_whole_ so that totals can derive the matches to siblings
    // alone.
    if (c.to_source.kind == MatchKind::Whole) ++whole_to_source_;
    if (c.same_sound()) ++same_sound_;
    job.add_file_check(check_json(c));
  }
  // A check with an error takes this branch too, and it is always logged as a warning.
  emit_log(job, c.error.empty() && !c.whole_matched() && !c.same_sound() ? log_kind::kOk : log_kind::kWarn,
           "     " + copy_check_line(c));
}

std::string CopyCheckTally::summary_line() const {
  return "查重: 检查 " + std::to_string(checked_) + " 份，仍与素材或同批副本整段重复 " + std::to_string(still_whole_) +
         " 份，同源音频 " + std::to_string(same_sound_) + " 份";
}

nlohmann::ordered_json CopyCheckTally::totals() const {
  // whole_to_sibling is still_whole_ minus whole_to_source_; the min stops the unsigned
  // subtraction from wrapping. For example, 3 whole and 1 to source gives 2.
  return {{"checked", checked_},
          {"whole_to_source", whole_to_source_},
          {"whole_to_sibling", still_whole_ - std::min(still_whole_, whole_to_source_)},
          {"same_sound", same_sound_}};
}

}  // namespace fissora
