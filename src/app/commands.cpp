// The dispatcher: exact-name lookup, argument checks, one answer per call.
#include "app/commands.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "platform/thread.h"
#include "text/json_text.h"

namespace fissora {

// The table is built once, on the first call, and every caller shares it. Rows keep the order of
// these calls. Dispatch keeps the last row whose name matches, so when two subsystems add the same
// name, the row added later answers.
const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable t;
    add_job_commands(t);
    add_env_commands(t);
    add_account_commands(t);
    add_component_commands(t);
    add_job_log_commands(t);
    add_preset_commands(t);
    add_shell_commands(t);
    return t;
  }();
  return table;
}

// A failed thread start becomes an exception, so that dispatch can answer through its kept copy of
// the reply.
void run_detached(std::function<void()> task) {
  auto started = platform::start_detached_thread(std::move(task));
  if (!started) throw std::runtime_error("无法启动线程: " + started.error());
}

namespace {

// A handler that throws must still answer, and must not unwind into the
// shell or end a runner's thread.
CommandResult run_handler(const Command& cmd, const CommandContext& ctx, const Json& args) {
  // Both catches turn the throw into an error answer. The second catch also covers throws that are
  // not std::exception, naming the command instead of giving a message.
  try {
    return cmd.handler(ctx, args);
  } catch (const std::exception& e) {
    return make_error(e.what());
  } catch (...) {
    return make_error("command " + cmd.name + " failed");
  }
}

}  // namespace

Dispatcher::Dispatcher(CommandContext ctx, const CommandTable& table, TaskRunner runner)
    : ctx_(std::move(ctx)), table_(table), runner_(std::move(runner)) {}

void Dispatcher::dispatch(std::string_view name, std::string_view args_json,
                          std::function<void(CommandResult)> reply) const {
  // Empty text stands for {}. Text that parses to a non-object such as "[1]" gets through here and
  // is refused by the object check in the other overload.
  Json args = Json::object();
  if (!args_json.empty()) {
    auto parsed = parse_json_text(args_json);
    if (!parsed) {
      reply(make_error("command " + std::string(name) + ": invalid arguments: " + parsed.error()));
      return;
    }
    args = std::move(parsed).value();
  }
  dispatch(name, args, std::move(reply));
}

void Dispatcher::dispatch(std::string_view name, const Json& args,
                          std::function<void(CommandResult)> reply) const {
  const Command* cmd = nullptr;
  // The scan does not stop at the first match: the last row with this name is kept.
  for (const auto& c : table_)
    if (c.name == name) cmd = &c;
  if (!cmd) {
    reply(make_error("unknown command `" + std::string(name) + "`"));
    return;
  }
  if (!args.is_object()) {
    reply(make_error("command " + cmd->name + ": arguments must be a JSON object"));
    return;
  }
  // Only the keys listed in `args` are required and type-checked; other keys pass unchecked. For
  // example, {"srcDir": 5} to scan_preview is refused with "expected a string".
  for (const auto& arg : cmd->args) {
    const auto it = args.find(arg.key);
    if (it == args.end()) {
      reply(make_error("command " + cmd->name + " missing required key " + arg.key));
      return;
    }
    const bool ok = arg.type == ArgType::String ? it->is_string() : it->is_object();
    if (!ok) {
      reply(make_error("command " + cmd->name + ": invalid argument `" + arg.key + "`: expected " +
                       (arg.type == ArgType::String ? "a string" : "an object")));
      return;
    }
  }
  // Main commands run inline on the calling thread, so their reply has happened by the time
  // dispatch returns.
  if (cmd->thread == CommandThread::Main) {
    reply(run_handler(*cmd, ctx_, args));
    return;
  }
  // The task gets its own copy of the context, whose shared pointers keep the state and host alive
  // while it runs. The task also holds a pointer into the table, so the table must outlive it.
  auto ctx = ctx_;
  // Kept to answer when the runner cannot even start the task.
  const auto unstarted = reply;
  try {
    runner_([cmd, ctx, args, reply = std::move(reply)] { reply(run_handler(*cmd, ctx, args)); });
  } catch (const std::exception& e) {
    unstarted(make_error("command " + cmd->name + " failed: " + e.what()));
  }
}

CommandResult Dispatcher::call(std::string_view name, std::string_view args_json) const {
  // Shared with the answering thread, which may still be leaving the reply
  // when this one has woken and returned.
  struct Answer {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<CommandResult> result;
  };
  // Shared ownership lets the replying lambda, possibly on another thread, keep the answer alive
  // after this frame returns.
  const auto answer = std::make_shared<Answer>();
  dispatch(name, args_json, [answer](CommandResult r) {
    std::lock_guard lk(answer->mu);
    answer->result.emplace(std::move(r));
    answer->cv.notify_one();
  });
  std::unique_lock lk(answer->mu);
  // The predicate covers a reply that came before the wait began: for a Main command the result is
  // already set, so the wait returns at once. It also covers spurious wakeups.
  answer->cv.wait(lk, [&] { return answer->result.has_value(); });
  return std::move(*answer->result);
}

}  // namespace fissora
