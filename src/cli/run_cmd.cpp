// fissora run: the main job for a person at a terminal.
#include <iostream>

#include "app/commands.h"
#include "cli/cli.h"
#include "cli/job_handle.h"
#include "cli/job_input.h"
#include "cli/plan_printer.h"
#include "cli/terminal_view.h"
#include "locate/tool_locator.h"
#include "options/presets.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "text/terminal_text.h"

namespace fissora::cli {

namespace {

// CLI11 fills this during parsing; an empty string means the option was not given, and the preset
// starts at the default preset.
struct RunOptions {
  std::string src, dst, config, preset = std::string(kDefaultPreset), convert, mode;
  bool dry_run = false;
  bool skip_existing = false;
  JobFlags flags;
};

// A folder from the command line as the job configuration carries it: the
// configuration travels as JSON, and a name that is not UTF-8 must arrive
// with its own bytes (and must not stop the JSON writer).
std::string folder_text(const std::string& arg) { return platform::path_ref(platform::text_path(arg)); }

int run_job_command(const RunOptions& o) {
  // A placeholder error that each branch below replaces.
  Result<JobConfig> config = make_error("");
  std::vector<std::string> warnings;
  // With --config, SRC and DST are optional and override the file's folders only when they are
  // given.
  if (!o.config.empty()) {
    config = read_config_file(o.config, warnings);
    if (config) {
      if (!o.src.empty()) config.value().srcDir = folder_text(o.src);
      if (!o.dst.empty()) config.value().dstDir = folder_text(o.dst);
    }
  } else {
    // Without a configuration file, both folders are required, and a missing one gives status 2.
    if (o.src.empty() || o.dst.empty()) {
      std::cerr << "fissora run: 需要素材目录和成品目录（fissora run SRC DST），或 --config job.json\n";
      return 2;
    }
    // Empty --convert and --mode stay nullopt, so make_quick_job can tell an absent option from a
    // given one.
    QuickJob q{folder_text(o.src), folder_text(o.dst), o.preset, std::nullopt, std::nullopt};
    if (!o.convert.empty()) q.convert = o.convert;
    if (!o.mode.empty()) q.mode = o.mode;
    config = make_quick_job(q);
  }
  // Flags are applied after either source, so --seed and the others also override the values in a
  // configuration file.
  if (config) {
    if (auto st = apply_job_flags(config.value(), o.flags, warnings); !st) config = make_error(st.error());
  }
  if (!config) {
    std::cerr << text::terminal_safe(config.error()) << "\n";
    return 2;
  }
  warn_about_config(*config, warnings, std::cerr);
  // A dry run stops here; print_plan looks for the tools itself and gives 2 when they are missing.
  if (o.dry_run) return print_plan(*config, std::cout, std::cerr);

  // Checking the tools first reports a missing ffmpeg with status 2 before any job starts.
  if (auto tools = locate_tools(); !tools) {
    std::cerr << "未找到 ffmpeg / ffprobe：" << text::terminal_safe(tools.error()) << "\n";
    return 2;
  }
  auto view = std::make_shared<TerminalView>(stdout, platform::stream_supports_colour(stdout));
  auto state = std::make_shared<AppState>();
  Dispatcher dispatcher({state, view});
  // This must come before start_job, because the handler thread has to start before the job's
  // worker does.
  JobHandle job(dispatcher);
  nlohmann::ordered_json args;
  args["config"] = to_json(*config);
  if (o.skip_existing) args["skip_existing"] = true;
  auto started = dispatcher.call("start_job", args.dump());
  if (!started) {
    std::cerr << text::terminal_safe(started.error()) << "\n";
    return 2;
  }
  // wait returns once the worker has ended, so the view has already received job:done when
  // wait_done reads its summary.
  job.wait();
  const auto done = view->wait_done();
  if (done.cancelled) {
    std::cout << "任务已取消（成功 " << done.success << " 份）" << std::endl;
    return 130;
  }
  // For example, 0 failed and 0 succeeded with an error logged gives 1, while 0 succeeded with no
  // error (nothing to do) gives 0.
  if (done.failed > 0) return 1;
  if (done.success == 0 && done.saw_error) return 1;
  return 0;
}

}  // namespace

void add_run_command(CLI::App& app, CliContext& ctx) {
  auto* sub = app.add_subcommand("run", "运行视频裂变或横竖屏转换任务，实时显示日志与进度");
  auto o = std::make_shared<RunOptions>();
  sub->add_option("src", o->src, "素材目录（含所有子目录中的视频）");
  sub->add_option("dst", o->dst, "成品目录（保持素材的目录结构）");
  // The help texts are built at registration from the preset, direction and mode words.
  sub->add_option("--preset", o->preset, "快速预设 " + preset_words() + "（默认 " + std::string(kDefaultPreset) + "）");
  sub->add_option("--convert", o->convert, direction_words() + "：改做横竖屏转换");
  sub->add_option("--mode", o->mode, "转换模式 " + mode_words() + "（默认 blur）");
  sub->add_option("--config", o->config, "完整的 JobConfig JSON 文件（- 表示标准输入）");
  sub->add_flag("--dry-run", o->dry_run, "只输出任务计划，不编码");
  sub->add_flag("--skip-existing", o->skip_existing,
                "成品已存在且完整（ffprobe 可读出画面）时跳过该份，用于补完中途取消或失败的任务");
  // run takes the copy count flag; plan passes false and takes the count from its configuration.
  add_job_flags(*sub, o->flags, true);
  sub->callback([&ctx, o] { ctx.exit_code = run_job_command(*o); });
}

}  // namespace fissora::cli
