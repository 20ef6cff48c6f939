// The shells' part of the program's command line: `fissora serve` and the
// window that opens when no command is given.
#pragma once

#include <CLI/CLI.hpp>

#include "cli/cli.h"

namespace fissora::shell {

void add_serve_command(CLI::App& app, cli::CliContext& ctx);   // fissora serve [--port N] [--open]
void add_window_default(cli::CliContext& ctx);                 // fissora (no arguments): the window

}  // namespace fissora::shell
