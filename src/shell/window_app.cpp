// The Windows window: the page served on loopback, shown in Edge's app mode.
#include "shell/front_ends.h"
#include "shell/serve.h"

namespace fissora::shell {

void add_window_default(cli::CliContext& ctx) {
  ctx.no_subcommand = [] { return serve_page_until(0, run_app_window); };
}

}  // namespace fissora::shell
