// What a shell (window, loopback server, terminal) offers the core: delivering
// events to the page, and opening web addresses. Implementations must allow
// emit() from any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "job/event_sink.h"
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

}  // namespace fissora
