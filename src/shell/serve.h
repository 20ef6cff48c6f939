// The loopback server of the page (`fissora serve`) and the app window that
// shows it without a browser's chrome (the Windows window, `serve --app`).
#pragma once

#include <functional>
#include <string>

namespace fissora::shell {

// Serves the page on 127.0.0.1 (port 0: any free port) while `front` runs;
// `front` receives the page's address with its token and returns the exit
// code. Returns 1 without calling `front` when the port cannot be bound.
int serve_page_until(int port, const std::function<int(const std::string& url)>& front);

// Opens `url` in an app window of the installed browser (platform/app_browser.h)
// with its own profile under the data folder, and returns when that window
// closes or a stop request arrives (Ctrl-C, closing the console). Without such
// a browser the default browser opens the page and a stop request ends it.
int run_app_window(const std::string& url);

}  // namespace fissora::shell
