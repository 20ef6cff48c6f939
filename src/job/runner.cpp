// The job worker. The order of lines, events and counters here is what the
// page and scripts rely on; see the tests for the exact sequences.
#include "job/runner.h"

#include <exception>
#include <future>
#include <system_error>
#include <optional>
#include <set>
#include <thread>

#include "app/product.h"
#include "config/tool_locator.h"
#include "config/watermark.h"
#include "env/encoder_probe.h"
#include "filter/encode_args.h"
#include "job/copy_plan.h"
#include "job/copy_run.h"
#include "job/events.h"
#include "job/ffmpeg_runner.h"
#include "job/job_state.h"
#include "job/output_guard.h"
#include "job/probe.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/thread.h"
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

// Runs the worker body and then clears the running state; the cancel slot is
// emptied only when it still holds this job's flag, so a job accepted in
// between keeps its own flag.
void worker_main(std::shared_ptr<AppState> state, std::shared_ptr<Host> host, JobConfig config, CancelFlag cancel) {
  try {
    run_job(host, config, cancel);
  } catch (...) {
    // An internal fault must not leave the program believing a job runs.
  }
  {
    std::lock_guard lk(state->cancel_mu);
    if (state->cancel_slot == cancel) state->cancel_slot.reset();
  }
  std::lock_guard lk(state->running_mu);
  state->running = false;
}

// The counts of one job and its one end event.
struct JobEnd {
  std::shared_ptr<Host> host;
  std::string mode;
  uint64_t success = 0, failed = 0;
  bool sent = false;

  // reason: why a job stopped before any copy (or after a fault); empty otherwise.
  void send(bool cancelled, std::string_view reason = {}) {
    sent = true;
    emit_done(*host, success, failed, cancelled, mode, reason);
  }
};

void fail_unit(JobState& job, JobEnd& end, const std::string& line) {
  emit_log(job, log_kind::kErr, line);
  end.failed += 1;
  job.count_failure(1, text::trim(line));
  job.done_units.fetch_add(1);
  emit_progress(job);
}

void run_job_steps(JobEnd& end, const JobConfig& config, const CancelFlag& cancel);

// However the job ended, the page and the terminal learn it from one error
// line and one job:done (unless the job had sent it already); nothing else
// tells them to stop waiting.
void end_after_fault(JobEnd& end, const std::string& what) {
  try {
    JobState report;
    report.host = end.host;
    emit_log(report, log_kind::kErr, "任务因内部错误中止: " + what);
  } catch (...) {
  }
  if (end.sent) return;
  try {
    end.send(false, "任务因内部错误中止: " + what);
  } catch (...) {
  }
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

Status start_job(const std::shared_ptr<AppState>& state, const std::shared_ptr<Host>& host, JobConfig config) {
  if (auto st = check_job_folders(config.srcDir, config.dstDir); !st) return st;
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
  auto started = platform::start_detached_thread(2 * 1024 * 1024, [state, host, config = std::move(config), cancel]() mutable {
    worker_main(state, host, std::move(config), cancel);
  });
  if (!started) {
    {
      std::lock_guard lk(state->cancel_mu);
      if (state->cancel_slot == cancel) state->cancel_slot.reset();
    }
    std::lock_guard lk(state->running_mu);
    state->running = false;
    return make_error(started.error());
  }
  return ok_status();
}

void run_job(const std::shared_ptr<Host>& host, const JobConfig& config, const CancelFlag& cancel) {
  JobEnd end{host, mode_label(config)};
  try {
    run_job_steps(end, config, cancel);
  } catch (const std::exception& e) {
    end_after_fault(end, e.what());
  } catch (...) {
    end_after_fault(end, "未知错误");
  }
}

namespace {

void run_job_steps(JobEnd& end, const JobConfig& config, const CancelFlag& cancel) {
  const std::shared_ptr<Host>& host = end.host;
  const uint64_t copies = copies_per_file(config);
  const std::string& mode = end.mode;
  const fs::path src = platform::text_path(config.srcDir);
  const fs::path dst = platform::text_path(config.dstDir);
  ScanResult scan = scan_sources(src);
  auto& inputs = scan.files;
  // Earlier outputs are not new sources: a re-run would copy its copies.
  const bool output_left_out = leave_out_output_tree(inputs, src, dst);

  auto job = std::make_shared<JobState>();
  job->host = host;
  job->cancel = cancel;
  job->file_total = inputs.size();
  job->copy_total = copies;
  job->total_units = std::max<uint64_t>(1, inputs.size()) * copies;
  JobState& J = *job;

  emit_log(J, log_kind::kBanner, std::string(product::kMaker) + " " + product::kSite);
  emit_log(J, log_kind::kInfo, "任务类型: " + mode);

  const auto* fission = as_fission(config);
  const uint64_t seed = fission ? job_seed(fission->options.seed) : 0;
  const bool verify = fission && fission->options.verify;

  auto tools = locate_tools();
  if (!tools) {
    const std::string line = "未找到 ffmpeg / ffprobe：" + tools.error();
    emit_log(J, log_kind::kErr, line);
    end.send(false, line);
    return;
  }
  emit_log(J, log_kind::kDim, "ffmpeg: " + platform::path_text(tools->ffmpeg));

  // The first input's probe runs while the encoder test encodes do: both only
  // wait for other programs, and the first encode needs both. Nothing of it is
  // reported before its turn, so the run log keeps its order.
  ProbeLimits probe_limits;
  probe_limits.cancelled = [&J] { return J.cancelled(); };
  std::future<Result<ProbeInfo>> first_probe;
  if (!inputs.empty()) {
    try {
      first_probe = std::async(std::launch::async, [&ffprobe = tools->ffprobe, &input = inputs.front(), &probe_limits] {
        return probe_media(ffprobe, input, probe_limits);
      });
    } catch (const std::system_error&) {
      // No thread to spare: the probe runs in its turn.
    }
  }
  const std::string detected = probe_best_encoder(tools->ffmpeg);
  const std::string encoder = choose_encoder(config.quality.encoder, detected);
  emit_log(J, log_kind::kInfo,
           encoder != detected ? "GPU编码器: " + encoder + "（自动探测为 " + detected + "）" : "GPU编码器: " + encoder);

  if (const auto* f = as_fission(config)) {
    emit_log(J, log_kind::kDim, enabled_line(f->options));
    emit_log(J, log_kind::kDim, "裂变份数: " + std::to_string(f->fission));
    emit_log(J, log_kind::kDim, "随机种子: " + std::to_string(seed) + "（配置 seed 填此数可重做同样的各份参数）");
  } else {
    emit_log(J, log_kind::kDim, conversion_line(as_convert(config)->options));
  }
  emit_log(J, log_kind::kSep, thin_separator());

  if (!platform::is_dir(src)) {
    const std::string line = "素材目录不存在: " + platform::path_text(src);
    emit_log(J, log_kind::kErr, line);
    end.send(false, line);
    return;
  }
  if (output_left_out) emit_log(J, log_kind::kInfo, "成品目录位于素材目录内，扫描时已跳过: " + platform::path_text(dst));
  log_skipped(J, src, scan.skipped);
  if (inputs.empty()) {
    emit_log(J, log_kind::kWarn, "未找到视频素材");
    end.send(false, "未找到视频素材：素材目录及其子目录里没有可处理的视频文件");
    return;
  }
  emit_log(J, log_kind::kInfo, "共发现 " + std::to_string(inputs.size()) + " 个视频素材");

  // One job per output folder at a time: two jobs would replace each
  // other's outputs. The lock goes with this job, or with its program.
  bool busy = false;
  auto lock = lock_output_folder(dst, &busy);
  if (!lock && busy) {
    const std::string line = kErrOutputBusy + config.dstDir;
    emit_log(J, log_kind::kErr, line);
    end.send(false, line);
    return;
  }
  // Without a lock (a folder that cannot be created or a file system without
  // locks) every copy still writes only its own private work file.
  if (!lock) emit_log(J, log_kind::kWarn, "无法锁定成品目录（" + lock.error() + "），请勿同时向该目录运行其他任务");
  const fs::path wm_folder = watermark_folder();
  // Without any reachable image every copy would fail after its own download
  // attempt; find that out once, before the first encode.
  if (const auto* f = as_fission(config); f && f->options.watermark) {
    if (auto wm = check_watermark_source(wm_folder); !wm) {
      emit_log(J, log_kind::kErr, wm.error());
      end.send(false, wm.error());
      return;
    }
  }

  OutputGuard guard(config, src, inputs);
  bool cancelled = false;
  // The check after each copy keeps small renditions in a folder of its own.
  std::optional<WorkFolder> verify_dir;
  std::optional<CopyChecker> checker;
  uint64_t checked = 0, still_whole = 0;
  if (verify) {
    auto dir = WorkFolder::create();
    if (dir) {
      verify_dir.emplace(std::move(dir).value());
      checker.emplace(*tools, verify_dir->path());
    } else {
      emit_log(J, log_kind::kWarn, "  成品查重不可用: " + dir.error());
    }
  }

  for (uint64_t fi = 0; fi < inputs.size() && !cancelled; ++fi) {
    if (J.cancelled()) {
      cancelled = true;
      break;
    }
    const fs::path& input = inputs[fi];
    const std::string name = relative_name(src, input);
    J.begin_file(fi + 1, name, stage::kProbing);
    emit_progress(J);
    emit_log(J, log_kind::kFile,
             "[" + std::to_string(fi + 1) + "/" + std::to_string(inputs.size()) + "] " + name);

    auto probe = fi == 0 && first_probe.valid() ? first_probe.get() : probe_media(tools->ffprobe, input, probe_limits);
    if (!probe && J.cancelled()) {
      // Ended by the cancel, as an encode would be: not a failure of the file.
      cancelled = true;
      break;
    }
    if (!probe) {
      emit_log(J, log_kind::kErr, "  探测失败: " + probe.error());
      end.failed += copies;
      J.count_failure(copies, "探测失败: " + probe.error());
      J.done_units.fetch_add(copies);
      emit_progress(J);
      continue;
    }
    emit_log(J, log_kind::kDim,
             "  原始 " + std::to_string(probe->width) + "x" + std::to_string(probe->height) + " (" +
                 (probe->landscape() ? "横屏" : "竖屏") + ", " + probe->codec_name + "，" +
                 (probe->has_audio ? "含音轨" : "无音轨") + ")");
    const InputPlan in = plan_input(config, input, *probe, seed);
    if (checker) checker->start_input(input, probe->width, probe->height);

    for (uint64_t ci = 1; ci <= copies; ++ci) {
      if (J.cancelled()) {
        cancelled = true;
        break;
      }
      J.copy_index = ci;
      J.current_progress = 0;
      J.set_stage(stage::kEncoding);

      // Checked before anything is fetched or encoded for the copy.
      const CopyTarget target = plan_target(config, in, ci);
      if (auto why = guard.refusal(target)) {
        fail_unit(J, end, "  " + *why);
        continue;
      }
      if (auto st = guard.prepare_folder(target.output.parent_path()); !st) {
        fail_unit(J, end, "  创建目录失败: " + st.error());
        continue;
      }

      Rng rng = copy_rng(seed, in.rel_name, ci);
      auto plan = plan_copy(config, encoder, in, ci, target, rng, [&]() -> Result<std::pair<fs::path, bool>> {
        auto pick = pick_watermark(wm_folder, rng);
        if (!pick) return make_error(pick.error());
        return std::make_pair(pick->path, pick->temporary);
      });
      if (!plan) {
        fail_unit(J, end, "  水印获取失败: " + plan.error());
        continue;
      }
      const std::string shown = platform::path_text(target.output_name);
      const std::string announce = copies >= 2 ? "  -> 裂变 " + std::to_string(ci) + "/" + std::to_string(copies) +
                                                     ": " + shown + " (" + plan->description + ")"
                                               : "  -> " + shown + " (" + plan->description + ")";
      emit_log(J, log_kind::kDim, announce);

      const EncodeOutcome outcome = run_planned_copy(*plan, *tools, guard, job);

      J.current_progress = 0;
      J.done_units.fetch_add(1);
      switch (outcome.kind) {
        // Counted before the line goes out: a fault while reporting must
        // not lose a copy that is already written.
        case EncodeOutcome::Kind::Succeeded:
          end.success += 1;
          emit_log(J, log_kind::kOk, "     完成");
          J.count_success();
          if (checker) {
            const CopyCheck c = checker->check(target.output, ci, shown, plan->geometry_graph);
            if (c.error.empty()) {
              ++checked;
              if (c.whole_matched()) ++still_whole;
            }
            emit_log(J, c.error.empty() && !c.whole_matched() ? log_kind::kOk : log_kind::kWarn,
                     "     " + copy_check_line(c));
          }
          break;
        case EncodeOutcome::Kind::Failed:
          end.failed += 1;
          emit_log(J, log_kind::kErr, "     失败: " + outcome.message);
          J.count_failure(1, "失败: " + outcome.message);
          break;
        case EncodeOutcome::Kind::Cancelled:
          emit_log(J, log_kind::kWarn, "     已取消");
          cancelled = true;
          break;
      }
      emit_progress(J);
      if (cancelled) break;
    }
  }

  J.set_stage(cancelled ? stage::kCancelled : stage::kDone);
  J.done_units = J.total_units;
  J.current_progress = 0;
  emit_progress(J);
  emit_log(J, log_kind::kSep, double_separator());
  emit_log(J, cancelled ? log_kind::kWarn : log_kind::kInfo,
           "处理完成: 成功 " + std::to_string(end.success) + ", 失败 " + std::to_string(end.failed));
  if (checker)
    emit_log(J, still_whole > 0 ? log_kind::kWarn : log_kind::kInfo,
             "查重: 检查 " + std::to_string(checked) + " 份，仍与素材或同批副本整段重复 " +
                 std::to_string(still_whole) + " 份");
  if (!cancelled) record_job(mode, inputs.size(), end.success);
  // Free for the next job before the page hears that this one ended.
  if (lock) lock.value().release();
  end.send(cancelled);
}

}  // namespace

}  // namespace fissora
