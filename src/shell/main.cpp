// fissora: the program entry. The terminal commands register themselves in
// cli/; the shells add `serve` and the window that opens without a command.
#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "cli/cli.h"
#include "platform/console.h"
#include "shell/front_ends.h"

int main(int argc, char** argv) {
  fissora::platform::console_setup();
  std::vector<std::string> args = fissora::platform::utf8_arguments(argc, argv);
  std::vector<char*> ptrs;
  for (auto& a : args) ptrs.push_back(a.data());
  ptrs.push_back(nullptr);
  return fissora::cli::main(static_cast<int>(args.size()), ptrs.data(),
                            [](CLI::App& app, fissora::cli::CliContext& ctx) {
                              fissora::shell::add_serve_command(app, ctx);
                              fissora::shell::add_window_default(ctx);
                            });
}
