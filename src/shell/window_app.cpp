// The Windows window: the page served on loopback, shown in Edge's app mode.
// One program per data folder: a second start opens another window on the
// first program's server.
#include "platform/instance.h"
#include "shell/front_ends.h"
#include "shell/instance.h"
#include "shell/serve.h"

namespace fissora::shell {

void add_window_default(cli::CliContext& ctx) {
  ctx.no_subcommand = [] {
    return run_single_instance([](platform::InstanceSlot* slot) { return serve_page_until(0, run_app_window, slot); },
                               show_running_instance);
  };
}

}  // namespace fissora::shell
