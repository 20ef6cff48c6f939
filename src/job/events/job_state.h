// The record one running job shares with its encoder reader threads and the
// event emitters. Held through shared_ptr; the readers' references keep it
// alive until they end.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "job/events/event_sink.h"
#include "job/state/app_state.h"

namespace fissora {

// The job's stages as the progress event carries them: stable ids, whose
// labels the page and the terminal take from stage_label (job/events/events.h).
namespace stage {
inline constexpr const char* kPreparing = "preparing";
inline constexpr const char* kProbing = "probing";
inline constexpr const char* kEncoding = "encoding";
inline constexpr const char* kDone = "done";
inline constexpr const char* kCancelled = "cancelled";
}  // namespace stage

struct JobState {
  std::shared_ptr<EventSink> host;
  CancelFlag cancel;

  // Written by the worker only; atomics so readers' progress events may read them.
  std::atomic<uint64_t> file_index{0};
  std::atomic<uint64_t> file_total{0};
  std::atomic<uint64_t> copy_index{0};
  std::atomic<uint64_t> copy_total{0};

  std::mutex file_name_mu;   // taken before stage_mu when both are held
  std::string file_name;
  std::mutex stage_mu;
  std::string stage = stage::kPreparing;

  std::atomic<uint64_t> current_progress{0};   // ten-thousandths of the current output file
  std::atomic<uint64_t> done_units{0};
  uint64_t total_units = 1;

  // Outcome counts for the page's file list: the job's totals and the current
  // file's, plus the current file's latest failure text (under file_name_mu).
  std::atomic<uint64_t> success{0};
  std::atomic<uint64_t> failed{0};
  std::atomic<uint64_t> file_success{0};
  std::atomic<uint64_t> file_failed{0};
  // Copies whose complete output was there already: counted, and sent with
  // the progress, only by a job that skips existing outputs.
  bool counts_skipped = false;
  std::atomic<uint64_t> skipped{0};
  std::atomic<uint64_t> file_skipped{0};
  std::string file_error;
  // The tool's own words behind file_error ("ffprobe 退出码 1: moov atom not found"), "" when none.
  std::string file_detail;
  // The check of each finished copy of the current file (under file_name_mu):
  // {"copy", "source": "whole"|"segment"|"none", "text", "sibling_whole", "same_sound", "ssim"}.
  nlohmann::ordered_json file_checks = nlohmann::ordered_json::array();
  // What the job does differently with the current file (under file_name_mu):
  // "改存为 .mp4", "已是竖屏，未旋转"; "" for the plain case.
  std::string file_note;

  // The next input file: index, name, fresh counts and the probing stage
  // change together, under both locks in their order, so that no progress
  // event pairs the new index with the previous file's name or stage.
  void begin_file(uint64_t index, std::string name, std::string stage_word) {
    std::lock_guard name_lock(file_name_mu);
    std::lock_guard stage_lock(stage_mu);
    file_index = index;
    file_name = std::move(name);
    file_error.clear();
    file_detail.clear();
    file_note.clear();
    file_checks = nlohmann::ordered_json::array();
    file_success = 0;
    file_failed = 0;
    file_skipped = 0;
    current_progress = 0;
    stage = std::move(stage_word);
  }
  void count_success() {
    success.fetch_add(1);
    file_success.fetch_add(1);
  }
  void count_skipped() {
    skipped.fetch_add(1);
    file_skipped.fetch_add(1);
  }
  void count_failure(uint64_t copies, std::string reason, std::string detail = {}) {
    {
      std::lock_guard lk(file_name_mu);
      file_error = std::move(reason);
      file_detail = std::move(detail);
    }
    failed.fetch_add(copies);
    file_failed.fetch_add(copies);
  }
  void set_file_note(std::string note) {
    std::lock_guard lk(file_name_mu);
    file_note = std::move(note);
  }
  void add_file_check(nlohmann::ordered_json check) {
    std::lock_guard lk(file_name_mu);
    file_checks.push_back(std::move(check));
  }
  void set_stage(std::string s) {
    std::lock_guard lk(stage_mu);
    stage = std::move(s);
  }
  bool cancelled() const { return cancel && cancel->load(); }
};

}  // namespace fissora
