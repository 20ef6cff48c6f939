// fissora verify SRC DST: are the outputs of a job distinct from their
// sources and from each other? Exit 1 when any output is taken for the same
// video as its source or a sibling, or its sound for the same recording, 2
// when the check cannot run.
#include <iostream>
#include <optional>

#include "cli/cli.h"
#include "cli/job_input.h"
#include "job/preview/verify_folders.h"
#include "locate/tool_locator.h"
#include "platform/paths.h"
#include "verify/report.h"

namespace fissora::cli {

namespace {

struct VerifyOptions {
  std::string src, dst, config;
  bool json = false;
};

int run_verify(const VerifyOptions& o) {
  auto tools = locate_tools();
  if (!tools) {
    std::cerr << "未找到 ffmpeg / ffprobe：" << tools.error() << "\n";
    return 2;
  }
  std::optional<JobConfig> job;
  if (!o.config.empty()) {
    std::vector<std::string> warnings;
    auto c = read_config_file(o.config, warnings);
    if (!c) {
      std::cerr << c.error() << "\n";
      return 2;
    }
    for (const auto& w : warnings) std::cerr << "警告: " << w << "\n";
    if (!as_fission(*c) || as_fission(*c)->options.seed == 0)
      std::cerr << "提示: 配置中没有 seed（或不是裂变任务），画质按素材原构图比对\n";
    job = std::move(c).value();
  }
  auto report = verify_folders(
      *tools, platform::text_path(o.src), platform::text_path(o.dst),
      [&](size_t done, size_t total, const std::string& name) {
        if (o.json || done >= total) return;
        std::cerr << "[" << done + 1 << "/" << total << "] " << name << "\n";
      },
      job ? &*job : nullptr);
  if (!report) {
    std::cerr << report.error() << "\n";
    return 2;
  }
  if (o.json) {
    std::cout << report_json(*report).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  } else {
    std::cout << report_table(*report);
  }
  std::cout.flush();
  return any_match(summarize(*report)) ? 1 : 0;
}

}  // namespace

void add_verify_command(CLI::App& app, CliContext& ctx) {
  auto* sub = app.add_subcommand("verify", "检查成品是否仍与素材或同批副本判为同一视频（MPEG-7 视频签名）或同源音频（声音指纹），并给出画质 SSIM");
  auto o = std::make_shared<VerifyOptions>();
  sub->add_option("src", o->src, "素材目录")->required();
  sub->add_option("dst", o->dst, "成品目录")->required();
  sub->add_flag("--json", o->json, "输出一行 JSON");
  sub->add_option("--config", o->config,
                  "生成这些成品的 JobConfig（含任务日志给出的 seed）：画质按每份自己的构图与时间轴比对");
  sub->callback([&ctx, o] { ctx.exit_code = run_verify(*o); });
}

}  // namespace fissora::cli
