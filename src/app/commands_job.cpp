// Job control rows of the command table.
#include "app/commands.h"
#include "job/input/probe.h"
#include "job/preview/frame_preview.h"
#include "job/preview/job_preview.h"
#include "job/preview/verify_folders.h"
#include "job/runner.h"
#include "locate/tool_locator.h"
#include "options/job_config.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "verify/report.h"

namespace fissora {

void add_job_commands(CommandTable& t) {
  t.push_back({"start_job", {{"config", ArgType::Object}}, CommandThread::Main,
               [](const CommandContext& ctx, const Json& args) -> CommandResult {
                 std::vector<std::string> warnings;
                 auto config = read_job_config(args.at("config"), warnings);
                 if (!config) return make_error("command start_job: invalid argument `config`: " + config.error());
                 // Optional: outputs that are there and complete are left as they are.
                 JobRunOptions options;
                 if (const auto skip = args.find("skip_existing"); skip != args.end()) {
                   if (!skip->is_boolean())
                     return make_error("command start_job: invalid argument `skip_existing`: expected true or false");
                   options.skip_existing = skip->get<bool>();
                 }
                 // The job's events pass through the journal, which every page reads on load.
                 auto sink = std::make_shared<JournalSink>(ctx.state->journal, ctx.host);
                 auto st = start_job(ctx.state, sink, std::move(config).value(), std::move(warnings),
                                     [&ctx](const JobConfig& c) {
                                       ctx.state->journal->begin(*ctx.host, c, platform::monotonic_ms(),
                                                                 platform::system_time_ns() / 1000000);
                                     },
                                     options);
                 if (!st) return make_error(st.error());
                 return Json(nullptr);
               }});
  t.push_back({"cancel_job", {}, CommandThread::Main, [](const CommandContext& ctx, const Json&) -> CommandResult {
                 bool asked = false;
                 {
                   std::lock_guard lk(ctx.state->cancel_mu);
                   if (ctx.state->cancel_slot) asked = !ctx.state->cancel_slot->exchange(true);
                 }
                 // Every page hears that the job is being cancelled, whichever asked.
                 if (asked)
                   JournalSink(ctx.state->journal, ctx.host)
                       .emit("job:log", Json{{"kind", "warn"}, {"text", "正在取消…（等待当前片段结束）"}});
                 return Json(nullptr);
               }});
  // What a page asks first when it loads or reconnects: the running job (or
  // the last one), its files, counters and log lines, and the last sequence
  // number they include.
  t.push_back({"job_snapshot", {}, CommandThread::Main, [](const CommandContext& ctx, const Json&) -> CommandResult {
                 return ctx.state->journal->snapshot(platform::monotonic_ms());
               }});
  t.push_back({"is_running", {}, CommandThread::Main, [](const CommandContext& ctx, const Json&) -> CommandResult {
                 std::lock_guard lk(ctx.state->running_mu);
                 return Json(ctx.state->running);
               }});
  t.push_back({"scan_preview", {{"srcDir", ArgType::String}}, CommandThread::Blocking,
               [](const CommandContext&, const Json& args) -> CommandResult {
                 const auto files = scan_videos(platform::text_path(args.at("srcDir").get<std::string>()));
                 return Json(static_cast<uint64_t>(files.size()));
               }});
  // The page asks before a start which inputs the job would take and which
  // existing outputs it would replace.
  t.push_back({"job_preview", {{"config", ArgType::Object}}, CommandThread::Blocking,
               [](const CommandContext&, const Json& args) -> CommandResult {
                 auto config = read_job_config(args.at("config"));
                 if (!config) return make_error("command job_preview: invalid argument `config`: " + config.error());
                 return Json(job_preview_json(preview_job(config.value())));
               }});
  // One frame of the first source with the current settings, before a batch.
  t.push_back({"preview_frame", {{"config", ArgType::Object}}, CommandThread::Blocking,
               [](const CommandContext&, const Json& args) -> CommandResult {
                 auto config = read_job_config(args.at("config"));
                 if (!config) return make_error("command preview_frame: invalid argument `config`: " + config.error());
                 auto frame = preview_frame(config.value());
                 if (!frame) return make_error(frame.error());
                 return Json(frame_preview_json(frame.value()));
                 }});
  // The outputs of a job against their sources and each other; the answer is
  // the report of `fissora verify --json`.
  t.push_back({"verify_outputs", {{"srcDir", ArgType::String}, {"dstDir", ArgType::String}}, CommandThread::Blocking,
               [](const CommandContext&, const Json& args) -> CommandResult {
                 auto tools = locate_tools();
                 if (!tools) return make_error("未找到 ffmpeg / ffprobe：" + tools.error());
                 auto report = verify_folders(*tools, platform::text_path(args.at("srcDir").get<std::string>()),
                                              platform::text_path(args.at("dstDir").get<std::string>()));
                 if (!report) return make_error(report.error());
                 return report_json(*report);
               }});
}

}  // namespace fissora
