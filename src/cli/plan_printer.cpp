#include "cli/plan_printer.h"

#include "env/encoder_probe.h"
#include "filter/encode_args.h"
#include "job/copy/copy_walk.h"
#include "job/plan/plan_lines.h"
#include "locate/tool_locator.h"
#include "locate/watermark.h"
#include "platform/paths.h"
#include "text/terminal_text.h"

namespace fissora::cli {

namespace {

// Writes each copy the walk visits as its plan line.
class PlanWriter : public CopyVisitor {
 public:
  PlanWriter(const JobConfig& config, const ToolPaths& tools, std::string encoder, std::ostream& out)
      : config_(config), tools_(tools), encoder_(std::move(encoder)), wm_folder_(watermark_folder()), out_(out) {}

  Result<ProbeInfo> probe(size_t, const fs::path& input) override { return probe_media(tools_.ffprobe, input); }
  void probe_failed(size_t, const fs::path& input, const std::string& error) override {
    out_ << plan_line_text(plan_error_line(input, error)) << "\n";
    status = 1;
  }
  void copy(const InputPlan& in, uint64_t ci, Rng& rng) override {
    // The plan's picker never fails: a watermark that would need a download is marked as such.
    auto plan = plan_copy(config_, encoder_, in, ci, rng, plan_watermark_picker(wm_folder_, rng));
    out_ << plan_line_text(plan_line(in.input, *plan)) << "\n";
  }

  int status = 0;

 private:
  const JobConfig& config_;
  const ToolPaths& tools_;
  const std::string encoder_;
  const fs::path wm_folder_;
  std::ostream& out_;
};

}  // namespace

int print_plan(const JobConfig& config, std::ostream& out, std::ostream& err) {
  const fs::path src = platform::text_path(config.srcDir);
  if (!platform::is_dir(src)) {
    err << "素材目录不存在: " << text::terminal_safe(platform::path_text(src)) << "\n";
    return 1;
  }
  const auto inputs = scan_videos(src);
  auto tools = locate_tools();
  if (!tools) {
    err << "未找到 ffmpeg / ffprobe：" << text::terminal_safe(tools.error()) << "\n";
    return 2;
  }
  const std::string encoder = choose_encoder(config.quality.encoder, probe_best_encoder(tools->ffmpeg));
  const auto* fission = as_fission(config);
  const uint64_t seed = fission ? job_seed(fission->options.seed) : 0;
  // The seed in force, beside the plan's lines: with it in the configuration
  // (or --seed), the same plan again.
  if (fission) err << "随机种子: " << seed << "\n";
  PlanWriter writer(config, *tools, encoder, out);
  walk_copies(config, inputs, seed, writer);
  out.flush();
  return writer.status;
}

}  // namespace fissora::cli
