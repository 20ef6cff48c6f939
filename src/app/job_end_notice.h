// What a shell says in a system notification when a job ends while the
// person looks elsewhere: the words the page puts in its title, and the
// counts. Only a job that ran long enough is worth a notification, and a job
// the person cancelled needs none.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace fissora {

inline constexpr uint64_t kNotifyAfterMs = 30'000;

struct JobEndNotice {
  std::string title, body;
};

// From a "job:done" payload (with the journal's "elapsed_ms"); nothing when
// the job was short, was cancelled, or the payload is not such an end.
std::optional<JobEndNotice> job_end_notice(const nlohmann::ordered_json& done, uint64_t min_ms = kNotifyAfterMs);

}  // namespace fissora
