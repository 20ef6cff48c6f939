/*
 * Takes one planned copy through its checks and its encode. check_copy refuses a target the guard
 * rejects, skips an existing complete output when asked, and creates the output folder.
 * run_planned_copy then has ffmpeg write a work file beside the output and renames it onto the
 * output only after ffmpeg succeeded and produced video. Only then does it record the output's key
 * with the guard.
 */
#include "job/copy/copy_run.h"

#include "filter/encode_args.h"
#include "job/copy/ffmpeg_runner.h"
#include "job/copy/work_file.h"
#include "job/input/probe.h"
#include "platform/paths.h"

namespace fissora {

namespace {

// A successful exit that produced no picture is a failure: ffmpeg says 0 for
// a trim window past the end of a very short clip, for example.
bool produced_video(const EncodeOutcome& o, const ToolPaths& tools, const fs::path& file) {
  if (o.last_frame > 0) return true;
  if (o.last_frame == 0) return false;
  // A count of 0 means ffmpeg reported no frames; -1 is the start value when no frame= line
  // arrived, so the written file itself is probed instead.
  return probe_media(tools.ffprobe, file).ok();
}

// Deletes the copy's downloaded watermark however the copy ends. A picked
// local image is never deleted.
struct DownloadedImage {
  const CopyPlan& plan;
  ~DownloadedImage() {
    if (plan.variant && plan.variant->wm_temporary && plan.variant->wm_image) {
      std::error_code ec;
      fs::remove(*plan.variant->wm_image, ec);
    }
  }
};

std::string extension_of(const fs::path& p) {
  const std::string ext = platform::path_arg(p.extension());
  // For example, ".mkv" gives "mkv", while no extension or a lone "." falls back to "mp4".
  return ext.size() > 1 ? ext.substr(1) : std::string("mp4");
}

}  // namespace

bool complete_output(const ToolPaths& tools, const fs::path& output) {
  if (!platform::is_file(output)) return false;
  auto probe = probe_media(tools.ffprobe, output);
  return probe.ok() && probe->duration_us > 0;
}

std::optional<CopyOutcome> check_copy(OutputGuard& guard, const CopyTarget& target, const ToolPaths& tools,
                                      bool skip_existing) {
  if (auto why = guard.refusal(target)) return CopyOutcome::refused(*why);
  if (skip_existing && complete_output(tools, target.output))
    return CopyOutcome::skipped(platform::path_text(target.output));
  if (auto st = guard.prepare_folder(target.output.parent_path()); !st)
    return CopyOutcome::refused("创建目录失败: " + st.error());
  return std::nullopt;
}

CopyOutcome run_planned_copy(const CopyPlan& plan, const ToolPaths& tools, OutputGuard& guard,
                             const std::shared_ptr<JobState>& job) {
  // Declared first, so its destructor removes a downloaded watermark on every return below, even
  // the empty-arguments one.
  DownloadedImage image{plan};
  if (plan.args.empty()) return CopyOutcome::failed("编码参数为空");
  auto created = WorkFile::create(plan.output.parent_path(), extension_of(plan.output));
  if (!created) return CopyOutcome::failed("无法创建工作文件: " + created.error());
  WorkFile work = std::move(created).value();
  std::vector<std::string> args = plan.args;
  // The last argument is the output; swapping in the work file means ffmpeg never writes under the
  // output's name.
  args.back() = tool_file_arg(work.path());

  const EncodeOutcome encoded = run_ffmpeg(tools.ffmpeg, args, plan.expected_us, job);
  if (encoded.kind == EncodeOutcome::Kind::Cancelled) return CopyOutcome::cancelled();
  if (encoded.kind == EncodeOutcome::Kind::Failed) return CopyOutcome::failed(encoded.message);
  if (!produced_video(encoded, tools, work.path())) return CopyOutcome::failed("未生成任何视频帧（输出为空）");
  if (auto st = work.commit(plan.output); !st) return CopyOutcome::failed("无法写入成品文件: " + st.error());
  // Recorded only after a successful commit, so the guard can refuse a later copy aimed at this
  // same file.
  guard.written(plan.key);
  return CopyOutcome::written();
}

}  // namespace fissora
