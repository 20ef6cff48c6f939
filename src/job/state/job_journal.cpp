/*
 * Keeps the record of the running job and the last ended job of each task, built only from the
 * events that pass through it, and numbers every event under one mutex. begin closes any
 * unfinished record, opens a new one and sends job:start; pass stamps the job id and number,
 * updates the record, emits, and files the record away once job:done has ended it. snapshot and
 * log_file read the same records under that lock. JournalSink routes each job event into pass with
 * the monotonic clock.
 */
#include "job/state/job_journal.h"

#include <algorithm>

#include "job/copy/copy_plan.h"
#include "options/choices.h"
#include "options/job_config.h"
#include "platform/clock.h"

namespace fissora {

namespace {

using Json = nlohmann::ordered_json;

// The page's name of the task a job belongs to.
std::string task_of(const JobConfig& c) {
  // Fission jobs are named "fission"; any other configuration is read as a convert job and named
  // by its resolved direction id.
  if (as_fission(c)) return "fission";
  return std::string(choices::direction().resolved_id(as_convert(c)->options.direction));
}

// A missing key, or a value that is not an unsigned number, reads as 0, which the progress
// handling treats as absent.
uint64_t count_of(const Json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_number_unsigned() ? it->get<uint64_t>() : 0;
}

}  // namespace

void JobJournal::begin(EventSink& out, const JobConfig& config, uint64_t now_ms, int64_t wall_ms) {
  std::lock_guard lk(mu_);
  if (current_) {
    // A job that never sent its end still gives way: the runner allows one at a time.
    current_->running = false;
    current_->ended_ms = now_ms;
    if (current_->file) current_->file->close(current_->tail);
    // The displaced record is dropped, not moved into ended_, so it never appears in a later
    // snapshot.
    current_.reset();
  }
  Record r;
  r.id = next_id_++;
  r.task = task_of(config);
  r.mode = mode_label(config);
  r.config = to_json(config);
  r.started_ms = now_ms;
  r.started_at = wall_ms;
  // The folder is asked for at each begin; with no callback or an empty path the record has no
  // file, and log_file then returns nothing for it.
  if (limits_.log_folder)
    if (const auto folder = limits_.log_folder(); !folder.empty())
      r.file = JobLogFile::create(folder, wall_ms, r.id, limits_.log_files);
  current_ = std::move(r);
  Json p;
  p["job"] = current_->id;
  p["task"] = current_->task;
  p["mode"] = current_->mode;
  p["config"] = current_->config;
  p["started_at"] = wall_ms;
  // job:start is numbered like every other event, so a snapshot's seq already covers it.
  p["seq"] = ++seq_;
  out.emit("job:start", p);
}

void JobJournal::pass(EventSink& out, std::string_view event, const Json& payload, uint64_t now_ms) {
  std::lock_guard lk(mu_);
  // A non-object payload is replaced by an empty object so job and seq can be added; record still
  // receives the original payload.
  Json p = payload.is_object() ? payload : Json::object();
  const uint64_t seq = ++seq_;
  if (current_) {
    p["job"] = current_->id;
    // record runs before the emit below, so for job:done ended_ms is already set when elapsed_ms
    // is computed from it.
    record(*current_, event, payload, seq, now_ms);
    // Every page shows the same duration for the same job.
    if (event == "job:done") p["elapsed_ms"] = current_->ended_ms - current_->started_ms;
  }
  p["seq"] = seq;
  // Still under the lock: numbers leave in the order they were given.
  out.emit(event, p);
  // The record leaves current_ only after its job:done has been emitted. Events arriving with no
  // current job are still numbered but change no record.
  if (current_ && !current_->running) {
    // One ended job per task is kept: two fission jobs in a row leave only the second, pushed to
    // the back so ended_.back() is the latest.
    auto same = std::find_if(ended_.begin(), ended_.end(), [&](const Record& e) { return e.task == current_->task; });
    if (same != ended_.end()) ended_.erase(same);
    ended_.push_back(std::move(*current_));
    current_.reset();
  }
}

void JobJournal::record(Record& r, std::string_view event, const Json& payload, uint64_t seq, uint64_t now_ms) {
  if (event == "job:log") {
    Line line{seq, payload.value("kind", std::string("info")), payload.value("text", std::string())};
    if (r.file) r.file->write(seq, line.text);
    if (r.head.size() < limits_.head_lines) {
      r.head.push_back(std::move(line));
      return;
    }
    r.tail.push_back(std::move(line));
    if (r.tail.size() > limits_.tail_lines) {
      r.tail.pop_front();
      r.omitted += 1;
    }
  } else if (event == "job:files") {
    // A new file list resets the names and clears every file's stored progress.
    r.names.clear();
    if (const auto it = payload.find("files"); it != payload.end() && it->is_array())
      for (const auto& n : *it) r.names.push_back(n.is_string() ? n.get<std::string>() : std::string());
    r.files.assign(r.names.size(), Json());
  } else if (event == "job:progress") {
    r.progress = payload;
    const uint64_t total = count_of(payload, "file_total"), index = count_of(payload, "file_index");
    // A file_total unlike the current size resizes files. file_index is 1-based, so index 3 fills
    // files[2]; 0 or an index past the end only updates progress.
    if (total && r.files.size() != total) r.files.resize(total);
    if (index >= 1 && index <= r.files.size()) r.files[index - 1] = payload;
  } else if (event == "job:done") {
    r.done = payload;
    r.running = false;
    r.ended_ms = now_ms;
    // A capped file still ends with the job's last lines.
    if (r.file) r.file->close(r.tail);
  }
}

Json JobJournal::job_json(const Record& r, uint64_t now_ms, bool with_lines) const {
  Json j;
  j["id"] = r.id;
  j["task"] = r.task;
  j["mode"] = r.mode;
  j["config"] = r.config;
  j["started_at"] = r.started_at;
  j["running"] = r.running;
  j["elapsed_ms"] = (r.running ? now_ms : r.ended_ms) - r.started_ms;
  j["files"] = Json::array();
  for (size_t i = 0; i < r.files.size(); ++i) {
    // A file with no progress yet shows as an object holding only its name; without a names entry
    // the name comes from the payload's file_name.
    Json f = r.files[i].is_object() ? r.files[i] : Json::object();
    f["name"] = i < r.names.size() ? r.names[i] : f.value("file_name", std::string());
    j["files"].push_back(std::move(f));
  }
  j["progress"] = r.progress;
  j["done"] = r.done;
  if (with_lines) {
    j["lines"] = Json::array();
    const auto add = [&](const Line& l) { j["lines"].push_back({{"seq", l.seq}, {"kind", l.kind}, {"text", l.text}}); };
    for (const auto& l : r.head) add(l);
    for (const auto& l : r.tail) add(l);
    j["omitted"] = r.omitted;
    // The first kept line after the gap, so a page can mark where lines are missing.
    j["omitted_after"] = r.omitted ? r.head.size() : 0;
  }
  return j;
}

Json JobJournal::snapshot(uint64_t now_ms) const {
  std::lock_guard lk(mu_);
  Json j;
  j["seq"] = seq_;
  // Only the shown job carries its lines; "last" holds every ended record keyed by task.
  const Record* shown = current_ ? &*current_ : (ended_.empty() ? nullptr : &ended_.back());
  j["job"] = shown ? job_json(*shown, now_ms, true) : Json(nullptr);
  j["last"] = Json::object();
  for (const auto& e : ended_) j["last"][e.task] = job_json(e, now_ms, false);
  return j;
}

std::optional<JobJournal::LogFileInfo> JobJournal::log_file(uint64_t id) const {
  std::lock_guard lk(mu_);
  const Record* r = nullptr;
  // An id of 0 means the job the snapshot shows: the current one, else the most recently ended. A
  // nonzero id is looked for in current_, then in ended_.
  if (current_ && (id == 0 || current_->id == id)) r = &*current_;
  if (!r && id == 0 && !ended_.empty()) r = &ended_.back();
  for (const auto& e : ended_)
    if (!r && e.id == id) r = &e;
  if (!r || !r->file) return std::nullopt;
  // Flushed before the path is handed out, so the file holds every line written so far.
  r->file->flush();
  return LogFileInfo{r->id, r->started_at, r->running, r->file->capped(), r->file->path()};
}

void JournalSink::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  // Each event is stamped here with the same monotonic clock that begin's now_ms uses.
  journal_->pass(*out_, event, payload, platform::monotonic_ms());
}

}  // namespace fissora
