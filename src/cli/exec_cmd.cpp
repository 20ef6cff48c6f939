// fissora exec [PLAN]: runs exactly the copies of a plan (the lines of
// `fissora plan`, from a file or standard input), so that any scheduler can
// hand slices of one plan to many workers. Every line's outcome is reported
// (the terminal view or JSON event lines, and --report FILE), and a second run
// with --skip-existing takes only the failed or missing ones.
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <unistd.h>

#include "cli/cli.h"
#include "cli/interrupts.h"
#include "cli/terminal_view.h"
#include "job/plan/plan_exec.h"
#include "platform/error.h"
#include "platform/paths.h"

namespace fissora::cli {

namespace {

using Json = nlohmann::ordered_json;

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

struct ExecArgs {
  std::string plan = "-";
  std::vector<std::string> map_prefix;
  std::string slice;
  std::string report;
  bool skip_existing = false;
  bool json = false;
};

// Shows the events (terminal view or JSON lines) and writes each line's
// outcome, with the plan line itself, to the report file as it happens, so a
// worker that is killed still leaves the outcomes it reached.
class ExecHost : public Host {
 public:
  ExecHost(std::shared_ptr<Host> view, bool json, std::ofstream* report, std::map<uint64_t, Json> sources)
      : view_(std::move(view)), json_(json), report_(report), sources_(std::move(sources)) {}

  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lk(mu_);
    if (json_) {
      Json line;
      line["event"] = std::string(event);
      line["payload"] = payload;
      std::cout << dump(line) << std::endl;
    } else {
      view_->emit(event, payload);
    }
    if (event == "job:copy" && report_) {
      Json row = payload;
      const auto it = sources_.find(payload.value("line", 0ULL));
      row["plan"] = it != sources_.end() ? it->second : Json(nullptr);
      *report_ << dump(row) << std::endl;
    }
  }

 private:
  std::mutex mu_;
  std::shared_ptr<Host> view_;
  bool json_;
  std::ofstream* report_;
  std::map<uint64_t, Json> sources_;
};

Result<std::string> read_plan_text(const std::string& path) {
  std::string text;
  if (path == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return text;
  }
  std::ifstream in(platform::text_path(path), std::ios::binary);
  if (!in) return make_error("无法读取计划文件 " + path + ": " + platform::last_os_error_text());
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return text;
}

int run_exec(const ExecArgs& a) {
  std::vector<PrefixMap> rules;
  for (const auto& rule_text : a.map_prefix) {
    auto rule = parse_prefix_map(rule_text);
    if (!rule) {
      std::cerr << rule.error() << "\n";
      return 2;
    }
    rules.push_back(std::move(rule).value());
  }
  PlanSlice slice;
  if (!a.slice.empty()) {
    auto s = parse_slice(a.slice);
    if (!s) {
      std::cerr << s.error() << "\n";
      return 2;
    }
    slice = *s;
  }
  auto text = read_plan_text(a.plan);
  if (!text) {
    std::cerr << text.error() << "\n";
    return 2;
  }
  auto parsed = parse_plan(*text);
  if (!parsed) {
    std::cerr << parsed.error() << "\n";
    return 2;
  }
  std::vector<PlannedCopy> plan = std::move(parsed).value();
  // Every input of the whole plan is protected, not only those of this share.
  std::vector<fs::path> sources;
  for (auto& c : plan) {
    map_copy_paths(c, rules);
    if (!c.input.empty()) sources.push_back(platform::text_path(c.input));
  }
  auto copies = take_slice(std::move(plan), slice);

  std::ofstream report;
  if (!a.report.empty()) {
    report.open(platform::text_path(a.report), std::ios::binary | std::ios::trunc);
    if (!report) {
      std::cerr << "无法写入结果文件 " << a.report << ": " << platform::last_os_error_text() << "\n";
      return 2;
    }
  }
  std::map<uint64_t, Json> by_line;
  for (const auto& c : copies) by_line.emplace(c.line, c.source);

  auto cancel = std::make_shared<std::atomic<bool>>(false);
  on_interrupt([cancel](int count) {
    // A second Ctrl-C does not wait: the encoder dies with the program.
    if (count > 1) std::_Exit(130);
    cancel->store(true);
  });
  auto view = std::make_shared<TerminalView>(stdout, ::isatty(STDOUT_FILENO) == 1);
  auto host = std::make_shared<ExecHost>(view, a.json, report.is_open() ? &report : nullptr, std::move(by_line));
  ExecOptions options;
  options.skip_existing = a.skip_existing;
  const ExecSummary sum = run_plan(host, copies, sources, options, cancel);
  if (sum.tools_missing) return 2;
  if (sum.cancelled) return 130;
  return sum.failed > 0 ? 1 : 0;
}

}  // namespace

void add_exec_command(CLI::App& app, CliContext& ctx) {
  auto* sub = app.add_subcommand(
      "exec", "执行任务计划中的各份（fissora plan 的输出；文件或 - 表示标准输入），可分片交给多个进程或多台机器");
  auto a = std::make_shared<ExecArgs>();
  sub->add_option("plan", a->plan, "计划文件（每行一份），- 或省略表示标准输入");
  sub->add_flag("--skip-existing", a->skip_existing, "成品已存在且完整（ffprobe 可读出画面）时跳过该份");
  // One rule per --map-prefix: otherwise the rule list swallows the plan file
  // that follows it (`exec --map-prefix A=B plan.jsonl`).
  sub->add_option("--map-prefix", a->map_prefix, "OLD=NEW：把计划中以 OLD 开头的路径改为以 NEW 开头（可多次给出）")
      ->allow_extra_args(false);
  sub->add_option("--slice", a->slice, "I/N：只执行计划中第 I, I+N, I+2N … 份（从 0 数起，0 ≤ I < N）");
  sub->add_option("--report", a->report, "把每一行的结果（含原计划行）写成 JSON 行到此文件");
  sub->add_flag("--json", a->json, "以 JSON 行输出事件（job:log、job:progress、job:copy、job:done），代替终端界面");
  sub->callback([&ctx, a] { ctx.exit_code = run_exec(*a); });
}

}  // namespace fissora::cli
