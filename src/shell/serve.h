// The loopback server of the page (`fissora serve`) and the app window that
// shows it without a browser's chrome (the Windows window, `serve --app`).
#pragma once

#include <functional>
#include <string>

namespace fissora::platform {
class InstanceSlot;
}

namespace fissora::shell {

struct RunningInstance;

// Serves the page on 127.0.0.1 (port 0: any free port) while `front` runs;
// `front` receives the page's address with its token and returns the exit
// code. Returns 1 without calling `front` when the port cannot be bound or
// the HTTP library cannot be loaded (shell/http_module.h; said on stderr).
// With a slot, the server's record goes into it once it listens, so that a
// second start finds this server (shell/instance.h).
int serve_page_until(int port, const std::function<int(const std::string& url)>& front,
                     platform::InstanceSlot* slot = nullptr);

// Opens `url` in an app window of the installed browser (platform/app_browser.h)
// with its own profile under the data folder, and returns when that window
// closes or a stop request arrives (Ctrl-C, closing the console). Without such
// a browser the default browser opens the page and a stop request ends it.
int run_app_window(const std::string& url);

// A second start's part: shows the program that already holds the data
// folder. A window of its own came forward already; a served page opens in
// another app window of the installed browser (or the default browser), and
// this program ends when that window closes (at once when the browser hands
// the address to its running instance).
int show_running_instance(const RunningInstance& running);

// The usual start of a program with a page: claims the data folder and runs
// `first` with the slot (null without a data folder), or shows the program
// that holds it. Refuses, with the reason, when the holder does not answer.
int run_single_instance(const std::function<int(platform::InstanceSlot* slot)>& first,
                        const std::function<int(const RunningInstance& running)>& second);

}  // namespace fissora::shell
