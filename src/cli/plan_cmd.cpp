// fissora plan CONFIG.json: everything a job decides before its first encode,
// one JSON line per copy, without encoding or downloading anything.
#include <iostream>

#include "cli/cli.h"
#include "cli/job_input.h"
#include "cli/plan_printer.h"

namespace fissora::cli {

void add_plan_command(CLI::App& app, CliContext& ctx) {
  auto* sub = app.add_subcommand("plan", "预览任务计划：每份输出一行 JSON，不编码、不下载（JobConfig 文件，- 表示标准输入）");
  auto path = std::make_shared<std::string>();
  sub->add_option("config", *path, "JobConfig 文件，或 - 表示标准输入")->required();
  auto flags = std::make_shared<JobFlags>();
  add_job_flags(*sub, *flags, false);
  sub->callback([&ctx, path, flags] {
    std::vector<std::string> warnings;
    auto config = read_config_file(*path, warnings);
    if (config) {
      if (auto st = apply_job_flags(config.value(), *flags, warnings); !st) config = make_error(st.error());
    }
    if (!config) {
      std::cerr << config.error() << "\n";
      ctx.exit_code = 2;
      return;
    }
    warn_about_config(*config, warnings, std::cerr);
    ctx.exit_code = print_plan(*config, std::cout, std::cerr);
  });
}

}  // namespace fissora::cli
