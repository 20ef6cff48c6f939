// The GTK3 window with a WebKitGTK view on the embedded page, built as the
// library that `fissora` alone loads (shell/window_module.h).
//
// The page is served from the program through the "fissora" URL scheme. The
// bridge is one script-message handler whose replies settle the page's
// promises; main-thread commands run right here on the UI thread, the others
// on workers, and every reply and event is handed back to the UI thread with
// g_main_context_invoke_full, since WebKit may only be touched there.
//
// FISSORA_SMOKE_DIR (tests only): after the first paint, check the bridge and
// an event sent from a worker, report the stored source folder and store a
// new one (a second run shows whether settings survive), save a screenshot
// and the timings there, quit.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/commands.h"
#include "app/commands_shell.h"
#include "app/product.h"
#include "options/job_config.h"
#include "platform/clock.h"
#include "platform/opener.h"
#include "platform/paths.h"
#include "shell/assets.h"
#include "shell/shell_common.h"
#include "shell/window_module.h"

namespace fissora::shell {

namespace {

// The program's start (platform::monotonic_ms), handed over by the loader.
uint64_t g_program_start = 0;

constexpr const char* kScheme = "fissora";
constexpr const char* kStartUri = "fissora://app/index.html";

// Runs `fn` on the UI thread (now, when called there; otherwise queued in order).
void on_ui(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string answer_text(const CommandResult& r) {
  Json j = Json::object();
  j["ok"] = r.ok();
  if (r)
    j["value"] = r.value();
  else
    j["error"] = r.error();
  return dump(j);
}

struct Window;

// Events reach the page in batches: one script call per frame at most,
// carrying every event queued since the last one, in the order emitted. A
// chatty encoder sends thousands of log lines, and one script call each costs
// far more than the page's work on the line. An event after a quiet spell goes
// out at once.
class WindowHost : public shell::OpenerHost {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::string item = "[" + dump(Json(std::string(event))) + "," + dump(payload) + "]";
    guint delay_ms = 0;
    {
      std::lock_guard lk(mu_);
      if (!queue_.empty()) queue_ += ',';
      queue_ += item;
      if (flush_due_) return;
      flush_due_ = true;
      const uint64_t now = platform::monotonic_ms();
      if (now < last_flush_ms_ + kFrameMs) delay_ms = static_cast<guint>(last_flush_ms_ + kFrameMs - now);
    }
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, delay_ms,
        [](gpointer self) -> gboolean {
          static_cast<WindowHost*>(self)->flush();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }
  WebKitWebView* view = nullptr;  // touched on the UI thread only

 private:
  static constexpr uint64_t kFrameMs = 16;

  // UI thread.
  void flush() {
    std::string batch;
    {
      std::lock_guard lk(mu_);
      batch.swap(queue_);
      flush_due_ = false;
      last_flush_ms_ = platform::monotonic_ms();
    }
    if (!view || batch.empty()) return;
    const std::string script = "window.__zmEvents && window.__zmEvents([" + batch + "]);";
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  std::mutex mu_;
  std::string queue_;          // comma-separated [event, payload] items
  bool flush_due_ = false;     // a flush is scheduled and will take the queue
  uint64_t last_flush_ms_ = 0;
};

struct Window {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::shared_ptr<WindowHost> host;
  std::unique_ptr<Dispatcher> dispatcher;
  bool smoke_started = false;
  // Milliseconds since the program's start at each step of the start-up, for
  // the window check's report (where the time to the first paint goes).
  Json steps = Json::object();
};

// A pending reply: keeps the reply object and the JavaScript context of the
// message alive until the answer is ready.
struct Pending {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  Pending(WebKitScriptMessageReply* r, JSCValue* v)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(jsc_value_get_context(v)))) {}
  ~Pending() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  void finish(const std::string& text) {
    JSCValue* v = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
  }
};

void pick_folder(Window* w, std::shared_ptr<Pending> pending, const std::string& title, const std::string& start) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), GTK_WINDOW(w->window),
                                                  GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "取消", GTK_RESPONSE_CANCEL,
                                                  "选择", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), FALSE);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  // Opens at the field's current folder; a folder that is gone leaves GTK's default.
  if (!start.empty() && platform::is_dir(platform::text_path(start)))
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), platform::text_path(start).c_str());
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  auto* held = new std::shared_ptr<Pending>(std::move(pending));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     auto* p = static_cast<std::shared_ptr<Pending>*>(data);
                     Json value = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       if (char* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                         // A form that leads back to the folder even when its name is not text.
                         value = platform::path_ref(f);
                         g_free(f);
                       }
                     }
                     (*p)->finish(answer_text(CommandResult(value)));
                     delete p;
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   held);
  gtk_widget_show(dialog);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<Window*>(data);
  auto pending = std::make_shared<Pending>(reply, value);
  char* raw = jsc_value_to_string(value);
  auto parsed = parse_json_text(raw ? raw : "");
  g_free(raw);
  if (!parsed || !parsed.value().is_object()) {
    pending->finish(answer_text(make_error("无法读取页面的请求")));
    return TRUE;
  }
  const Json& msg = parsed.value();
  const std::string op = msg.value("op", "");
  if (op == "invoke") {
    const Json cmd = msg.contains("cmd") ? msg["cmd"] : Json();
    if (!cmd.is_string()) {
      pending->finish(answer_text(make_error("缺少命令名")));
      return TRUE;
    }
    const Json args = msg.contains("args") ? msg["args"] : Json::object();
    w->dispatcher->dispatch(cmd.get<std::string>(), args, [pending](CommandResult r) {
      std::string text = answer_text(r);
      on_ui([pending, text = std::move(text)] { pending->finish(text); });
    });
  } else if (op == "pickFolder") {
    const Json t = msg.contains("title") ? msg["title"] : Json();
    const Json d = msg.contains("defaultPath") ? msg["defaultPath"] : Json();
    pick_folder(w, pending, t.is_string() ? t.get<std::string>() : "选择文件夹", d.is_string() ? d.get<std::string>() : "");
  } else if (op == "openPath") {
    const Json p = msg.contains("path") ? msg["path"] : Json();
    const std::string path = p.is_string() ? p.get<std::string>() : "";
    // The opener waits a moment for a failing file manager; not on the UI thread.
    std::thread([pending, path] {
      auto r = shell::open_folder(path);
      std::string text = answer_text(r ? CommandResult(Json(nullptr)) : CommandResult(make_error(r.error())));
      on_ui([pending, text = std::move(text)] { pending->finish(text); });
    }).detach();
  } else {
    pending->finish(answer_text(make_error("未知的请求: " + op)));
  }
  return TRUE;
}

void serve_scheme(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "";
  const std::string* bytes = path.rfind("/__shell/", 0) == 0 ? nullptr : shell::find_asset(path);
  if (!bytes) {
    GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  // The table lives as long as the program; the stream may point into it.
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes->data(), static_cast<gssize>(bytes->size()), nullptr);
  const std::string mime(shell::mime_type(path.empty() || path == "/" ? "/index.html" : path));
  const std::string type = mime.substr(0, mime.find(';'));
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(bytes->size()), type.c_str());
  g_object_unref(stream);
}

// Only the embedded page may be shown; web addresses go to the system browser.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri ? uri : "";
  if (target.rfind(std::string(kScheme) + "://", 0) == 0 && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
    return FALSE;
  webkit_policy_decision_ignore(decision);
  if (check_web_address(target)) std::thread([target] { (void)platform::open_with_default(target); }).detach();
  return TRUE;
}

// ---- the smoke check (FISSORA_SMOKE_DIR) ----

struct Smoke {
  Window* w;
  std::string dir;
  Json report = Json::object();
};

using JsDone = std::function<void(std::string)>;

void run_js(WebKitWebView* view, const std::string& body, JsDone done) {
  auto* boxed = new JsDone(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* obj, GAsyncResult* res, gpointer data) {
        std::unique_ptr<JsDone> cb(static_cast<JsDone*>(data));
        GError* err = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(obj), res, &err);
        std::string text;
        if (v) {
          char* s = jsc_value_to_string(v);
          text = s ? s : "";
          g_free(s);
          g_object_unref(v);
        } else {
          text = std::string("error: ") + (err ? err->message : "?");
          if (err) g_error_free(err);
        }
        (*cb)(text);
      },
      boxed);
}

double ms_since_start() { return static_cast<double>(platform::monotonic_ms() - g_program_start); }

void smoke_finish(std::shared_ptr<Smoke> s) {
  std::ofstream(s->dir + "/smoke.json") << s->report.dump(2) << "\n";
  gtk_widget_destroy(s->w->window);
}

void smoke_snapshot(std::shared_ptr<Smoke> s) {
  webkit_web_view_get_snapshot(
      s->w->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* obj, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::shared_ptr<Smoke>> sp(static_cast<std::shared_ptr<Smoke>*>(data));
        auto smoke = *sp;
        GError* err = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(obj), res, &err);
        if (surface) {
          const std::string png = smoke->dir + "/window.png";
          smoke->report["screenshot"] =
              cairo_surface_write_to_png(surface, png.c_str()) == CAIRO_STATUS_SUCCESS ? png : "";
          cairo_surface_destroy(surface);
        } else {
          smoke->report["screenshot_error"] = err ? err->message : "?";
          if (err) g_error_free(err);
        }
        smoke_finish(smoke);
      },
      new std::shared_ptr<Smoke>(s));
}

// Asks for a window smaller than the minimum; the page must still get 940 × 660.
void smoke_shrink(std::shared_ptr<Smoke> s) {
  gtk_window_resize(GTK_WINDOW(s->w->window), 500, 400);
  const std::string measure =
      "await new Promise(r => setTimeout(r, 700));"
      "return JSON.stringify([window.innerWidth, window.innerHeight]);";
  run_js(s->w->view, measure, [s, measure](std::string size) {
    s->report["shrunk_size"] = size;
    gtk_window_resize(GTK_WINDOW(s->w->window), 1180, 800);
    run_js(s->w->view, measure, [s](std::string) { smoke_snapshot(s); });
  });
}

// 10,000 job:log events from a worker, as a long job with chatty ffmpeg
// output sends them: the time until the page has taken in the last one, and
// the log page then holds 3000 lines.
void smoke_burst(std::shared_ptr<Smoke> s) {
  constexpr int kBurst = 10000;
  const std::string setup =
      "window.__burst = new Promise(r => { let n = 0; window.ZMBridge.listen('job:log', e => {"
      "  if (e.payload && String(e.payload.text).startsWith('burst ') && ++n === 10000) r(performance.now()); }); });"
      "return String(performance.now());";
  run_js(s->w->view, setup, [s](std::string t0) {
    auto host = s->w->host;
    std::thread([host] {
      for (int i = 0; i < kBurst; ++i) {
        Json payload = Json::object();
        payload["kind"] = "dim";
        payload["text"] = "burst " + std::to_string(i);
        host->emit("job:log", payload);
      }
    }).detach();
    const std::string wait =
        "const t1 = await Promise.race([window.__burst, new Promise(r => setTimeout(() => r(-1), 60000))]);"
        "const badge = document.getElementById('logBadge').textContent;"
        "window.ZMApp.goto('log');"
        "const lines = document.querySelectorAll('#logView .log-line');"
        "const out = {t1, badge, lines: lines.length, last: lines.length ? lines[lines.length - 1].textContent : ''};"
        "window.ZMApp.goto('fission');"
        "return JSON.stringify(out);";
    run_js(s->w->view, wait, [s, t0](std::string text) {
      auto r = parse_json_text(text);
      if (r && r.value().is_object()) {
        Json j = r.value();
        const double t1 = j["t1"].is_number() ? j["t1"].get<double>() : -1;
        j["ms"] = t1 < 0 ? -1.0 : t1 - std::stod(t0);
        s->report["burst"] = j;
      } else {
        s->report["burst"] = text;
      }
      smoke_shrink(s);
    });
  });
}

void smoke_start(Window* w, const std::string& dir) {
  auto s = std::make_shared<Smoke>(Smoke{w, dir});
  const std::string first_paint =
      "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
      "const nav = performance.getEntriesByType('navigation')[0] || {};"
      "const at = (t) => Math.round(t || 0);"
      "return JSON.stringify({title: document.title, href: location.href,"
      " timing: {response_end: at(nav.responseEnd), dom_interactive: at(nav.domInteractive),"
      "  dom_content_loaded: at(nav.domContentLoadedEventEnd), load_end: at(nav.loadEventEnd), painted: at(performance.now()),"
      "  resources: performance.getEntriesByType('resource').map(r => [r.name.replace(/^.*\\//, ''), at(r.startTime), at(r.responseEnd)])}});";
  run_js(w->view, first_paint, [s](std::string text) {
    s->report["first_paint_ms"] = ms_since_start();
    s->report["steps"] = s->w->steps;
    // The same moment on the system's monotonic clock, for a caller that
    // measures from before it started the program (bench/window.sh).
    s->report["first_paint_clock_ms"] = platform::monotonic_ms();
    s->report["page"] = text;
    const std::string probe =
        "const running = await window.ZMBridge.invoke('is_running', {});"
        "window.__smokeEvent = new Promise(r => window.ZMBridge.listen('job:log', e => {"
        "  if (e.payload && e.payload.text === 'smoke: worker event') r(e.payload.kind); }));"
        "return JSON.stringify(running);";
    run_js(s->w->view, probe, [s](std::string running) {
      s->report["is_running"] = running;
      auto host = s->w->host;
      std::thread([host] {
        Json payload = Json::object();
        payload["kind"] = "info";
        payload["text"] = "smoke: worker event";
        host->emit("job:log", payload);
      }).detach();
      const std::string wait_event =
          "return await Promise.race([window.__smokeEvent,"
          " new Promise(r => setTimeout(() => r('timeout'), 5000))]);";
      run_js(s->w->view, wait_event, [s](std::string kind) {
        s->report["worker_event"] = kind;
        const std::string ready =
            "const t0 = performance.now();"
            "while (!document.documentElement.dataset.ready && performance.now() - t0 < 20000)"
            "  await new Promise(r => setTimeout(r, 20));"
            "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
            "const stored = JSON.parse(localStorage.getItem('zm-fissora-v2') || '{}');"
            "window.ZMApp.setDirs('/smoke/src', '/smoke/dst');"
            "return JSON.stringify({ready: !!document.documentElement.dataset.ready,"
            " sub: document.getElementById('pageSub').textContent,"
            " size: [window.innerWidth, window.innerHeight], stored_src: stored.srcDir || ''});";
        run_js(s->w->view, ready, [s](std::string ready_text) {
          s->report["ready_ms"] = ms_since_start();
          s->report["ready"] = ready_text;
          smoke_burst(s);
        });
      });
    });
  });
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) w->steps["load_committed"] = ms_since_start();
  if (event == WEBKIT_LOAD_FINISHED && !w->steps.contains("load_finished")) w->steps["load_finished"] = ms_since_start();
  if (event != WEBKIT_LOAD_FINISHED || w->smoke_started) return;
  if (auto dir = platform::get_env("FISSORA_SMOKE_DIR"); dir && !dir->empty()) {
    w->smoke_started = true;
    smoke_start(w, *dir);
  }
}

int run_window() {
  const double entered = ms_since_start();
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << shell::kNoDisplay << "\n";
    return 1;
  }

  auto* w = new Window;  // lives until the process ends
  w->steps["window_library"] = entered;
  w->steps["gtk_ready"] = ms_since_start();
  w->host = std::make_shared<WindowHost>();
  w->dispatcher = std::make_unique<Dispatcher>(CommandContext{std::make_shared<AppState>(), w->host});

  // The page's stored settings live in the program's own data folder.
  std::string data_root = platform::appdata_env().value_or(platform::path_text(platform::temp_dir()));
  const std::string web_data = data_root + "/Fissora/webview";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", web_data.c_str(), "base-cache-directory", (web_data + "/cache").c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  webkit_web_context_register_uri_scheme(context, kScheme, serve_scheme, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_local(security, kScheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string* bridge = shell::find_asset("/__shell/bridge-gtk.js");
  WebKitUserScript* script = webkit_user_script_new(
      bridge ? bridge->c_str() : "", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-with-reply-received::zm", G_CALLBACK(on_message), w);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "zm", nullptr);

  w->view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  w->host->view = w->view;
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w);

  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(w->window, "main");
  gtk_window_set_role(GTK_WINDOW(w->window), "main");
  gtk_window_set_title(GTK_WINDOW(w->window), product::kWindowTitle);
  gtk_window_set_default_size(GTK_WINDOW(w->window), 1180, 800);
  GdkGeometry hints{};
  hints.min_width = 940;
  hints.min_height = 660;
  gtk_window_set_geometry_hints(GTK_WINDOW(w->window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  g_signal_connect(w->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<Window*>(self)->host->view = nullptr;
                     gtk_main_quit();
                   }),
                   w);

  webkit_web_view_load_uri(w->view, kStartUri);
  gtk_widget_show_all(w->window);
  w->steps["window_shown"] = ms_since_start();
  gtk_main();
  return 0;
}

}  // namespace

}  // namespace fissora::shell

extern "C" __attribute__((visibility("default"))) int fissora_window_main(uint64_t started_ms) {
  fissora::shell::g_program_start = started_ms;
  return fissora::shell::run_window();
}
