// The GTK3 window with a WebKitGTK view on the embedded page, built as the
// library that `fissora` alone loads (shell/window_module.h).
//
// The page is served from the program through the "fissora" URL scheme. The
// bridge is one script-message handler whose replies settle the page's
// promises; main-thread commands run right here on the UI thread, the others
// on workers, and every reply and event is handed back to the UI thread with
// g_main_context_invoke_full, since WebKit may only be touched there. The
// window adds its own rows to the command table: the native folder dialog
// (pick_folder) and the folder rows both shells share.
#include "shell/window_gtk.h"

#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "app/commands.h"
#include "app/commands_shell.h"
#include "app/host.h"
#include "platform/clock.h"
#include "platform/opener.h"
#include "platform/paths.h"
#include "platform/thread.h"
#include "product/product.h"
#include "shell/assets.h"
#include "shell/instance.h"
#include "shell/window_module.h"
#include "text/json_text.h"

namespace fissora::shell {

namespace {

// The program's start (platform::monotonic_ms), handed over by the loader.
uint64_t g_program_start = 0;

constexpr const char* kScheme = "fissora";
constexpr const char* kStartUri = "fissora://app/index.html";

// The page's font list names the Windows and macOS fonts before the one a
// Linux desktop has ("Noto Sans CJK SC"). WebKitGTK asks fontconfig for every
// family it does not find before it falls back, for every size and weight at
// the page's first layout, which made the window's first paint far later
// than a bare WebKit window's. Here the list holds only families that match
// on Linux, so the text is drawn in the same fonts without the fruitless
// look-ups; the same for the fixed-width list ("Cascadia Mono", Consolas) of
// the log and the file names. `system-ui` is one of the fruitless ones:
// fontconfig has no such family, so WebKitGTK passed over it to Noto Sans CJK
// SC after the look-ups (text measures the same with and without it) and
// the page's first layout took 30-60 ms longer. (html:root outweighs the
// page's :root, html and body rules.)
constexpr const char* kLinuxFonts =
    "html:root { --mono: monospace; }\n"
    "html:root, html:root body { font-family: \"Noto Sans CJK SC\", sans-serif; }";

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

WindowCheck g_window_check = nullptr;

// The desktop's notifications go through a GApplication registered on the
// session bus under the program's id (the window itself runs without one).
// Without a session bus there is nothing to show them: none is started.
GApplication* notifier() {
  static GApplication* app = [] () -> GApplication* {
    const gchar* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    gchar* socket = g_build_filename(g_get_user_runtime_dir(), "bus", nullptr);
    const bool bus = (address && *address) || g_file_test(socket, G_FILE_TEST_EXISTS);
    g_free(socket);
    if (!bus) return nullptr;
    GApplication* a = g_application_new(product::kAppId, G_APPLICATION_NON_UNIQUE);
    GError* err = nullptr;
    if (!g_application_register(a, nullptr, &err)) {
      if (err) g_error_free(err);
      g_object_unref(a);
      return nullptr;
    }
    return a;
  }();
  return app;
}

// A long job ended while the window was not in front. UI thread.
void notify_job_end(WebKitWebView* view, const JobEndNotice& n) {
  GtkWidget* top = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
  if (!top || !GTK_IS_WINDOW(top) || gtk_window_is_active(GTK_WINDOW(top))) return;
  GApplication* app = notifier();
  if (!app) return;
  GNotification* note = g_notification_new(n.title.c_str());
  g_notification_set_body(note, n.body.c_str());
  g_application_send_notification(app, "job-end", note);
  g_object_unref(note);
}

}  // namespace

void WindowHost::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  if (event == "job:done") {
    if (auto n = job_end_notice(payload)) on_ui([this, n = *n] { notify_job_end(view, n); });
  }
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

void WindowHost::flush() {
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

double ms_since_start() { return static_cast<double>(platform::monotonic_ms() - g_program_start); }

void set_window_check(WindowCheck check) { g_window_check = check; }

namespace {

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

// The native folder dialog, modal to the window; `done` gets the chosen
// folder, or null when the dialog is closed without one. UI thread.
void pick_folder(Window* w, const std::string& title, const std::string& start, std::function<void(Json)> done) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), GTK_WINDOW(w->window),
                                                  GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "取消", GTK_RESPONSE_CANCEL,
                                                  "选择", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), FALSE);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  // Opens at the field's current folder; a folder that is gone leaves GTK's default.
  if (!start.empty() && platform::is_dir(platform::text_path(start)))
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), platform::text_path(start).c_str());
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  auto* held = new std::function<void(Json)>(std::move(done));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     std::unique_ptr<std::function<void(Json)>> finish(static_cast<std::function<void(Json)>*>(data));
                     Json value = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       if (char* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                         // A form that leads back to the folder even when its name is not text.
                         value = platform::path_ref(f);
                         g_free(f);
                       }
                     }
                     (*finish)(std::move(value));
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   held);
  gtk_widget_show(dialog);
}

// The window's rows: the shared folder rows, and
//   pick_folder {title: string, defaultPath: string} → the chosen folder
//   (platform::path_ref form) or null when none was chosen       async
// The dialog lives on the UI thread; the command's worker waits for its answer.
void add_window_commands(Window* w, CommandTable& t) {
  add_folder_commands(t);
  t.push_back({"pick_folder",
               {{"title", ArgType::String}, {"defaultPath", ArgType::String}},
               CommandThread::Async,
               [w](const CommandContext&, const Json& args) -> CommandResult {
                 auto chosen = std::make_shared<std::promise<Json>>();
                 auto answer = chosen->get_future();
                 on_ui([w, chosen, title = args.at("title").get<std::string>(),
                        start = args.at("defaultPath").get<std::string>()] {
                   pick_folder(w, title, start, [chosen](Json v) { chosen->set_value(std::move(v)); });
                 });
                 return answer.get();
               }});
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<Window*>(data);
  auto pending = std::make_shared<Pending>(reply, value);
  char* raw = jsc_value_to_string(value);
  auto parsed = parse_json_text(raw ? raw : "");
  g_free(raw);
  if (!parsed || !parsed.value().is_object()) {
    pending->finish(reply_text(make_error("无法读取页面的请求")));
    return TRUE;
  }
  const Json& msg = parsed.value();
  const std::string op = msg.value("op", "");
  if (op != "invoke") {
    pending->finish(reply_text(make_error("未知的请求: " + op)));
    return TRUE;
  }
  const Json cmd = msg.contains("cmd") ? msg["cmd"] : Json();
  if (!cmd.is_string()) {
    pending->finish(reply_text(make_error("缺少命令名")));
    return TRUE;
  }
  const Json args = msg.contains("args") ? msg["args"] : Json::object();
  w->dispatcher->dispatch(cmd.get<std::string>(), args, [pending](CommandResult r) {
    std::string text = reply_text(r);
    on_ui([pending, text = std::move(text)] { pending->finish(text); });
  });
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
  if (check_web_address(target))
    (void)platform::start_detached_thread([target] { (void)platform::open_with_default(target); });
  return TRUE;
}

int run_window() {
  const double entered = ms_since_start();
  // Named as the installed desktop entry, so a desktop shell ties the window
  // to it (Wayland's app id, X11's window class) and shows its name and icon.
  g_set_prgname(product::kAppId);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << shell::kNoDisplay << "\n";
    return 1;
  }

  auto* w = new Window;  // lives until the process ends
  w->started.library = entered;
  w->started.gtk_ready = ms_since_start();
  w->host = std::make_shared<WindowHost>();
  w->table = command_table();
  add_window_commands(w, w->table);
  w->dispatcher = std::make_unique<Dispatcher>(CommandContext{std::make_shared<AppState>(), w->host}, w->table);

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
  WebKitUserStyleSheet* fonts = webkit_user_style_sheet_new(kLinuxFonts, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                            WEBKIT_USER_STYLE_LEVEL_AUTHOR, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(content, fonts);
  webkit_user_style_sheet_unref(fonts);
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

  gtk_window_set_default_icon_name(product::kAppId);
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
  // A second start asks this window to come forward (shell/instance.h); the
  // ask arrives on a server thread, the window is the UI thread's.
  set_present_action([w] {
    g_idle_add(+[](gpointer self) -> gboolean {
      auto* win = static_cast<Window*>(self);
      if (win->window) gtk_window_present(GTK_WINDOW(win->window));
      return G_SOURCE_REMOVE;
    }, w);
  });
  g_signal_connect(w->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     set_present_action(nullptr);
                     static_cast<Window*>(self)->window = nullptr;
                     static_cast<Window*>(self)->host->view = nullptr;
                     gtk_main_quit();
                   }),
                   w);

  if (g_window_check) g_window_check(*w);
  webkit_web_view_load_uri(w->view, kStartUri);
  gtk_widget_show_all(w->window);
  w->started.window_shown = ms_since_start();
  gtk_main();
  return 0;
}

}  // namespace

}  // namespace fissora::shell

extern "C" __attribute__((visibility("default"))) int fissora_window_main(uint64_t started_ms) {
  fissora::shell::g_program_start = started_ms;
  return fissora::shell::run_window();
}
