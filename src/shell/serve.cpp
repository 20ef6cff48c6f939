// `fissora serve`: the page for any browser, on 127.0.0.1 only. The server
// itself is in the HTTP library (shell/http_module.h, page_server.cpp).
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>

#include "platform/instance.h"
#include "platform/opener.h"
#include "platform/signals.h"
#include "product/product.h"
#include "shell/front_ends.h"
#include "shell/http_module.h"
#include "shell/instance.h"
#include "shell/serve.h"

namespace fissora::shell {

// Nothing serves until the HTTP library has loaded. When it cannot load, the reason goes to stderr
// and the result is 1, without calling `front`.
int serve_page_until(int port, const std::function<int(const std::string& url)>& front,
                     platform::InstanceSlot* slot) {
  const auto& http = http_module();
  if (!http) {
    std::cerr << http.error() << "\n";
    return 1;
  }
  return http.value()->serve_page_until(port, front, slot);
}

namespace {

// A second `fissora serve` on the same data folder points to the first
// program's page rather than start a second job engine beside it.
int show_running_page(const RunningInstance& running, bool open_browser) {
  // A holder whose record says page=false answers only the check, so there is no page address to
  // print or open.
  if (!running.record.page) {
    std::cout << product::kName << " 已在窗口中运行（同一数据文件夹）。" << std::endl;
    return 0;
  }
  const std::string url = page_address(running.record.port, running.record.token);
  std::cout << product::kName << " 已在运行（同一数据文件夹），它的页面地址（仅本机）:\n" << url << std::endl;
  if (open_browser) {
    if (auto r = platform::open_with_default(url); !r) std::cerr << "无法打开浏览器: " << r.error() << "\n";
  }
  return 0;
}

int run_serve(int port, bool open_browser, bool app_window) {
  // `front` receives the tokened address while the server listens, and its return value becomes
  // the exit code. Without --app it blocks until a stop request.
  const auto front = [open_browser, app_window](const std::string& url) {
    if (app_window) return run_app_window(url);
    std::cout << product::kName << " 页面地址（仅本机）:\n" << url << "\n按 Ctrl+C 结束。" << std::endl;
    if (open_browser) {
      if (auto r = platform::open_with_default(url); !r) std::cerr << "无法打开浏览器: " << r.error() << "\n";
    }
    platform::wait_for_stop_request();
    return 0;
  };
  // With the data folder claimed, the server starts and publishes its record into `slot`.
  // Otherwise the holder is shown: through an app window for --app, else by printing and perhaps
  // opening its page.
  return run_single_instance(
      [&](platform::InstanceSlot* slot) { return serve_page_until(port, front, slot); },
      [&](const RunningInstance& running) {
        return app_window ? show_running_instance(running) : show_running_page(running, open_browser);
      });
}

}  // namespace

void add_serve_command(CLI::App& app, cli::CliContext& ctx) {
  auto* sub = app.add_subcommand("serve", "在 127.0.0.1 上提供页面，用浏览器操作（无图形界面的机器、远程与测试）");
  // The option values live in shared_ptrs because the callback runs after this function returns.
  // `ctx` is captured by reference, so it must outlive the parse.
  auto port = std::make_shared<int>(0);
  auto open = std::make_shared<bool>(false);
  auto app_window = std::make_shared<bool>(false);
  sub->add_option("--port", *port, "端口（默认任选一个空闲端口）")->check(CLI::Range(0, 65535));
  sub->add_flag("--open", *open, "启动后用默认浏览器打开页面");
  sub->add_flag("--app", *app_window, "在应用窗口中打开页面（Edge / Chromium 的 --app 模式），窗口关闭即结束");
  sub->callback([&ctx, port, open, app_window] { ctx.exit_code = run_serve(*port, *open, *app_window); });
}

}  // namespace fissora::shell
