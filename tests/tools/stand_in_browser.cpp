// A stand-in for the browser of the app window (FISSORA_APP_BROWSER), on
// every system the program is built for, Windows under Wine included: it
// takes `--app=URL` as a browser would, loads the page over real HTTP as the
// page itself would (the page with its token, the cookie it sets, every
// script the page names, the bridge script, one command over the bridge),
// and then stays open like a window until it is closed.
//
// STAND_IN_BROWSER_DIR names a folder: each run writes there a new file
// run-N.txt (N = 1, 2, ...) with its process id, its arguments and what it
// fetched, one "key:value" line each, and a last line "loaded" once all is
// fetched. The run ends, exit code 0, when the file "close" appears in the
// folder (the user closes the window); after 120 s it ends on its own.
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "platform/console.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace fs = std::filesystem;
using namespace fissora;

namespace {

long process_id() {
#ifdef _WIN32
  return static_cast<long>(::GetCurrentProcessId());
#else
  return static_cast<long>(::getpid());
#endif
}

std::FILE* new_run_file(const fs::path& dir) {
  for (int n = 1; n < 100; ++n) {
    bool exists = false;
    auto f = platform::create_new_file(dir / ("run-" + std::to_string(n) + ".txt"), &exists);
    if (f) return f.value();
    if (!exists) return nullptr;
  }
  return nullptr;
}

void line(std::FILE* f, const std::string& key, const std::string& value) {
  std::string text = key + ":" + value;
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  text += "\n";
  std::fwrite(text.data(), 1, text.size(), f);
  std::fflush(f);
}

// Loads the page of `url` (http://127.0.0.1:PORT/?token=T) as the page would.
void load(std::FILE* f, const std::string& url) {
  std::smatch m;
  static const std::regex address(R"(^http://127\.0\.0\.1:(\d+)(/\?token=[0-9a-f]+)$)");
  if (!std::regex_match(url, m, address)) return line(f, "error", "not a page address: " + url);
  const int port = std::stoi(m[1]);
  const std::string origin = "http://127.0.0.1:" + m[1].str();
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(5, 0);
  client.set_read_timeout(30, 0);

  auto page = client.Get(m[2].str());
  if (!page) return line(f, "error", "page: " + httplib::to_string(page.error()));
  line(f, "page", std::to_string(page->status));
  const std::regex title_re("<title>([^<]*)</title>");
  std::smatch t;
  if (std::regex_search(page->body, t, title_re)) line(f, "title", t[1]);
  // From here on, only the cookie carries the token, as in a browser.
  std::string cookie = page->get_header_value("Set-Cookie");
  cookie = cookie.substr(0, cookie.find(';'));
  line(f, "cookie", cookie.empty() ? "none" : "set");
  const httplib::Headers with_cookie{{"Cookie", cookie}};

  const std::regex script_re(R"(<script (?:defer )?src="([^"]+)\")");
  for (auto it = std::sregex_iterator(page->body.begin(), page->body.end(), script_re); it != std::sregex_iterator();
       ++it) {
    std::string src = (*it)[1];
    if (src.front() != '/') src = "/" + src;
    auto r = client.Get(src, with_cookie);
    line(f, "script", src + " " + (r ? std::to_string(r->status) + " " + std::to_string(r->body.size()) : "failed"));
  }
  // The bridge's way: the token in its header, from the page's own origin.
  const std::string token = m[2].str().substr(m[2].str().find('=') + 1);
  auto answer = client.Post("/__zm/invoke", httplib::Headers{{"X-Fissora-Token", token}, {"Origin", origin}},
                            R"({"cmd":"is_running","args":{}})", "application/json");
  line(f, "invoke", answer ? std::to_string(answer->status) + " " + answer->body : "failed");
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = platform::utf8_arguments(argc, argv);
  const auto dir_text = platform::get_env("STAND_IN_BROWSER_DIR");
  if (!dir_text) return 2;
  const fs::path dir = platform::text_path(*dir_text);
  std::FILE* f = new_run_file(dir);
  if (!f) return 3;
  line(f, "pid", std::to_string(process_id()));
  std::string url;
  for (size_t i = 1; i < args.size(); ++i) {
    line(f, "arg", args[i]);
    if (args[i].rfind("--app=", 0) == 0) url = args[i].substr(6);
  }
  load(f, url);
  line(f, "loaded", "");
  std::fclose(f);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!platform::is_file(dir / "close") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return 0;
}
