#include "job/copy_run.h"

#include "filter/encode_args.h"
#include "job/probe.h"
#include "job/work_file.h"
#include "platform/paths.h"

namespace fissora {

namespace {

// A successful exit that produced no picture is a failure: ffmpeg says 0 for
// a trim window past the end of a very short clip, for example.
bool produced_video(const EncodeOutcome& o, const ToolPaths& tools, const fs::path& file) {
  if (o.last_frame > 0) return true;
  if (o.last_frame == 0) return false;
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
  return ext.size() > 1 ? ext.substr(1) : std::string("mp4");
}

}  // namespace

EncodeOutcome run_planned_copy(const CopyPlan& plan, const ToolPaths& tools, OutputGuard& guard,
                               const std::shared_ptr<JobState>& job) {
  DownloadedImage image{plan};
  if (auto why = guard.refusal(CopyTarget{plan.output_name, plan.output, plan.key})) return EncodeOutcome::failed(*why);
  if (plan.args.empty()) return EncodeOutcome::failed("编码参数为空");
  const fs::path folder = plan.output.parent_path();
  if (auto st = guard.prepare_folder(folder); !st) return EncodeOutcome::failed("创建目录失败: " + st.error());

  auto created = WorkFile::create(folder, extension_of(plan.output));
  if (!created) return EncodeOutcome::failed("无法创建工作文件: " + created.error());
  WorkFile work = std::move(created).value();
  std::vector<std::string> args = plan.args;
  args.back() = tool_file_arg(work.path());

  EncodeOutcome outcome = run_ffmpeg(tools.ffmpeg, args, plan.expected_us, job);
  if (outcome.kind == EncodeOutcome::Kind::Succeeded && !produced_video(outcome, tools, work.path()))
    outcome = EncodeOutcome::failed("未生成任何视频帧（输出为空）");
  if (outcome.kind != EncodeOutcome::Kind::Succeeded) {
    work.discard();
    return outcome;
  }
  if (auto st = work.commit(plan.output); !st) {
    work.discard();
    return EncodeOutcome::failed("无法写入成品文件: " + st.error());
  }
  guard.written(plan.key);
  return outcome;
}

}  // namespace fissora
