// What a shell (window, loopback server, terminal) offers the core: delivering
// events to the page, and opening web addresses. Implementations must allow
// emit() from any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "job/events/event_sink.h"
#include "text/result.h"

namespace fissora {

class Host : public EventSink {
 public:
  // Opens a web address with the system's default handler.
  virtual Status open_external(const std::string& url);
};

// A host that drops every event (commands run from scripts).
class NullHost : public Host {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
};

// What a shell says in a system notification when a job ends while the
// person looks elsewhere: the words the page puts in its title, and the
// counts. Only a job that ran long enough is worth a notification, and a job
// the person cancelled needs none. (Defined beside Host, which every program
// links: the window library takes it from the program.)
inline constexpr uint64_t kNotifyAfterMs = 30'000;

struct JobEndNotice {
  std::string title, body;
};

// From a "job:done" payload (with the journal's "elapsed_ms"); nothing when
// the job was short, was cancelled, or the payload is not such an end.
std::optional<JobEndNotice> job_end_notice(const nlohmann::ordered_json& done, uint64_t min_ms = kNotifyAfterMs);

}  // namespace fissora
