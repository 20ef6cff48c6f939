// Where a job's events go: the page through a shell, the terminal, or nowhere.
// The job knows only this; what else a shell offers sits above it (app/host.h).
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace fissora {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Sends one event ("job:log", "job:progress", "job:done", "job:copy") with
  // its payload. Must allow calls from any thread; delivery failures are the
  // receiver's business and the job goes on.
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
};

}  // namespace fissora
