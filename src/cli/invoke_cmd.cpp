// fissora invoke NAME [ARGS_JSON]: one command through the dispatcher, the
// path the window and the serve mode take. start_job keeps printing the job's
// events as JSON lines until job:done; Ctrl-C sends cancel_job.
#include <atomic>
#include <iostream>
#include <mutex>
#include <optional>

#include "app/commands.h"
#include "cli/cli.h"
#include "cli/interrupts.h"
#include "cli/job_handle.h"
#include "job/runner.h"
#include "text/json_text.h"

namespace fissora::cli {

namespace {

// Prints events as JSON lines. Events that arrive before the command's own
// answer is printed (a job's worker starts before start_job answers) wait,
// so the answer is always the first line.
class PrintingHost : public Host {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    if (event == "job:done" && payload.contains("reason") && payload["reason"].is_string() &&
        payload["reason"].get_ref<const std::string&>().rfind(kJobFault, 0) == 0)
      faulted_ = true;
    nlohmann::ordered_json line;
    line["event"] = std::string(event);
    line["payload"] = payload;
    std::lock_guard lk(mu_);
    if (answered_) print(line);
    else held_.push_back(std::move(line));
  }
  // The job it started ended in an internal fault.
  bool faulted() const { return faulted_; }
  // Prints the answer, then whatever was held back.
  void answer(const nlohmann::ordered_json& result) {
    std::lock_guard lk(mu_);
    print(result);
    for (const auto& l : held_) print(l);
    held_.clear();
    answered_ = true;
  }

 private:
  static void print(const nlohmann::ordered_json& j) {
    std::cout << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
  }
  std::mutex mu_;
  bool answered_ = false;
  std::atomic<bool> faulted_{false};
  std::vector<nlohmann::ordered_json> held_;
};

int run_invoke(const std::string& name, const std::string& args_json) {
  if (!args_json.empty()) {
    auto parsed = parse_json_text(args_json);
    if (!parsed || !parsed->is_object()) {
      std::cerr << "fissora invoke: ARGS_JSON must be a JSON object"
                << (parsed ? std::string() : ": " + parsed.error()) << "\n";
      return 2;
    }
  }
  auto host = std::make_shared<PrintingHost>();
  auto state = std::make_shared<AppState>();
  Dispatcher dispatcher({state, host});
  std::optional<JobHandle> job;
  if (name == "start_job") job.emplace(dispatcher);
  auto result = dispatcher.call(name, args_json);
  if (!result) {
    std::cerr << result.error() << "\n";
    return 1;
  }
  host->answer(*result);
  // The worker sends job:done before it ends: every event is printed by then.
  if (job) job->wait();
  return host->faulted() ? 1 : 0;
}

}  // namespace

void add_invoke_command(CLI::App& app, CliContext& ctx) {
  auto* sub = app.add_subcommand("invoke", "通过命令表执行一条命令并输出其 JSON 结果");
  auto name = std::make_shared<std::string>();
  auto args = std::make_shared<std::string>();
  sub->add_option("name", *name, "命令名，例如 is_running、scan_preview、start_job")->required();
  sub->add_option("args", *args, "参数对象（JSON 文本）");
  sub->callback([&ctx, name, args] { ctx.exit_code = run_invoke(*name, *args); });
}

}  // namespace fissora::cli
