// The page's loopback server, part of the HTTP library (shell/http_module.h).
//
// Commands arrive as POST /__zm/invoke and go through the same dispatcher as
// the window; events leave as Server-Sent Events on /__zm/events ("zm": the
// maker's prefix, product/product.h.in). Every request passes one filter
// first (shell/request_filter.h: Host, Origin and the per-run token).
#include <httplib.h>

#include <algorithm>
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
#include <thread>

#include "app/commands.h"
#include "platform/instance.h"
#include "platform/signals.h"
#include "shell/assets.h"
#include "shell/http_parts.h"
#include "shell/instance.h"
#include "shell/request_filter.h"
#include "shell/shell_common.h"
#include "text/json_text.h"

namespace fissora::shell {

namespace {

constexpr size_t kMaxQueuedEvents = 50000;     // per stream; a page that stops reading is dropped
// Events go to the page in batches: thousands of separate messages a second
// are what made the page stutter during a large job. After a message the next
// waits this long (a frame) for the events behind it, so a lone event is never
// held longer than a frame and a burst becomes one message a frame. A batch is
// capped, and full batches keep the pace too: the browser handles all the
// messages that reach it together in one task, so messages sent back to back
// would add up to one long task again.
constexpr auto kBatchInterval = std::chrono::milliseconds(16);
constexpr size_t kMaxBatch = 500;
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

// One open event stream.
// Its queue holds each event as its `[name,payload]` JSON text.
struct Stream {
  std::deque<std::string> queue;
  bool overflowed = false;
  std::chrono::steady_clock::time_point last_sent{};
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
  void publish(std::string item) {
    {
      std::lock_guard lk(mu_);
      for (auto& s : streams_) {
        if (s->queue.size() >= kMaxQueuedEvents) s->overflowed = true;
        else s->queue.push_back(item);
      }
    }
    cv_.notify_all();
  }
  void stop() {
    stopping_ = true;
    cv_.notify_all();
  }

  // Waits for events of `s` (or the keep-alive interval) and makes them one
  // `batch` message, in the order they were published; false when the stream
  // must end.
  bool next(const std::shared_ptr<Stream>& s, std::string& out) {
    std::unique_lock lk(mu_);
    const auto ends = [&] { return stopping_ || s->overflowed; };
    cv_.wait_for(lk, kKeepAlive, [&] { return ends() || !s->queue.empty(); });
    if (ends()) return false;
    if (s->queue.empty()) {
      out = ": keep-alive\n\n";
      return true;
    }
    // Right after a message, what follows is gathered until a frame has passed.
    cv_.wait_until(lk, s->last_sent + kBatchInterval, ends);
    if (ends()) return false;
    out = "event: batch\ndata: [";
    for (size_t n = 0; n < kMaxBatch && !s->queue.empty(); ++n) {
      if (n) out += ',';
      out += s->queue.front();
      s->queue.pop_front();
    }
    out += "]\n\n";
    s->last_sent = std::chrono::steady_clock::now();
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
  // JSON text on one line (dump without indent escapes every line break), so
  // it sits in a single data line of the stream.
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    const auto text = [](const nlohmann::ordered_json& j) {
      return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    };
    std::string item = "[";
    item += text(nlohmann::ordered_json(std::string(event)));
    item += ',';
    item += text(payload);
    item += ']';
    hub_.publish(std::move(item));
  }

 private:
  EventHub& hub_;
};

void send_reply(httplib::Response& res, const CommandResult& r) {
  res.set_content(shell::reply_text(r), "application/json; charset=utf-8");
}

// Sends a page file as it is. The server would otherwise compress every
// text response anew, Brotli at its highest quality: half a second for the
// page's script on a busy machine, for a loopback that gains nothing from
// fewer bytes. A response of known length from a provider goes out unchanged.
void send_uncompressed(httplib::Response& res, std::shared_ptr<const std::string> body, const std::string& type) {
  const size_t size = body->size();
  res.set_content_provider(size, type, [body = std::move(body)](size_t offset, size_t length, httplib::DataSink& sink) {
    return sink.write(body->data() + offset, std::min(length, body->size() - offset));
  });
}

// The embedded files live as long as the program.
std::shared_ptr<const std::string> lasting(const std::string* bytes) {
  return std::shared_ptr<const std::string>(bytes, [](const std::string*) {});
}

Result<Json> read_body(const std::string& text) {
  auto parsed = parse_json_text(text);
  if (!parsed) return make_error("请求内容不是 JSON: " + parsed.error());
  if (!parsed.value().is_object()) return make_error("请求内容必须是 JSON 对象");
  return std::move(parsed).value();
}

// The server of one run, set up in the order a request meets it: the filter
// (Host, Origin, token), then the routes: the page's files, the bridge
// script, the event stream, the commands and the check a second start makes.
class PageServer {
 public:
  PageServer() : table_(table()), dispatcher_(CommandContext{std::make_shared<AppState>(), host_}, table_) {
    svr_.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    svr_.set_keep_alive_timeout(1);
    svr_.set_read_timeout(kReadTimeoutSeconds, 0);
    svr_.set_payload_max_length(kMaxBody);
    svr_.set_default_headers({
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
    });
  }

  // 127.0.0.1:port, any free port for 0; false when it cannot be bound.
  bool bind(int port) {
    const int bound =
        port > 0 ? (svr_.bind_to_port("127.0.0.1", port) ? port : -1) : svr_.bind_to_any_port("127.0.0.1");
    if (bound <= 0) return false;
    id_.port = bound;
    return true;
  }

  void add_routes() {
    svr_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      const auto why = refuse_request(request_facts(req), id_);
      if (!why) return httplib::Server::HandlerResponse::Unhandled;
      res.status = 403;
      res.set_content(std::string(*why), "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    });
    svr_.Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      if (req.path == "/__zm/bridge.js") return serve_bridge_script(res);
      if (req.path == "/__zm/events") return open_event_stream(res);
      serve_page_file(req.path, res);
    });
    // The body is read here, against its deadline, rather than by the server
    // before the handler, whose reads only have a per-read timeout.
    svr_.Post("/__zm/invoke",
              [this](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& content) {
                std::string text;
                if (!read_body_in_time(content, text)) {
                  res.status = 408;
                  res.set_header("Connection", "close");
                  res.set_content("请求内容未能及时收到", "text/plain; charset=utf-8");
                  return;
                }
                run_command(text, res);
              });
    // A request without a body.
    svr_.Post("/__zm/invoke", [this](const httplib::Request& req, httplib::Response& res) { run_command(req.body, res); });
    svr_.Post(kPresentPath, [](const httplib::Request&, httplib::Response& res) {
      res.set_content(present_answer(present_window()), "application/json; charset=utf-8");
    });
  }

  int port() const { return id_.port; }
  const std::string& token() const { return id_.token; }
  std::string url() const { return page_address(id_.port, id_.token); }

  // Serves while `front` runs; its exit code.
  int run_until(const std::function<int(const std::string& url)>& front) {
    std::promise<void> server_ended;
    auto ended = server_ended.get_future();
    std::thread server([&] {
      svr_.listen_after_bind();
      server_ended.set_value();
    });
    const int code = front(url());
    // The server ends once its workers are idle; one still inside a command
    // (a long preview, a probe) would keep the program from ending. Past the
    // grace period the program ends as it is: the command is abandoned, and
    // its child processes end with the program (platform/process.h).
    hub_.stop();
    svr_.stop();
    if (ended.wait_for(kStopGrace) != std::future_status::ready) {
      std::cout.flush();
      std::cerr.flush();
      std::_Exit(code);
    }
    server.join();
    return code;
  }

 private:
  // The in-page folder browser lists folders; the page opens the output folder.
  static CommandTable table() {
    CommandTable t = command_table();
    shell::add_folder_commands(t);
    return t;
  }

  void serve_page_file(const std::string& path, httplib::Response& res) const {
    // The shells' own files are served only through their routes.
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
    if (path != "/" && path != "/index.html") {
      send_uncompressed(res, lasting(bytes), std::string(mime_type(path)));
      return;
    }
    // The page learns of its bridge the same way in every shell: an object
    // that exists before its own scripts run. It comes just before them,
    // deferred like them (deferred scripts run in their order), so the
    // page's markup is drawn without waiting for it.
    std::string html = *bytes;
    auto at = html.find("<script");
    if (at == std::string::npos) at = html.find("<link");
    html.insert(at == std::string::npos ? 0 : at, "<script defer src=\"/__zm/bridge.js\"></script>\n");
    res.set_header("Set-Cookie", token_cookie_name(id_.port) + "=" + id_.token + "; Path=/; HttpOnly; SameSite=Strict");
    res.set_header("Content-Security-Policy",
                   "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
                   "img-src 'self' data:; connect-src 'self'; frame-ancestors 'none'");
    send_uncompressed(res, std::make_shared<const std::string>(std::move(html)), "text/html; charset=utf-8");
  }

  void serve_bridge_script(httplib::Response& res) const {
    const std::string* src = find_asset("/__shell/bridge-http.js");
    std::string js = src ? *src : std::string();
    const std::string mark = "__FISSORA_TOKEN__";
    if (auto at = js.find(mark); at != std::string::npos) js.replace(at, mark.size(), id_.token);
    send_uncompressed(res, std::make_shared<const std::string>(std::move(js)), "text/javascript; charset=utf-8");
  }

  void open_event_stream(httplib::Response& res) {
    auto stream = hub_.attach();
    if (!stream) {
      res.status = 503;
      res.set_content("事件通道已达上限（" + std::to_string(kMaxStreams) + " 个），请关闭本页面的其他标签页后重试",
                      "text/plain; charset=utf-8");
      return;
    }
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream, first = true](size_t, httplib::DataSink& sink) mutable {
          if (first) {
            first = false;
            const std::string hello = "retry: 1000\n: connected\n\n";
            return sink.write(hello.data(), hello.size());
          }
          std::string out;
          if (!hub_.next(stream, out) || !sink.is_writable()) {
            sink.done();
            return true;
          }
          return sink.write(out.data(), out.size());
        },
        [this, stream](bool) { hub_.detach(stream); });
  }

  // False when the body was too large or did not arrive in time.
  static bool read_body_in_time(const httplib::ContentReader& content, std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kBodyDeadline;
    return content([&](const char* data, size_t size) {
      if (text.size() + size > kMaxBody || std::chrono::steady_clock::now() > deadline) return false;
      text.append(data, size);
      return true;
    });
  }

  void run_command(const std::string& text, httplib::Response& res) {
    auto body = read_body(text);
    if (!body) return send_reply(res, make_error(body.error()));
    const Json& b = body.value();
    if (!b.contains("cmd") || !b["cmd"].is_string()) return send_reply(res, make_error("缺少命令名"));
    const Json args = b.contains("args") ? b["args"] : Json::object();
    auto done = std::make_shared<std::promise<CommandResult>>();
    auto fut = done->get_future();
    {
      // Main-thread commands keep their one-at-a-time nature although
      // requests arrive on many workers.
      std::lock_guard lk(main_mu_);
      dispatcher_.dispatch(b["cmd"].get<std::string>(), args,
                           [done](CommandResult r) { done->set_value(std::move(r)); });
    }
    send_reply(res, fut.get());
  }

  EventHub hub_;
  std::shared_ptr<ServeHost> host_ = std::make_shared<ServeHost>(hub_);
  CommandTable table_;   // the dispatcher keeps a reference to it
  Dispatcher dispatcher_;
  std::mutex main_mu_;
  ServerIdentity id_{0, random_token()};
  httplib::Server svr_;
};

}  // namespace

int serve_page_over_http(int port, const std::function<int(const std::string& url)>& front,
                         platform::InstanceSlot* slot) {
  platform::block_stop_signals();
  PageServer server;
  if (!server.bind(port)) {
    std::cerr << "无法在 127.0.0.1:" << port << " 上监听（端口可能已被占用）\n";
    return 1;
  }
  server.add_routes();
  // Without its record a second start cannot find this program; it then
  // says so rather than start a second engine, so this one still serves.
  if (slot) {
    if (auto published = slot->publish(instance_record_text({server.port(), server.token(), true})); !published)
      std::cerr << "无法写入实例记录: " << published.error() << "\n";
  }
  return server.run_until(front);
}

}  // namespace fissora::shell
