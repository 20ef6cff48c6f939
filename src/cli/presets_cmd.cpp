// fissora presets: the page's defaults and quick presets as the core holds
// them (JSON), for scripts and for checking the page's own copy.
#include <iostream>

#include "cli/cli.h"
#include "options/presets.h"

namespace fissora::cli {

void add_presets_command(CLI::App& app, CliContext& ctx) {
  auto* sub = app.add_subcommand("presets", "输出页面默认值与快速预设（JSON）");
  sub->callback([&ctx] {
    std::cout << presets_json().dump(2) << std::endl;
    ctx.exit_code = 0;
  });
}

}  // namespace fissora::cli
