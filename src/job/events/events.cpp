// Event payloads and run-log line formats. Keys are written in the order the
// page and scripts expect them.
#include "job/events/events.h"

#include <algorithm>

#include "filter/variant.h"
#include "options/choices.h"
#include "options/job_config.h"
#include "text/text.h"

namespace fissora {

namespace {

struct StageLabel {
  std::string_view id, label;
};

// The order here is the key order of stage_labels_json.
constexpr StageLabel kStageLabels[] = {
    {stage::kPreparing, "准备中"}, {stage::kProbing, "探测素材"}, {stage::kEncoding, "编码中"},
    {stage::kDone, "已完成"},      {stage::kCancelled, "已取消"},
};

}  // namespace

std::string_view stage_label(std::string_view id) {
  for (const auto& s : kStageLabels)
    if (s.id == id) return s.label;
  // An unknown id is returned as its own label.
  return id;
}

nlohmann::ordered_json stage_labels_json() {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const auto& s : kStageLabels) j[std::string(s.id)] = std::string(s.label);
  return j;
}

void emit_log(JobState& job, std::string_view kind, std::string_view text) {
  // Without a host the line is dropped. The text is repaired to valid UTF-8 before it goes into
  // the payload.
  if (!job.host) return;
  nlohmann::ordered_json p;
  p["kind"] = std::string(kind);
  p["text"] = text::repair_utf8(text);
  job.host->emit("job:log", p);
}

double progress_percent(uint64_t done_units, uint64_t current_progress, uint64_t total_units) {
  // current_progress is in ten-thousandths of one unit: done 3, current 5000 and total 8 give (3 +
  // 0.5) / 8 × 100 = 43.75. A total of 0 counts as 1, and the result is capped at 100 when done
  // exceeds the total.
  const double total = static_cast<double>(std::max<uint64_t>(total_units, 1));
  const double pct =
      (static_cast<double>(done_units) + static_cast<double>(current_progress) / 10000.0) / total * 100.0;
  return std::min(100.0, pct);
}

void emit_progress(JobState& job) {
  if (!job.host) return;
  // File name first, then stage: the worker's begin_file takes them in the same
  // order. The counters are read under them so that the file index always
  // belongs to the file name sent with it.
  std::lock_guard name_lock(job.file_name_mu);
  std::lock_guard stage_lock(job.stage_mu);
  // The counters are separate atomics; read here under both locks, together with file_name, so
  // that one event carries a consistent snapshot of the file being worked on.
  const uint64_t file_index = job.file_index.load(), file_total = job.file_total.load();
  const uint64_t copy_index = job.copy_index.load(), copy_total = job.copy_total.load();
  const uint64_t current = job.current_progress.load(), done = job.done_units.load();
  const uint64_t success = job.success.load(), failed = job.failed.load();
  const uint64_t file_success = job.file_success.load(), file_failed = job.file_failed.load();
  const uint64_t skipped = job.skipped.load(), file_skipped = job.file_skipped.load();
  nlohmann::ordered_json p;
  p["file_index"] = file_index;
  p["file_total"] = file_total;
  p["file_name"] = job.file_name;
  p["copy_index"] = copy_index;
  p["copy_total"] = copy_total;
  p["percent"] = progress_percent(done, current, job.total_units);
  p["stage"] = job.stage;
  p["success"] = success;
  p["failed"] = failed;
  p["file_success"] = file_success;
  p["file_failed"] = file_failed;
  // Jobs that do not count skipped copies send no skipped keys at all, rather than zeros.
  if (job.counts_skipped) {
    p["skipped"] = skipped;
    p["file_skipped"] = file_skipped;
  }
  p["file_error"] = text::repair_utf8(job.file_error);
  p["file_note"] = text::repair_utf8(job.file_note);
  p["file_detail"] = text::repair_utf8(job.file_detail);
  // file_checks is sent only when there are checks, and the key is absent otherwise.
  if (!job.file_checks.empty()) p["file_checks"] = job.file_checks;
  job.host->emit("job:progress", p);
}

void emit_done(EventSink& host, uint64_t success, uint64_t failed, bool cancelled, std::string_view mode,
               std::string_view reason, const nlohmann::ordered_json& verify) {
  nlohmann::ordered_json p;
  p["success"] = success;
  p["failed"] = failed;
  p["cancelled"] = cancelled;
  p["mode"] = std::string(mode);
  p["reason"] = text::repair_utf8(reason);
  // verify is attached only when the caller passes a non-null value.
  if (!verify.is_null()) p["verify"] = verify;
  host.emit("job:done", p);
}

// n of zero or less gives an empty string.
static std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Both separators are 52 box-drawing characters wide; each character takes several bytes in UTF-8.
std::string thin_separator() { return repeat("─", 52); }
std::string double_separator() { return repeat("═", 52); }

std::string copy_description(const FissionOptions& o, const CopyVariant& v, uint64_t copy_index,
                             uint64_t copies_per_file) {
  std::vector<std::string> items;
  // The items follow a fixed order and are each shown only when their option is on for the job.
  if (o.speed) items.push_back("变速" + text::fixed(v.speed, 2));
  if (o.rotate) items.push_back("倾斜" + text::fixed(v.rotation, 1) + "°");
  if (o.watermark) {
    // The same reading as the graph's: an unknown position is the top left corner.
    items.push_back("水印" + std::string(choices::wm_position().resolve(v.wm_position)->label));
  }
  if (o.diversity && v.diversity) items.push_back(diversity_description(*v.diversity));
  if (o.audioRemove) items.push_back("去音轨");
  else if (o.audioReencode) items.push_back("音频" + v.audio_bitrate);
  // The copy number appears only when a file has two or more copies: copy 2 of 3 adds "第2/3份".
  if (copies_per_file >= 2)
    items.push_back("第" + std::to_string(copy_index) + "/" + std::to_string(copies_per_file) + "份");
  std::string out;
  // The items are joined with single spaces and no space at either end; with no items the result
  // is empty.
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ' ';
    out += items[i];
  }
  return out;
}

}  // namespace fissora
