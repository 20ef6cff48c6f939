// The Windows window: the page served on loopback, shown in Edge's app mode.
#include "cli/cli.h"
#include "shell/serve.h"

namespace fissora::cli {

void add_window_default(CliContext& ctx) {
  ctx.no_subcommand = [] { return serve_page_until(0, run_app_window); };
}

}  // namespace fissora::cli
