// A Host that keeps every event, for tests that follow a job from outside.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/host.h"

namespace fissora::test {

struct Event {
  std::string name;
  nlohmann::ordered_json payload;
};

class RecordingHost : public Host {
 public:
  // Called for every event, outside the lock (from the emitting thread).
  std::function<void(const Event&)> on_event;

  void emit(std::string_view name, const nlohmann::ordered_json& payload) override {
    Event e{std::string(name), payload};
    if (on_event) on_event(e);
    std::lock_guard lk(mu_);
    events_.push_back(e);
    if (name == "job:done") {
      done_ = true;
      cv_.notify_all();
    }
  }

  bool wait_done(std::chrono::seconds limit = std::chrono::seconds(300)) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, limit, [&] { return done_; });
  }

  std::vector<Event> events() const {
    std::lock_guard lk(mu_);
    return events_;
  }

  // Texts of the job:log events, optionally of one kind.
  std::vector<std::string> log_texts(const std::string& kind = "") const {
    std::vector<std::string> out;
    for (const auto& e : events())
      if (e.name == "job:log" && (kind.empty() || e.payload["kind"] == kind)) out.push_back(e.payload["text"]);
    return out;
  }

  nlohmann::ordered_json done_payload() const {
    for (const auto& e : events())
      if (e.name == "job:done") return e.payload;
    return nullptr;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::vector<Event> events_;
};

}  // namespace fissora::test
