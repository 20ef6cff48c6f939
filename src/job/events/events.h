// The three job events and the run-log line formats. Emitters may be called
// from any thread; delivery failures are ignored.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "job/events/job_state.h"

namespace fissora {

namespace log_kind {
inline constexpr const char* kBanner = "banner";
inline constexpr const char* kInfo = "info";
inline constexpr const char* kDim = "dim";
inline constexpr const char* kSep = "sep";
inline constexpr const char* kFile = "file";
inline constexpr const char* kOk = "ok";
inline constexpr const char* kWarn = "warn";
inline constexpr const char* kErr = "err";
}  // namespace log_kind

// The label of a stage id ("编码中" for "encoding"); the id itself when unknown.
std::string_view stage_label(std::string_view id);
// {"preparing": "准备中", ...}: the labels as the page's schema serves them.
nlohmann::ordered_json stage_labels_json();

void emit_log(JobState& job, std::string_view kind, std::string_view text);
void emit_progress(JobState& job);
// `reason` is the one-line cause when the job stopped before any copy was
// attempted (tools missing, no source folder, no video, no watermark image);
// "" for a job that went through its files. `verify`, when the copies were
// checked: {"checked", "whole_to_source", "whole_to_sibling", "same_sound"}.
void emit_done(EventSink& host, uint64_t success, uint64_t failed, bool cancelled, std::string_view mode,
               std::string_view reason = {}, const nlohmann::ordered_json& verify = nullptr);

// percent = min(100, (done + current/10000) / max(total, 1) * 100)
double progress_percent(uint64_t done_units, uint64_t current_progress, uint64_t total_units);

std::string thin_separator();     // U+2500 x 52
std::string double_separator();   // U+2550 x 52

struct CopyVariant;
struct FissionOptions;
// The part in parentheses of a fission copy's announcement line.
std::string copy_description(const FissionOptions& o, const CopyVariant& v, uint64_t copy_index,
                             uint64_t copies_per_file);

}  // namespace fissora
