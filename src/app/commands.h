// The command table and its dispatcher. Every shell (window, serve, the
// `invoke` subcommand) dispatches through the same table.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "app/host.h"
#include "job/state/app_state.h"
#include "text/result.h"

namespace fissora {

using Json = nlohmann::ordered_json;
using CommandResult = Result<Json>;

enum class CommandThread { Main, Async, Blocking };
enum class ArgType { String, Object };

struct ArgSpec {
  std::string key;
  ArgType type;
};

struct CommandContext {
  std::shared_ptr<AppState> state;
  std::shared_ptr<Host> host;
};

struct Command {
  std::string name;
  std::vector<ArgSpec> args;
  CommandThread thread;
  // Receives the arguments already checked against `args`.
  std::function<CommandResult(const CommandContext&, const Json& args)> handler;
};

using CommandTable = std::vector<Command>;

// The program's table, built once.
const CommandTable& command_table();

// Rows contributed by each subsystem (one file each).
void add_job_commands(CommandTable& t);      // start_job, cancel_job, job_snapshot, is_running, scan_preview, verify_outputs
void add_env_commands(CommandTable& t);      // detect_encoder, get_env_info
void add_account_commands(CommandTable& t);  // component_info, get_account_info, reset_stats
void add_shell_commands(CommandTable& t);    // open_external
void add_component_commands(CommandTable& t);  // component_info
void add_job_log_commands(CommandTable& t);  // job_log
void add_preset_commands(CommandTable& t);   // list_user_presets, save_user_preset, rename_user_preset, delete_user_preset

// Runs async and blocking commands somewhere off the calling thread.
using TaskRunner = std::function<void(std::function<void()>)>;
// The default runner: a detached thread per task; throws when none can start.
void run_detached(std::function<void()> task);

class Dispatcher {
 public:
  Dispatcher(CommandContext ctx, const CommandTable& table = command_table(),
             TaskRunner runner = run_detached);

  // Answers exactly once through `reply`: at once for main-thread commands
  // and for every error found before the command runs (unknown name, bad
  // arguments), later from the task runner for async commands.
  // `args_json` is the argument object as JSON text ("" means {}).
  void dispatch(std::string_view name, std::string_view args_json,
                std::function<void(CommandResult)> reply) const;

  // The same with the arguments already parsed.
  void dispatch(std::string_view name, const Json& args, std::function<void(CommandResult)> reply) const;

  // Synchronous form for the terminal: waits for async commands.
  CommandResult call(std::string_view name, std::string_view args_json) const;

  const CommandContext& context() const { return ctx_; }

 private:
  CommandContext ctx_;
  const CommandTable& table_;
  TaskRunner runner_;
};

}  // namespace fissora
