// The job worker. The order of lines, events and counters here is what the
// page and scripts rely on; see the tests for the exact sequences.
#include "job/runner.h"

#include <algorithm>
#include <exception>
#include <future>
#include <system_error>
#include <optional>

#include "env/encoder_probe.h"
#include "filter/encode_args.h"
#include "job/copy/copy_checks.h"
#include "job/copy/copy_outcome.h"
#include "job/copy/copy_plan.h"
#include "job/copy/copy_run.h"
#include "job/copy/copy_walk.h"
#include "job/copy/ffmpeg_runner.h"
#include "job/copy/output_guard.h"
#include "job/copy/watermark_check.h"
#include "job/copy/watermark_memory.h"
#include "job/events/events.h"
#include "job/events/failure_cause.h"
#include "job/events/job_state.h"
#include "job/input/probe.h"
#include "locate/tool_locator.h"
#include "locate/watermark.h"
#include "options/presets.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/thread.h"
#include "product/product.h"
#include "stats/stats.h"
#include "text/text.h"
#include "verify/verify.h"

namespace fissora {

namespace {

// The same folder under another spelling: both exist and are one file, or
// their normalised absolute forms agree.
bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) {
    const bool eq = fs::equivalent(a, b, ec);
    if (!ec) return eq;
  }
  const auto ca = fs::weakly_canonical(fs::absolute(a, ec), ec);
  const auto cb = fs::weakly_canonical(fs::absolute(b, ec), ec);
  if (ec) return false;
  return ca.lexically_normal() == cb.lexically_normal();
}

// Gives up the running state of the job whose flag is `cancel`: the cancel
// slot is emptied only when it still holds that flag, so a job accepted in
// between keeps its own; then running turns false and its waiters wake.
void end_running(AppState& state, const CancelFlag& cancel) {
  {
    std::lock_guard lk(state.cancel_mu);
    if (state.cancel_slot == cancel) state.cancel_slot.reset();
  }
  {
    std::lock_guard lk(state.running_mu);
    state.running = false;
  }
  state.running_cv.notify_all();
}

void worker_main(const std::shared_ptr<AppState>& state, const std::shared_ptr<EventSink>& host, const JobConfig& config,
                 const std::vector<std::string>& warnings, const JobRunOptions& options, const CancelFlag& cancel) {
  try {
    run_job(host, config, cancel, warnings, options);
  } catch (...) {
    // An internal fault must not leave the program believing a job runs.
  }
  end_running(*state, cancel);
}

// The counts of one job and its one end event.
struct JobEnd {
  std::shared_ptr<EventSink> host;
  std::string mode;
  CopyCounts counts;
  nlohmann::ordered_json verify;   // the checks' counts, when the copies were checked
  bool sent = false;

  // reason: why a job stopped before any copy (or after a fault); empty otherwise.
  void send(bool cancelled, std::string_view reason = {}) {
    sent = true;
    emit_done(*host, counts.written, counts.failed, cancelled, mode, reason, verify);
  }
};

void run_job_steps(JobEnd& end, const JobConfig& config, const CancelFlag& cancel,
                   const std::vector<std::string>& warnings, const JobRunOptions& options);

// However the job ended, the page and the terminal learn it from one error
// line and one job:done (unless the job had sent it already); nothing else
// tells them to stop waiting.
void end_after_fault(JobEnd& end, const std::string& what) {
  try {
    JobState report;
    report.host = end.host;
    emit_log(report, log_kind::kErr, std::string(kJobFault) + ": " + what);
  } catch (...) {
  }
  if (end.sent) return;
  try {
    end.send(false, std::string(kJobFault) + ": " + what);
  } catch (...) {
  }
}

// What the encoder is, for the log's heading: software or whose hardware.
std::string encoder_kind(std::string_view encoder) {
  if (encoder == "h264_nvenc") return "NVIDIA 硬件编码";
  if (encoder == "h264_amf") return "AMD 硬件编码";
  if (encoder == "h264_qsv") return "Intel 硬件编码";
  return "CPU 软件编码";
}

// At most this many skipped entries are named one by one; a tree full of
// links must not bury the rest of the log.
constexpr size_t kSkippedShown = 20;

// What the scan left out, so that a video that is not processed is never a
// silent mystery.
void log_skipped(JobState& job, const fs::path& src, const std::vector<ScanSkip>& skipped) {
  size_t shown = 0;
  for (const auto& s : skipped) {
    if (shown == kSkippedShown) break;
    const std::string name = relative_name(src, s.path);
    switch (s.reason) {
      case ScanSkip::Reason::Link:
        emit_log(job, log_kind::kWarn, "已跳过符号链接（不跟随链接）: " + name);
        break;
      case ScanSkip::Reason::Special:
        emit_log(job, log_kind::kWarn, "已跳过非普通文件（管道、设备等）: " + name);
        break;
      case ScanSkip::Reason::Unreadable:
        emit_log(job, log_kind::kWarn, "无法读取的文件夹已跳过: " + name + "（" + s.error + "）");
        break;
    }
    ++shown;
  }
  if (skipped.size() > shown)
    emit_log(job, log_kind::kWarn, "另有 " + std::to_string(skipped.size() - shown) + " 项已跳过");
}

}  // namespace

Status check_job_folders(const std::string& src, const std::string& dst) {
  const std::string s = text::trim(src), d = text::trim(dst);
  if (s.empty()) return make_error(kErrNoSource);
  if (d.empty()) return make_error(kErrNoDest);
  if (s == d) return make_error(kErrSameDirs);
  if (same_folder(platform::text_path(s), platform::text_path(d))) return make_error(kErrSameDirs);
  return ok_status();
}

std::string job_choice_problem(const JobConfig& config) {
  const auto* fission = as_fission(config);
  if (!fission || copies_per_file(config) < 2) return {};
  for (const auto& key : fission_item_keys())
    if (const bool* on = fission_switch(fission->options, key); on && *on) return {};
  return "未启用任何裂变项，每个素材的 " + std::to_string(copies_per_file(config)) +
         " 份副本会完全相同：请至少启用一项，或把裂变份数改为 1";
}

Status start_job(const std::shared_ptr<AppState>& state, const std::shared_ptr<EventSink>& host, JobConfig config,
                 std::vector<std::string> warnings, const std::function<void(const JobConfig&)>& accepted,
                 JobRunOptions options) {
  if (auto st = check_job_folders(config.srcDir, config.dstDir); !st) return st;
  if (auto problem = job_choice_problem(config); !problem.empty()) return make_error(problem);
  {
    std::lock_guard lk(state->running_mu);
    if (state->running) return make_error(kErrBusy);
    state->running = true;
  }
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lk(state->cancel_mu);
    state->cancel_slot = cancel;
  }
  if (accepted) accepted(config);
  const std::string mode = mode_label(config);
  auto started = platform::start_detached_thread(
      [state, host, config = std::move(config), warnings = std::move(warnings), options, cancel] {
        worker_main(state, host, config, warnings, options, cancel);
      },
      2 * 1024 * 1024);
  if (!started) {
    // Whoever heard of the job's start hears of its end.
    if (accepted) emit_done(*host, 0, 0, false, mode, started.error());
    end_running(*state, cancel);
    return make_error(started.error());
  }
  return ok_status();
}

void run_job(const std::shared_ptr<EventSink>& host, const JobConfig& config, const CancelFlag& cancel,
             const std::vector<std::string>& warnings, const JobRunOptions& options) {
  JobEnd end{host, mode_label(config)};
  try {
    run_job_steps(end, config, cancel, warnings, options);
  } catch (const std::exception& e) {
    end_after_fault(end, e.what());
  } catch (...) {
    end_after_fault(end, "未知错误");
  }
}

namespace {

// One job from its first log line to its job:done, in three steps: prepare
// (the header lines and every check that can stop the job before a copy),
// then the walk over the inputs' copies (copy_walk.h: each input probed and
// planned, each copy checked, encoded and reported), then the summary. The
// copies' targets come from the input's plan; nothing here works out a path.
class JobRun : public CopyVisitor {
 public:
  JobRun(JobEnd& end, const JobConfig& config, const CancelFlag& cancel, const std::vector<std::string>& warnings,
         const JobRunOptions& options)
      : end_(end),
        config_(config),
        warnings_(warnings),
        options_(options),
        copies_(copies_per_file(config)),
        src_(platform::text_path(config.srcDir)),
        dst_(platform::text_path(config.dstDir)),
        shared_job_(std::make_shared<JobState>()),
        job_(*shared_job_),
        tally_(job_, end.counts) {
    job_.host = end.host;
    job_.cancel = cancel;
    job_.counts_skipped = options.skip_existing;
  }

  void run() {
    if (!prepare()) return;
    walk_copies(config_, inputs(), seed_, *this);
    finish();
  }

 private:
  std::vector<fs::path>& inputs() { return scan_.files; }

  // The end of a job that stopped before any copy: the line and the reason
  // are one text. As at a job's normal end, the output folder is free again
  // before the page hears of it; the first input's probe may still be
  // running, and its end is not waited for.
  void stop(const std::string& line) {
    emit_log(job_, log_kind::kErr, line);
    lock_.release();
    end_.send(false, line);
  }

  // False when the job ended here (its job:done is sent).
  bool prepare() {
    scan_ = scan_sources(src_);
    // Earlier outputs are not new sources: a re-run would copy its copies.
    const bool output_left_out = leave_out_output_tree(inputs(), src_, dst_);
    job_.file_total = inputs().size();
    job_.copy_total = copies_;
    job_.total_units = std::max<uint64_t>(1, inputs().size()) * copies_;
    return announce() && check_inputs(output_left_out) && claim_output();
  }

  // The header: what the job is, its tools, its encoder and its settings.
  bool announce() {
    emit_log(job_, log_kind::kBanner, std::string(product::kMaker) + " " + product::kSite);
    emit_log(job_, log_kind::kInfo, "任务类型: " + end_.mode);

    const auto* fission = as_fission(config_);
    seed_ = fission ? job_seed(fission->options.seed) : 0;

    auto tools = locate_tools();
    if (!tools) {
      stop("未找到 ffmpeg / ffprobe：" + tools.error());
      return false;
    }
    tools_ = std::move(tools).value();
    emit_log(job_, log_kind::kDim, "ffmpeg: " + platform::path_text(tools_.ffmpeg));

    // The first input's probe runs while the encoder test encodes do: both
    // only wait for other programs, and the first encode needs both. Nothing
    // of it is reported before its turn, so the run log keeps its order.
    probe_limits_.cancelled = [this] { return job_.cancelled(); };
    if (!inputs().empty()) {
      try {
        first_probe_ = std::async(std::launch::async, [this] {
          return probe_media(tools_.ffprobe, inputs().front(), probe_limits_);
        });
      } catch (const std::system_error&) {
        // No thread to spare: the probe runs in its turn.
      }
    }
    // So do the watermark images' reads; their outcome is reported in its turn.
    wm_folder_ = watermark_folder();
    if (fission && fission->options.watermark) {
      if (auto images = list_watermark_images(wm_folder_); !images.empty()) {
        try {
          wm_check_ = std::async(std::launch::async, [this, images = std::move(images)] {
            return check_watermark_images(tools_.ffprobe, images, [this] { return job_.cancelled(); },
                                          watermark_memory_file());
          });
        } catch (const std::system_error&) {
          // No thread to spare: the images are read in their turn.
        }
      }
    }
    const std::string detected = probe_best_encoder(tools_.ffmpeg);
    encoder_ = choose_encoder(config_.quality.encoder, detected);
    // A chosen encoder that the detection just saw fail would fail every
    // copy alike: the job takes the one that works, and says so once.
    if (failed_in_detection(encoder_, detected)) {
      emit_log(job_, log_kind::kWarn,
               "所选编码器 " + encoder_ + " 在本机不可用（测试编码失败），本次改用 " + detected);
      encoder_ = detected;
    }
    emit_log(job_, log_kind::kInfo,
             "编码器: " + encoder_ + "（" + encoder_kind(encoder_) +
                 (encoder_ != detected ? "，自动探测为 " + detected : std::string()) + "）");

    if (fission) {
      emit_log(job_, log_kind::kDim, enabled_line(fission->options));
      emit_log(job_, log_kind::kDim, "裂变份数: " + std::to_string(fission->fission));
      emit_log(job_, log_kind::kDim,
               "随机种子: " + std::to_string(seed_) + "（「输出质量」页的随机种子或 --seed 填此数，可重做同样的各份参数）");
    } else {
      emit_log(job_, log_kind::kDim, conversion_line(as_convert(config_)->options));
    }
    if (options_.skip_existing) emit_log(job_, log_kind::kDim, "已存在且完整的成品将跳过");
    for (const auto& w : warnings_) emit_log(job_, log_kind::kWarn, "警告: " + w);
    emit_log(job_, log_kind::kSep, thin_separator());
    return true;
  }

  // What the scan found, and what it left out.
  bool check_inputs(bool output_left_out) {
    if (!platform::is_dir(src_)) {
      stop("素材目录不存在: " + platform::path_text(src_));
      return false;
    }
    if (output_left_out)
      emit_log(job_, log_kind::kInfo, "成品目录位于素材目录内，扫描时已跳过: " + platform::path_text(dst_));
    log_skipped(job_, src_, scan_.skipped);
    if (inputs().empty()) {
      emit_log(job_, log_kind::kWarn, "未找到视频素材");
      end_.send(false, "未找到视频素材：素材目录及其子目录里没有可处理的视频文件");
      return false;
    }
    emit_log(job_, log_kind::kInfo, "共发现 " + std::to_string(inputs().size()) + " 个视频素材");
    // The pages list the files by name from the start, in the job's order.
    nlohmann::ordered_json names = nlohmann::ordered_json::array();
    for (const auto& f : inputs()) names.push_back(text::repair_utf8(relative_name(src_, f)));
    end_.host->emit("job:files", {{"files", std::move(names)}});
    return true;
  }

  // The output folder's lock, the watermark source, the guard and the check after each copy.
  bool claim_output() {
    // One job per output folder at a time: two jobs would replace each
    // other's outputs. The lock goes with this job, or with its program.
    bool busy = false;
    auto lock = lock_output_folder(dst_, &busy);
    if (!lock && busy) {
      stop(kErrOutputBusy + config_.dstDir);
      return false;
    }
    // A lock that cannot be taken (a folder of that name, a folder that
    // cannot be created, a file system without locks) would let a second
    // job write over this one's outputs unseen: the job does not start.
    if (!lock) {
      stop(kErrOutputUnlockable + config_.dstDir + "（" + lock.error() + "）");
      return false;
    }
    lock_ = std::move(lock).value();

    // Without any reachable image every copy would fail after its own
    // download attempt; find that out once, before the first encode. The
    // folder's images are each read once (beside the first probe), and those
    // no copy could use are left out.
    const auto* fission = as_fission(config_);
    if (fission && fission->options.watermark) {
      std::optional<WatermarkCheck> read;
      if (wm_check_.valid()) {
        read = wm_check_.get();
      } else if (const auto images = list_watermark_images(wm_folder_); !images.empty()) {
        read = check_watermark_images(tools_.ffprobe, images, [this] { return job_.cancelled(); },
                                      watermark_memory_file());
      }
      if (read) {
        auto& checked = *read;
        if (!checked.left_out.empty()) {
          std::string names;
          for (const auto& n : checked.left_out) names += (names.empty() ? "" : "、") + n;
          emit_log(job_, log_kind::kWarn, "水印图片已跳过: " + names);
        }
        wm_images_ = std::move(checked.usable);
      }
      if (job_.cancelled()) return true;   // the first input sees the cancel
      if (auto wm = check_watermark_source(wm_folder_, wm_images_.size()); !wm) {
        stop(wm.error());
        return false;
      }
    }

    guard_.emplace(config_, src_, inputs());
    // The check after each copy keeps small renditions in a folder of its own.
    if (fission && fission->options.verify) {
      auto dir = WorkFolder::create();
      if (dir) {
        verify_dir_.emplace(std::move(dir).value());
        checker_.emplace(tools_, verify_dir_->path());
      } else {
        emit_log(job_, log_kind::kWarn, "  成品查重不可用: " + dir.error());
      }
    }
    return true;
  }

  // The walk's steps.

  bool stopped() override {
    if (job_.cancelled()) cancelled_ = true;
    return cancelled_;
  }

  Result<ProbeInfo> probe(size_t fi, const fs::path& input) override {
    const std::string name = relative_name(src_, input);
    files_begun_ = fi + 1;
    job_.begin_file(fi + 1, name, stage::kProbing);
    emit_progress(job_);
    emit_log(job_, log_kind::kFile, "[" + std::to_string(fi + 1) + "/" + std::to_string(inputs().size()) + "] " + name);
    return fi == 0 && first_probe_.valid() ? first_probe_.get() : probe_media(tools_.ffprobe, input, probe_limits_);
  }

  void probe_failed(size_t, const fs::path&, const std::string& error) override {
    // Ended by the cancel, as an encode would be: not a failure of the file.
    if (job_.cancelled()) {
      cancelled_ = true;
      return;
    }
    // The log keeps ffprobe's own words; the file list the cause alone.
    tally_.input_failed(copies_, "  探测失败: " + error, "探测失败: " + probe_failure_reason(error),
                        failure_detail_part(error));
  }

  void input_planned(const InputPlan& in) override {
    const ProbeInfo& probe = in.probe;
    emit_log(job_, log_kind::kDim,
             "  原始 " + std::to_string(probe.width) + "x" + std::to_string(probe.height) + " (" +
                 (probe.landscape() ? "横屏" : "竖屏") + ", " + probe.codec_name + "，" +
                 (probe.has_audio ? "含音轨" : "无音轨") + ")");
    const InputNotes notes = input_notes(config_, in);
    for (const auto& line : notes.log) emit_log(job_, log_kind::kDim, "  " + line);
    std::string file_note;
    for (const auto& n : notes.file) file_note += (file_note.empty() ? "" : "；") + n;
    job_.set_file_note(std::move(file_note));
    tracks_said_ = false;
    if (checker_) checker_->start_input(in.input, probe.width, probe.height, probe.video_map());
  }

  // One copy: checked, planned, encoded, reported.
  void copy(const InputPlan& in, uint64_t ci, Rng& rng) override {
    job_.copy_index = ci;
    job_.current_progress = 0;
    job_.set_stage(stage::kEncoding);

    // Checked before anything is fetched or encoded for the copy.
    const CopyTarget& target = in.targets.at(ci - 1);
    if (auto early = check_copy(*guard_, target, tools_, options_.skip_existing)) return tally_.report(*early);

    auto plan = plan_copy(config_, encoder_, in, ci, rng, [&]() -> Result<std::pair<fs::path, bool>> {
      // An image removed since the check is passed over; with none left
      // the copy downloads one, as from an empty folder.
      std::vector<fs::path> present;
      for (const auto& p : wm_images_) {
        std::error_code ec;
        if (fs::is_regular_file(p, ec)) present.push_back(p);
      }
      auto pick = pick_watermark(present, rng);
      if (!pick) return make_error(pick.error());
      return std::make_pair(pick->path, pick->temporary);
    });
    if (!plan) return tally_.report(CopyOutcome::refused("水印获取失败: " + plan.error()));
    if (!tracks_said_ && sound_out(config_, in.probe.has_audio)) {
      tracks_said_ = true;
      if (auto line = audio_tracks_line(in.probe, plan->audio_selector); !line.empty())
        emit_log(job_, log_kind::kDim, "  " + line);
    }
    const std::string shown = platform::path_text(target.output_name);
    emit_log(job_, log_kind::kDim,
             copies_ >= 2 ? "  -> 裂变 " + std::to_string(ci) + "/" + std::to_string(copies_) + ": " + shown + " (" +
                                plan->description + ")"
                          : "  -> " + shown + " (" + plan->description + ")");

    encoding_started_ = true;
    const CopyOutcome outcome = run_planned_copy(*plan, tools_, *guard_, shared_job_);
    if (outcome.kind == CopyOutcome::Kind::Cancelled) cancelled_ = true;
    tally_.report(outcome, [&] {
      if (outcome.kind != CopyOutcome::Kind::Written || !checker_) return;
      checks_.report(job_,
                     checker_->check(plan->output, ci, platform::path_text(plan->output_name), plan->geometry_graph));
    });
  }

  void finish() {
    job_.set_stage(cancelled_ ? stage::kCancelled : stage::kDone);
    job_.done_units = job_.total_units;
    job_.current_progress = 0;
    emit_progress(job_);
    emit_log(job_, log_kind::kSep, double_separator());
    emit_log(job_, cancelled_ ? log_kind::kWarn : log_kind::kInfo, tally_.summary_line());
    if (checker_) emit_log(job_, checks_.any_repeat() ? log_kind::kWarn : log_kind::kInfo, checks_.summary_line());
    // A job counts once it went through its files or began encoding, however
    // it ended; it counts from its start, so the first use stays the first.
    if (!cancelled_ || encoding_started_) record_job(end_.mode, files_begun_, end_.counts.written, started_at_);
    if (checker_) end_.verify = checks_.totals();
    // Free for the next job before the page hears that this one ended.
    lock_.release();
    end_.send(cancelled_);
  }

  JobEnd& end_;
  const JobConfig& config_;
  const std::vector<std::string>& warnings_;
  const JobRunOptions options_;
  const uint64_t copies_;
  const fs::path src_, dst_;
  std::shared_ptr<JobState> shared_job_;   // the encoder's readers hold it too
  JobState& job_;
  CopyTally tally_;

  ScanResult scan_;
  uint64_t seed_ = 0;
  ToolPaths tools_;
  std::string encoder_;
  ProbeLimits probe_limits_;
  OutputFolderLock lock_;
  fs::path wm_folder_;
  std::vector<fs::path> wm_images_;   // the folder's images that passed the check
  std::optional<OutputGuard> guard_;
  // The check after each copy: its renditions' folder goes after the checker.
  std::optional<WorkFolder> verify_dir_;
  std::optional<CopyChecker> checker_;
  CopyCheckTally checks_;
  bool cancelled_ = false;
  bool encoding_started_ = false;
  uint64_t files_begun_ = 0;
  const int64_t started_at_ = platform::system_time_ns() / 1'000'000'000;
  bool tracks_said_ = false;   // the current input's audio tracks named in the log
  // Last: its destructor waits for a probe that reads the members above.
  std::future<Result<ProbeInfo>> first_probe_;
  std::future<WatermarkCheck> wm_check_;
};

void run_job_steps(JobEnd& end, const JobConfig& config, const CancelFlag& cancel,
                   const std::vector<std::string>& warnings, const JobRunOptions& options) {
  JobRun(end, config, cancel, warnings, options).run();
}

}  // namespace

}  // namespace fissora
