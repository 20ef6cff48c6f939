// Built without the window (FISSORA_GUI=OFF): `fissora` alone points to the
// loopback server instead.
#include <iostream>

#include "cli/cli.h"

namespace fissora::cli {

void add_window_default(CliContext& ctx) {
  ctx.no_subcommand = [] {
    std::cerr << "这个版本没有窗口界面。可以用 `fissora serve` 在浏览器中打开页面。\n";
    return 1;
  };
}

}  // namespace fissora::cli
