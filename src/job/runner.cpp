// The job worker. The order of lines, events and counters here is what the
// page and scripts rely on; see the tests for the exact sequences.
#include "job/runner.h"

#include <future>
#include <set>
#include <system_error>
#include <thread>

#include "app/product.h"
#include "config/tool_locator.h"
#include "config/watermark.h"
#include "env/encoder_probe.h"
#include "filter/encode_args.h"
#include "job/copy_plan.h"
#include "job/events.h"
#include "job/ffmpeg_runner.h"
#include "job/job_state.h"
#include "job/probe.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/thread.h"
#include "stats/stats.h"
#include "text/text.h"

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

fs::path canonical_or_normal(const fs::path& p) {
  std::error_code ec;
  auto c = fs::weakly_canonical(fs::absolute(p, ec), ec);
  if (ec) return fs::absolute(p, ec).lexically_normal();
  return c.lexically_normal();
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

struct Counts {
  uint64_t success = 0, failed = 0;
};

void fail_unit(JobState& job, Counts& n, const std::string& line) {
  emit_log(job, log_kind::kErr, line);
  n.failed += 1;
  job.done_units.fetch_add(1);
  emit_progress(job);
}

// A successful exit that produced no picture is a failure: ffmpeg says 0 for
// a trim window past the end of a very short clip, for example.
bool produced_video(const EncodeOutcome& o, const ToolPaths& tools, const fs::path& file) {
  if (o.last_frame > 0) return true;
  if (o.last_frame == 0) return false;
  auto probe = probe_media(tools.ffprobe, file);
  return probe.ok();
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
  const uint64_t copies = copies_per_file(config);
  const std::string mode = mode_label(config);
  const fs::path src = platform::text_path(config.srcDir);
  const auto inputs = scan_videos(src);

  auto job = std::make_shared<JobState>();
  job->host = host;
  job->cancel = cancel;
  job->file_total = inputs.size();
  job->copy_total = copies;
  job->total_units = std::max<uint64_t>(1, inputs.size()) * copies;
  JobState& J = *job;

  emit_log(J, log_kind::kBanner, std::string(product::kMaker) + " " + product::kSite);
  emit_log(J, log_kind::kInfo, "任务类型: " + mode);

  auto tools = locate_tools();
  if (!tools) {
    emit_log(J, log_kind::kErr, "未找到 ffmpeg / ffprobe：" + tools.error());
    emit_done(*host, 0, 0, false, mode);
    return;
  }
  emit_log(J, log_kind::kDim, "ffmpeg: " + platform::path_text(tools->ffmpeg));

  // The first input's probe runs while the encoder test encodes do: both only
  // wait for other programs, and the first encode needs both. Nothing of it is
  // reported before its turn, so the run log keeps its order.
  std::future<Result<ProbeInfo>> first_probe;
  if (!inputs.empty()) {
    try {
      first_probe = std::async(std::launch::async, [&ffprobe = tools->ffprobe, &input = inputs.front()] {
        return probe_media(ffprobe, input);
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
  } else {
    emit_log(J, log_kind::kDim, conversion_line(as_convert(config)->options));
  }
  emit_log(J, log_kind::kSep, thin_separator());

  if (!platform::is_dir(src)) {
    emit_log(J, log_kind::kErr, "素材目录不存在: " + config.srcDir);
    emit_done(*host, 0, 0, false, mode);
    return;
  }
  if (inputs.empty()) {
    emit_log(J, log_kind::kWarn, "未找到视频素材");
    emit_done(*host, 0, 0, false, mode);
    return;
  }
  emit_log(J, log_kind::kInfo, "共发现 " + std::to_string(inputs.size()) + " 个视频素材");
  const fs::path wm_folder = watermark_folder();

  // Outputs must never land on a source file, whatever the folder texts say.
  std::set<fs::path> input_set;
  for (const auto& in : inputs) input_set.insert(canonical_or_normal(in));
  // Two inputs can map to one output name (clip.mp4 and clip.mov with the
  // container set to mp4); the later one must not replace the earlier output.
  std::set<fs::path> written;

  Counts n;
  bool cancelled = false;
  Rng& rng = thread_rng();

  for (uint64_t fi = 0; fi < inputs.size() && !cancelled; ++fi) {
    if (J.cancelled()) {
      cancelled = true;
      break;
    }
    const fs::path& input = inputs[fi];
    const std::string name = relative_name(src, input);
    J.file_index = fi + 1;
    J.set_file_name(name);
    J.current_progress = 0;
    J.set_stage(stage::kProbing);
    emit_progress(J);
    emit_log(J, log_kind::kFile,
             "[" + std::to_string(fi + 1) + "/" + std::to_string(inputs.size()) + "] " + name);

    auto probe = fi == 0 && first_probe.valid() ? first_probe.get() : probe_media(tools->ffprobe, input);
    if (!probe) {
      emit_log(J, log_kind::kErr, "  探测失败: " + probe.error());
      n.failed += copies;
      J.done_units.fetch_add(copies);
      emit_progress(J);
      continue;
    }
    emit_log(J, log_kind::kDim,
             "  原始 " + std::to_string(probe->width) + "x" + std::to_string(probe->height) + " (" +
                 (probe->landscape() ? "横屏" : "竖屏") + ", " + probe->codec_name + "，" +
                 (probe->has_audio ? "含音轨" : "无音轨") + ")");
    const InputPlan in = plan_input(config, input, *probe);

    for (uint64_t ci = 1; ci <= copies; ++ci) {
      if (J.cancelled()) {
        cancelled = true;
        break;
      }
      J.copy_index = ci;
      J.current_progress = 0;
      J.set_stage(stage::kEncoding);

      const std::string file_name = output_file_name(input, in.ext, ci);
      const fs::path out = output_path(platform::text_path(config.dstDir), name, file_name);
      // Checked before anything is fetched or encoded for the copy.
      const fs::path out_key = canonical_or_normal(out);
      if (input_set.count(out_key)) {
        fail_unit(J, n, "  输出文件与素材文件相同，已跳过以保护素材: " + platform::path_text(out));
        continue;
      }
      if (written.count(out_key)) {
        fail_unit(J, n, "  成品文件名与本任务已生成的成品重复，已跳过: " + platform::path_text(out));
        continue;
      }
      std::error_code ec;
      fs::create_directories(out.parent_path(), ec);
      if (ec) {
        fail_unit(J, n, "  创建目录失败: " + platform::os_error_text(ec.value()));
        continue;
      }

      auto plan = plan_copy(config, encoder, in, ci, rng, [&]() -> Result<std::pair<fs::path, bool>> {
        auto pick = pick_watermark(wm_folder, rng);
        if (!pick) return make_error(pick.error());
        return std::make_pair(pick->path, pick->temporary);
      });
      if (!plan) {
        fail_unit(J, n, "  水印获取失败: " + plan.error());
        continue;
      }
      const std::string announce = copies >= 2 ? "  -> 裂变 " + std::to_string(ci) + "/" + std::to_string(copies) +
                                                     ": " + file_name + " (" + plan->description + ")"
                                               : "  -> " + file_name + " (" + plan->description + ")";
      emit_log(J, log_kind::kDim, announce);

      fs::remove(plan->partial, ec);
      EncodeOutcome outcome = run_ffmpeg(tools->ffmpeg.string(), plan->args, plan->expected_us, job);
      // A downloaded watermark serves this copy only, whatever the outcome.
      if (plan->variant && plan->variant->wm_temporary && plan->variant->wm_image) {
        std::error_code rm;
        fs::remove(*plan->variant->wm_image, rm);
      }
      if (outcome.kind == EncodeOutcome::Kind::Succeeded && !produced_video(outcome, *tools, plan->partial))
        outcome = EncodeOutcome::failed("未生成任何视频帧（输出为空）");
      if (outcome.kind == EncodeOutcome::Kind::Succeeded) {
        fs::rename(plan->partial, out, ec);
        if (ec) outcome = EncodeOutcome::failed("无法写入成品文件: " + platform::os_error_text(ec.value()));
      }
      if (outcome.kind != EncodeOutcome::Kind::Succeeded) fs::remove(plan->partial, ec);
      else written.insert(out_key);

      J.current_progress = 0;
      J.done_units.fetch_add(1);
      switch (outcome.kind) {
        case EncodeOutcome::Kind::Succeeded:
          emit_log(J, log_kind::kOk, "     完成");
          n.success += 1;
          break;
        case EncodeOutcome::Kind::Failed:
          emit_log(J, log_kind::kErr, "     失败: " + outcome.message);
          n.failed += 1;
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
           "处理完成: 成功 " + std::to_string(n.success) + ", 失败 " + std::to_string(n.failed));
  if (!cancelled) record_job(mode, inputs.size(), n.success);
  emit_done(*host, n.success, n.failed, cancelled, mode);
}

}  // namespace fissora
