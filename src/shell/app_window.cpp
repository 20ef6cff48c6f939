// The page in an app window of the installed browser (Edge on Windows, where
// the WebView2 SDK is not available to this build): the loopback server's
// page with its token, a window without browser chrome, a profile of its own
// under the data folder, and the server's end when that window closes.
#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

#include "platform/app_browser.h"
#include "platform/opener.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/thread.h"
#include "product/product.h"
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

}  // namespace

int run_app_window(const std::string& url) {
  const auto browser = platform::app_browser();
  if (!browser) return serve_in_default_browser(url);
  std::vector<std::string> args = {"--app=" + url, "--no-first-run", "--no-default-browser-check"};
  // Its own profile: the page's settings live in the profile's local storage,
  // and the user's browser session is neither touched nor needed.
  if (auto data = data_folder()) {
    const auto profile = *data / "browser-profile";
    std::error_code ec;
    std::filesystem::create_directories(profile, ec);
    if (!ec) args.push_back("--user-data-dir=" + platform::path_text(profile));
  }
  platform::SpawnSpec launch{platform::path_text(*browser), args};
  launch.out = platform::Stdio::Null;
  launch.err = platform::Stdio::Null;
  auto child = platform::spawn(launch);
  if (!child) {
    std::cerr << "无法启动 " << platform::path_text(*browser) << ": " << child.error() << "\n";
    return serve_in_default_browser(url);
  }
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto watcher = platform::start_detached_thread([stop] {
    platform::wait_for_stop_request();
    *stop = true;
  });
  if (!watcher) std::cerr << "无法启动线程: " << watcher.error() << "\n";
  const auto started = std::chrono::steady_clock::now();
  platform::Child window = std::move(child).value();
  while (!*stop) {
    auto ended = window.try_wait();
    if (!ended) break;
    if (ended.value()) {
      if (std::chrono::steady_clock::now() - started < kHandOff) {
        // Handed over to a running instance: that window shows the page,
        // and only a stop request can tell when it is done.
        std::cout << "页面已在浏览器窗口中打开。按 Ctrl+C 结束。" << std::endl;
        while (!*stop) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  (void)window.kill();
  (void)window.wait();
  return 0;
}

}  // namespace fissora::shell
