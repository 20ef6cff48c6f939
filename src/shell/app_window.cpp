// The page in an app window of the installed browser (Edge on Windows, where
// the WebView2 SDK is not available to this build): the loopback server's
// page with its token, a window without browser chrome, a profile of its own
// under the data folder, and the server's end when that window closes. A
// second start opens another such window on the first program's server.
#include <atomic>
#include <chrono>
#include <iostream>
#include <optional>
#include <thread>

#include "platform/app_browser.h"
#include "platform/opener.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/thread.h"
#include "product/product.h"
#include "shell/instance.h"
#include "shell/serve.h"
#include "stats/stats.h"

namespace fissora::shell {

namespace {

// A browser that only handed the address to an instance already running
// (the same profile open in another window) ends at once; a window that the
// user closed lived longer than this.
constexpr auto kHandOff = std::chrono::seconds(3);

int serve_in_default_browser(const std::string& url) {
  std::cout << product::kName << " 页面地址（仅本机）:\n" << url << "\n按 Ctrl+C 结束。" << std::endl;
  if (auto r = platform::open_with_default(url); !r) std::cerr << "无法打开浏览器: " << r.error() << "\n";
  platform::wait_for_stop_request();
  return 0;
}

// The browser's app window on `url`; nothing (with the reason said) when it
// cannot be started.
std::optional<platform::Child> start_app_browser(const std::filesystem::path& browser, const std::string& url) {
  std::vector<std::string> args = {"--app=" + url, "--no-first-run", "--no-default-browser-check"};
  // Its own profile: the page's settings live in the profile's local storage,
  // and the user's browser session is neither touched nor needed.
  if (auto data = data_folder()) {
    const auto profile = *data / "browser-profile";
    std::error_code ec;
    std::filesystem::create_directories(profile, ec);
    if (!ec) args.push_back("--user-data-dir=" + platform::path_text(profile));
  }
  platform::SpawnSpec launch{platform::path_text(browser), args};
  launch.out = platform::Stdio::Null;
  launch.err = platform::Stdio::Null;
  auto child = platform::spawn(launch);
  if (!child) {
    std::cerr << "无法启动 " << platform::path_text(browser) << ": " << child.error() << "\n";
    return std::nullopt;
  }
  return std::move(child).value();
}

// How the wait for the app window ended.
enum class WindowEnd { Closed, HandedOff, StopRequest };

// Waits until the window's browser ends or a stop request arrives (the
// browser is then ended); a browser that ends within kHandOff handed the
// address to its running instance.
WindowEnd wait_for_window(platform::Child& window, const std::shared_ptr<std::atomic<bool>>& stop) {
  const auto started = std::chrono::steady_clock::now();
  while (!*stop) {
    auto ended = window.try_wait();
    if (!ended) break;
    if (ended.value())
      return std::chrono::steady_clock::now() - started < kHandOff ? WindowEnd::HandedOff : WindowEnd::Closed;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  (void)window.kill();
  (void)window.wait();
  return WindowEnd::StopRequest;
}

std::shared_ptr<std::atomic<bool>> watch_stop_requests() {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto watcher = platform::start_detached_thread([stop] {
    platform::wait_for_stop_request();
    *stop = true;
  });
  if (!watcher) std::cerr << "无法启动线程: " << watcher.error() << "\n";
  return stop;
}

}  // namespace

int run_app_window(const std::string& url) {
  const auto browser = platform::app_browser();
  if (!browser) return serve_in_default_browser(url);
  auto window = start_app_browser(*browser, url);
  if (!window) return serve_in_default_browser(url);
  auto stop = watch_stop_requests();
  if (wait_for_window(*window, stop) == WindowEnd::HandedOff) {
    // Handed over to a running instance: that window shows the page, and
    // only a stop request can tell when it is done.
    std::cout << "页面已在浏览器窗口中打开。按 Ctrl+C 结束。" << std::endl;
    while (!*stop) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return 0;
}

int show_running_instance(const RunningInstance& running) {
  if (running.shown) {
    std::cout << "已切换到正在运行的 " << product::kName << " 窗口。" << std::endl;
    return 0;
  }
  if (!running.record.page) {
    std::cout << product::kName << " 已在运行，它的窗口正在打开。" << std::endl;
    return 0;
  }
  const std::string url = page_address(running.record.port, running.record.token);
  std::cout << product::kName << " 已在运行，在新窗口中打开它的页面。" << std::endl;
  // The server is the other program's: nothing here waits on this window
  // but this program, which ends with it (or, on Ctrl-C, ends it).
  platform::block_stop_signals();
  const auto browser = platform::app_browser();
  auto window = browser ? start_app_browser(*browser, url) : std::nullopt;
  if (!window) {
    if (auto r = platform::open_with_default(url); !r) {
      std::cerr << "无法打开浏览器: " << r.error() << "\n";
      return 1;
    }
    return 0;
  }
  (void)wait_for_window(*window, watch_stop_requests());
  return 0;
}

int run_single_instance(const std::function<int(platform::InstanceSlot* slot)>& first,
                        const std::function<int(const RunningInstance& running)>& second) {
  auto claim = claim_or_find_instance();
  if (!claim) {
    std::cerr << claim.error() << "\n";
    return 1;
  }
  if (claim.value().running) return second(*claim.value().running);
  return first(claim.value().slot ? &*claim.value().slot : nullptr);
}

}  // namespace fissora::shell
