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

int main(int argc, char** argv);

void add_invoke_command(CLI::App& app, CliContext& ctx);      // fissora invoke NAME [ARGS_JSON]
void add_plan_command(CLI::App& app, CliContext& ctx);        // fissora plan CONFIG.json
void add_run_command(CLI::App& app, CliContext& ctx);         // fissora run SRC DST ...
void add_exec_command(CLI::App& app, CliContext& ctx);        // fissora exec [PLAN] (the copies of a plan)
void add_serve_command(CLI::App& app, CliContext& ctx);       // fissora serve [--port N] [--open]
void add_window_default(CliContext& ctx);                     // fissora (no arguments): the window
void add_components_command(CLI::App& app, CliContext& ctx);  // fissora components install|status
void add_presets_command(CLI::App& app, CliContext& ctx);     // fissora presets
void add_verify_command(CLI::App& app, CliContext& ctx);      // fissora verify SRC DST [--json]

}  // namespace fissora::cli
