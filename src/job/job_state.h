// The record one running job shares with its encoder reader threads and the
// event emitters. Held through shared_ptr; the readers' references keep it
// alive until they end.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "app/app_state.h"
#include "app/host.h"

namespace fissora {

struct JobState {
  std::shared_ptr<Host> host;
  CancelFlag cancel;

  // Written by the worker only; atomics so readers' progress events may read them.
  std::atomic<uint64_t> file_index{0};
  std::atomic<uint64_t> file_total{0};
  std::atomic<uint64_t> copy_index{0};
  std::atomic<uint64_t> copy_total{0};

  std::mutex file_name_mu;   // taken before stage_mu when both are held
  std::string file_name;
  std::mutex stage_mu;
  std::string stage = "准备中";

  std::atomic<uint64_t> current_progress{0};   // ten-thousandths of the current output file
  std::atomic<uint64_t> done_units{0};
  uint64_t total_units = 1;

  void set_file_name(std::string s) {
    std::lock_guard lk(file_name_mu);
    file_name = std::move(s);
  }
  void set_stage(std::string s) {
    std::lock_guard lk(stage_mu);
    stage = std::move(s);
  }
  bool cancelled() const { return cancel && cancel->load(); }
};

}  // namespace fissora
