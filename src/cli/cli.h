// The command-line shell. Each subcommand lives in its own file and adds
// itself to the CLI11 app; its callback stores the process exit status.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>

namespace fissora::cli {

struct CliContext {
  int exit_code = 0;
  // Runs when no subcommand was given (the window shell sets it).
  std::function<int()> no_subcommand;
};

// The front ends above this folder add their own subcommands (and the
// no-argument default) through this hook, so the terminal commands never
// reach up into them.
using AddFrontEnds = std::function<void(CLI::App& app, CliContext& ctx)>;

// The program: the terminal commands plus whatever `add_front_ends` adds,
// registered after `exec` so that the help lists them in their usual place.
int main(int argc, char** argv, const AddFrontEnds& add_front_ends = {});

void add_invoke_command(CLI::App& app, CliContext& ctx);      // fissora invoke NAME [ARGS_JSON]
void add_plan_command(CLI::App& app, CliContext& ctx);        // fissora plan CONFIG.json
void add_run_command(CLI::App& app, CliContext& ctx);         // fissora run SRC DST ...
void add_exec_command(CLI::App& app, CliContext& ctx);        // fissora exec [PLAN] (the copies of a plan)
void add_components_command(CLI::App& app, CliContext& ctx);  // fissora components install|status
void add_presets_command(CLI::App& app, CliContext& ctx);     // fissora presets
void add_verify_command(CLI::App& app, CliContext& ctx);      // fissora verify SRC DST [--json]

}  // namespace fissora::cli
