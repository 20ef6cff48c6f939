// `fissora` alone: the window, loaded from its library beside the program or
// in the installed program's library folder (shell/window_module.h). Without that library the program says where the
// page can be had instead.
#include <iostream>
#include <memory>
#include <optional>

#include "locate/program_layout.h"
#include "platform/clock.h"
#include "platform/dylib.h"
#include "platform/paths.h"
#include "shell/front_ends.h"
#include "shell/instance.h"
#include "shell/serve.h"
#include "shell/window_module.h"

namespace fissora::shell {

namespace {

// Taken while the program's static objects are set up, before main runs.
const uint64_t kProgramStart = platform::monotonic_ms();

constexpr const char* kNoWindow = "这个版本没有窗口界面。可以用 `fissora serve` 在浏览器中打开页面。";

int open_window() {
  std::optional<std::filesystem::path> dir;
  if (auto exe = platform::exe_path(); exe && exe->has_parent_path()) dir = exe->parent_path();
  const auto found = find_private_library(dir, platform::dylib_file_name(shell::kWindowModule));
  if (!found) {
    std::cerr << kNoWindow << "\n";
    return 1;
  }
  const std::filesystem::path& file = *found;
  auto lib = platform::dylib_open(file);
  if (!lib) {
    std::cerr << "无法载入窗口界面（" << lib.error() << "）。\n"
              << "可以用 `fissora serve` 在浏览器中打开页面。\n";
    return 1;
  }
  auto entry = reinterpret_cast<shell::WindowEntry>(platform::dylib_symbol(lib.value(), shell::kWindowEntry));
  if (!entry) {
    std::cerr << "无法载入窗口界面（" << platform::path_text(file) << " 缺少入口）。\n";
    return 1;
  }
  return entry(kProgramStart);
}

// One window per data folder: the window's own loopback answer lets a
// second start bring it forward instead of opening another engine.
int open_single_window(platform::InstanceSlot* slot) {
  std::unique_ptr<PresenceServer> presence;
  if (slot) {
    // Without it the window still opens; a second start then says that this
    // one does not answer.
    auto started = start_presence_server(*slot);
    if (started) presence = std::move(started).value();
    else std::cerr << "无法写入实例记录: " << started.error() << "\n";
  }
  return open_window();
}

}  // namespace

void add_window_default(cli::CliContext& ctx) {
  ctx.no_subcommand = [] { return run_single_instance(open_single_window, show_running_instance); };
}

}  // namespace fissora::shell
