// `fissora serve`: the page for any browser, on 127.0.0.1 only.
//
// Commands arrive as POST /__zm/invoke and go through the same dispatcher as
// the window; events leave as Server-Sent Events on /__zm/events ("zm": the
// maker's prefix, product/product.h.in). Every
// request must carry the per-run token (query, header or the cookie set when
// the page is first opened with it), name this server in its Host header
// (so a rebound DNS name cannot reach us) and, when it has an Origin, come
// from this server's own origin.
#include <CLI/CLI.hpp>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <future>
#include <iostream>
#include <list>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "app/commands.h"
#include "platform/opener.h"
#include "platform/signals.h"
#include "product/product.h"
#include "shell/assets.h"
#include "shell/front_ends.h"
#include "shell/serve.h"
#include "shell/shell_common.h"
#include "text/json_text.h"

namespace fissora::shell {

namespace {

constexpr size_t kMaxQueuedEvents = 50000;     // per stream; a page that stops reading is dropped
// Also how soon a stream whose page went away is noticed and its place freed.
constexpr auto kKeepAlive = std::chrono::seconds(5);
// An open event stream holds a worker for as long as it lasts, so streams get
// a share of the pool and never the whole of it: past the cap a new stream is
// refused, and commands always find a free worker.
constexpr size_t kMaxStreams = 16;
constexpr int kCommandWorkers = 16;
constexpr int kWorkers = static_cast<int>(kMaxStreams) + kCommandWorkers;
// How long the end of the program waits for the commands still running.
constexpr auto kStopGrace = std::chrono::milliseconds(700);
// A request body must have arrived this long after its headers, and a read
// may wait this long for the next bytes: a client that sends its body a byte
// at a time holds a worker for seconds, never for as long as it likes.
constexpr auto kBodyDeadline = std::chrono::seconds(5);
constexpr int kReadTimeoutSeconds = 2;
constexpr size_t kMaxBody = 16 * 1024 * 1024;

std::string random_token() {
  std::random_device rd;
  std::string hex;
  static const char* digits = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {  // 8 × 32 bits
    uint32_t v = rd();
    for (int k = 0; k < 8; ++k) {
      hex.push_back(digits[v & 0xf]);
      v >>= 4;
    }
  }
  return hex;
}

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string cookie_value(const std::string& header, const std::string& name) {
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    std::string_view part(header.data() + pos, end - pos);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (part.size() > name.size() && part.substr(0, name.size()) == name && part[name.size()] == '=')
      return std::string(part.substr(name.size() + 1));
    pos = end + 1;
  }
  return {};
}

// One open event stream.
struct Stream {
  std::deque<std::string> queue;
  bool overflowed = false;
};

class EventHub {
 public:
  // Null when kMaxStreams streams are open already.
  std::shared_ptr<Stream> attach() {
    auto s = std::make_shared<Stream>();
    std::lock_guard lk(mu_);
    if (streams_.size() >= kMaxStreams) return nullptr;
    streams_.push_back(s);
    return s;
  }
  void detach(const std::shared_ptr<Stream>& s) {
    std::lock_guard lk(mu_);
    streams_.remove(s);
  }
  void publish(std::string frame) {
    {
      std::lock_guard lk(mu_);
      for (auto& s : streams_) {
        if (s->queue.size() >= kMaxQueuedEvents) s->overflowed = true;
        else s->queue.push_back(frame);
      }
    }
    cv_.notify_all();
  }
  void stop() {
    stopping_ = true;
    cv_.notify_all();
  }

  // Waits for frames of `s` (or the keep-alive interval); false when the
  // stream must end.
  bool next(const std::shared_ptr<Stream>& s, std::string& out) {
    std::unique_lock lk(mu_);
    cv_.wait_for(lk, kKeepAlive, [&] { return stopping_ || !s->queue.empty() || s->overflowed; });
    if (stopping_ || s->overflowed) return false;
    if (s->queue.empty()) {
      out = ": keep-alive\n\n";
      return true;
    }
    out.clear();
    while (!s->queue.empty()) {
      out += s->queue.front();
      s->queue.pop_front();
    }
    return true;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::list<std::shared_ptr<Stream>> streams_;
  std::atomic<bool> stopping_{false};
};

class ServeHost : public shell::OpenerHost {
 public:
  explicit ServeHost(EventHub& hub) : hub_(hub) {}
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::string frame = "event: ";
    frame.append(event);
    frame += "\ndata: ";
    frame += payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    frame += "\n\n";
    hub_.publish(std::move(frame));
  }

 private:
  EventHub& hub_;
};

void send_reply(httplib::Response& res, const CommandResult& r) {
  res.set_content(shell::reply_text(r), "application/json; charset=utf-8");
}

Result<Json> read_body(const std::string& text) {
  auto parsed = parse_json_text(text);
  if (!parsed) return make_error("请求内容不是 JSON: " + parsed.error());
  if (!parsed.value().is_object()) return make_error("请求内容必须是 JSON 对象");
  return std::move(parsed).value();
}

}  // namespace

int serve_page_until(int port, const std::function<int(const std::string& url)>& front) {
  platform::block_stop_signals();

  EventHub hub;
  auto host = std::make_shared<ServeHost>(hub);
  auto state = std::make_shared<AppState>();
  // The in-page folder browser lists folders; the page opens the output folder.
  CommandTable table = command_table();
  shell::add_folder_commands(table);
  Dispatcher dispatcher(CommandContext{state, host}, table);
  // Main-thread commands keep their one-at-a-time nature although requests
  // arrive on many workers.
  std::mutex main_mu;
  const std::string token = random_token();

  httplib::Server svr;
  svr.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  svr.set_keep_alive_timeout(1);
  svr.set_read_timeout(kReadTimeoutSeconds, 0);
  svr.set_payload_max_length(kMaxBody);

  int bound = port > 0 ? (svr.bind_to_port("127.0.0.1", port) ? port : -1) : svr.bind_to_any_port("127.0.0.1");
  if (bound <= 0) {
    std::cerr << "无法在 127.0.0.1:" << port << " 上监听（端口可能已被占用）\n";
    return 1;
  }
  const std::string authority = "127.0.0.1:" + std::to_string(bound);
  const std::string alt_authority = "localhost:" + std::to_string(bound);
  const std::string cookie_name = "fissora_token_" + std::to_string(bound);

  svr.set_default_headers({
      {"Cache-Control", "no-store"},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
  });

  svr.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    const auto refuse = [&](const char* why) {
      res.status = 403;
      res.set_content(why, "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    };
    const std::string host_header = req.get_header_value("Host");
    if (host_header != authority && host_header != alt_authority) return refuse("forbidden: host");
    if (req.has_header("Origin")) {
      const std::string origin = req.get_header_value("Origin");
      if (origin != "http://" + authority && origin != "http://" + alt_authority) return refuse("forbidden: origin");
    }
    std::string presented = req.get_header_value("X-Fissora-Token");
    if (presented.empty() && req.has_param("token")) presented = req.get_param_value("token");
    if (presented.empty()) presented = cookie_value(req.get_header_value("Cookie"), cookie_name);
    if (!same_secret(presented, token)) return refuse("forbidden: token");
    return httplib::Server::HandlerResponse::Unhandled;
  });

  const auto serve_page = [&](const httplib::Request& req, httplib::Response& res) {
    std::string path = req.path;
    if (path.rfind("/__shell/", 0) == 0) {
      res.status = 404;
      return;
    }
    const std::string* bytes = find_asset(path);
    if (!bytes) {
      res.status = 404;
      res.set_content("not found", "text/plain; charset=utf-8");
      return;
    }
    if (path == "/" || path == "/index.html") {
      // The page learns of its bridge the same way in every shell: an
      // object that exists before its own scripts run.
      std::string html = *bytes;
      const auto at = html.find("<link");
      html.insert(at == std::string::npos ? 0 : at, "<script src=\"/__zm/bridge.js\"></script>\n");
      res.set_header("Set-Cookie", cookie_name + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
      res.set_header("Content-Security-Policy",
                     "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
                     "img-src 'self' data:; connect-src 'self'; frame-ancestors 'none'");
      res.set_content(html, "text/html; charset=utf-8");
      return;
    }
    res.set_content(*bytes, std::string(mime_type(path)));
  };
  svr.Get(R"(/(.*))", [&](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/__zm/bridge.js") {
      const std::string* src = find_asset("/__shell/bridge-http.js");
      std::string js = src ? *src : std::string();
      const std::string mark = "__FISSORA_TOKEN__";
      if (auto at = js.find(mark); at != std::string::npos) js.replace(at, mark.size(), token);
      res.set_content(js, "text/javascript; charset=utf-8");
      return;
    }
    if (req.path == "/__zm/events") {
      auto stream = hub.attach();
      if (!stream) {
        res.status = 503;
        res.set_content("事件通道已达上限（" + std::to_string(kMaxStreams) + " 个），请关闭本页面的其他标签页后重试",
                        "text/plain; charset=utf-8");
        return;
      }
      res.set_header("X-Accel-Buffering", "no");
      res.set_chunked_content_provider(
          "text/event-stream",
          [&hub, stream, first = true](size_t, httplib::DataSink& sink) mutable {
            if (first) {
              first = false;
              const std::string hello = "retry: 1000\n: connected\n\n";
              return sink.write(hello.data(), hello.size());
            }
            std::string out;
            if (!hub.next(stream, out) || !sink.is_writable()) {
              sink.done();
              return true;
            }
            return sink.write(out.data(), out.size());
          },
          [&hub, stream](bool) { hub.detach(stream); });
      return;
    }
    serve_page(req, res);
  });

  const auto run_command = [&](const std::string& text, httplib::Response& res) {
    auto body = read_body(text);
    if (!body) return send_reply(res, make_error(body.error()));
    const Json& b = body.value();
    if (!b.contains("cmd") || !b["cmd"].is_string()) return send_reply(res, make_error("缺少命令名"));
    const Json args = b.contains("args") ? b["args"] : Json::object();
    auto done = std::make_shared<std::promise<CommandResult>>();
    auto fut = done->get_future();
    {
      std::lock_guard lk(main_mu);
      dispatcher.dispatch(b["cmd"].get<std::string>(), args,
                          [done](CommandResult r) { done->set_value(std::move(r)); });
    }
    send_reply(res, fut.get());
  };
  // The body is read here, against its deadline, rather than by the server
  // before the handler, whose reads only have a per-read timeout.
  svr.Post("/__zm/invoke", [&](const httplib::Request&, httplib::Response& res,
                               const httplib::ContentReader& content) {
    const auto deadline = std::chrono::steady_clock::now() + kBodyDeadline;
    std::string text;
    const bool whole = content([&](const char* data, size_t size) {
      if (text.size() + size > kMaxBody || std::chrono::steady_clock::now() > deadline) return false;
      text.append(data, size);
      return true;
    });
    if (!whole) {
      res.status = 408;
      res.set_header("Connection", "close");
      res.set_content("请求内容未能及时收到", "text/plain; charset=utf-8");
      return;
    }
    run_command(text, res);
  });
  // A request without a body.
  svr.Post("/__zm/invoke", [&](const httplib::Request& req, httplib::Response& res) { run_command(req.body, res); });

  const std::string url = "http://" + authority + "/?token=" + token;
  std::promise<void> server_ended;
  auto ended = server_ended.get_future();
  std::thread server([&] {
    svr.listen_after_bind();
    server_ended.set_value();
  });
  const int code = front(url);
  // The server ends once its workers are idle; one still inside a command
  // (a long preview, a probe) would keep the program from ending. Past the
  // grace period the program ends as it is: the command is abandoned, and
  // its child processes end with the program (platform/process.h).
  hub.stop();
  svr.stop();
  if (ended.wait_for(kStopGrace) != std::future_status::ready) {
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(code);
  }
  server.join();
  return code;
}

namespace {

int run_serve(int port, bool open_browser, bool app_window) {
  if (app_window) return serve_page_until(port, run_app_window);
  return serve_page_until(port, [open_browser](const std::string& url) {
    std::cout << product::kName << " 页面地址（仅本机）:\n" << url << "\n按 Ctrl+C 结束。" << std::endl;
    if (open_browser) {
      if (auto r = platform::open_with_default(url); !r) std::cerr << "无法打开浏览器: " << r.error() << "\n";
    }
    platform::wait_for_stop_request();
    return 0;
  });
}

}  // namespace

void add_serve_command(CLI::App& app, cli::CliContext& ctx) {
  auto* sub = app.add_subcommand("serve", "在 127.0.0.1 上提供页面，用浏览器操作（无图形界面的机器、远程与测试）");
  auto port = std::make_shared<int>(0);
  auto open = std::make_shared<bool>(false);
  auto app_window = std::make_shared<bool>(false);
  sub->add_option("--port", *port, "端口（默认任选一个空闲端口）")->check(CLI::Range(0, 65535));
  sub->add_flag("--open", *open, "启动后用默认浏览器打开页面");
  sub->add_flag("--app", *app_window, "在应用窗口中打开页面（Edge / Chromium 的 --app 模式），窗口关闭即结束");
  sub->callback([&ctx, port, open, app_window] { ctx.exit_code = run_serve(*port, *open, *app_window); });
}

}  // namespace fissora::shell
