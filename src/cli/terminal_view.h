// The live terminal view of a job: the run log as it happens (colours on a
// TTY) and one progress line with percentage, position, stage and time left.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "app/host.h"

namespace fissora::cli {

class TerminalView : public Host {
 public:
  TerminalView(std::FILE* out, bool tty);
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;

  struct Done {
    uint64_t success = 0, failed = 0;
    bool cancelled = false;
    bool saw_error = false;   // an "err" line was logged
  };
  Done wait_done();

  // Formats the progress line (pure; for tests).
  static std::string progress_line(double percent, uint64_t file_index, uint64_t file_total, uint64_t copy_index,
                                   uint64_t copy_total, const std::string& stage, double seconds_left);

 private:
  void clear_progress();
  void draw_progress();

  std::FILE* out_;
  bool tty_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_flag_ = false;
  Done done_;
  std::string progress_;   // the line currently drawn ("" when none)
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace fissora::cli
