/*
 * Builds the command-line app, lets each subcommand file and the optional front-end hook register
 * on it, parses the arguments and returns the status the chosen subcommand's callback left in the
 * shared context.
 */
#include "cli/cli.h"

#include <iostream>
#include <string>

#include "product/product.h"

namespace fissora::cli {

int main(int argc, char** argv, const AddFrontEnds& add_front_ends) {
  CLI::App app{std::string(product::kName) + " (fissora)"};
  app.set_version_flag("--version", product::kVersion);
  app.require_subcommand(0, 1);
  CliContext ctx;
  add_invoke_command(app, ctx);
  add_plan_command(app, ctx);
  add_run_command(app, ctx);
  add_exec_command(app, ctx);
  if (add_front_ends) add_front_ends(app, ctx);
  add_components_command(app, ctx);
  add_presets_command(app, ctx);
  add_verify_command(app, ctx);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 prints the help, version or error here and gives 0 for help and version, so only a
    // real parse failure becomes status 2.
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }
  if (app.get_subcommands().empty()) {
    if (ctx.no_subcommand) return ctx.no_subcommand();
    std::cout << app.help();
    return 0;
  }
  return ctx.exit_code;
}

}  // namespace fissora::cli
