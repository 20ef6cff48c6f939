// The window's own check, built only into the test build of the window
// library (build/window-check/, beside a copy of the program): with
// FISSORA_SMOKE_DIR set, after the first paint it checks the bridge and an
// event sent from a worker, reports the stored source folder and stores a new
// one (a second run shows whether settings survive), takes in a burst of
// 10,000 events, shrinks the window below its minimum, saves a screenshot and
// the timings there, and closes the window.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/paths.h"
#include "shell/window_gtk.h"
#include "text/json_text.h"

namespace fissora::shell {

namespace {

struct Smoke {
  Window* w;
  std::string dir;
  Json report = Json::object();
};

// Milliseconds since the program's start at each step of the start-up: where
// the time to the first paint goes.
Json g_steps = Json::object();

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
// the log page then holds 3000 lines (it draws only those in view, and says
// at its top how many it left out).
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
        "const frames = () => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
        "window.ZMApp.goto('log');"
        "await frames();"
        // The log page draws the lines in view, the newest at the bottom, each
        // with its place among the rows; its top row says what it left out.
        "const view = document.getElementById('logView');"
        "const shown = view.querySelectorAll('.log-line');"
        "const end = shown.length ? shown[shown.length - 1] : null;"
        "view.scrollTop = 0;"
        "await frames();"
        "const gap = view.querySelector('.log-gap');"
        "const out = {t1, badge, lines: end ? Number(end.dataset.row) + 1 - (gap ? 1 : 0) : 0, drawn: shown.length,"
        "  last: end ? end.textContent : '', gap: gap ? gap.textContent : ''};"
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

void smoke_probe(std::shared_ptr<Smoke> s, const std::string& drawn_after_paint);

void smoke_start(Window* w, const std::string& dir) {
  auto s = std::make_shared<Smoke>(Smoke{w, dir});
  // First paint: the page loaded and two frames on. The first page drawn:
  // the content area filled and two frames on, timed from the same start so
  // that a page that paints its frame before its content shows both.
  const std::string first_paint =
      "const frames = () => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
      "window.__smokePageDrawn = (async () => {"
      "  while (!document.getElementById('content').childElementCount) await new Promise(r => requestAnimationFrame(r));"
      "  await frames(); return performance.now(); })();"
      "await frames();"
      "window.__smokePainted = performance.now();"
      "const nav = performance.getEntriesByType('navigation')[0] || {};"
      "const at = (t) => Math.round(t || 0);"
      "return JSON.stringify({title: document.title, href: location.href,"
      " timing: {response_end: at(nav.responseEnd), dom_interactive: at(nav.domInteractive),"
      "  dom_content_loaded: at(nav.domContentLoadedEventEnd), load_end: at(nav.loadEventEnd), painted: at(performance.now()),"
      "  first_contentful_paint: at((performance.getEntriesByName('first-contentful-paint')[0] || {}).startTime),"
      "  resources: performance.getEntriesByType('resource').map(r => [r.name.replace(/^.*\\//, ''), at(r.startTime), at(r.responseEnd)])}});";
  run_js(w->view, first_paint, [s](std::string text) {
    s->report["first_paint_ms"] = ms_since_start();
    s->report["steps"] = g_steps;
    // The same moment on the system's monotonic clock, for a caller that
    // measures from before it started the program (bench/window.sh).
    s->report["first_paint_clock_ms"] = platform::monotonic_ms();
    s->report["page"] = text;
    // The engine's first contentful paint on the same clock: that many ms
    // before the two frames above ended.
    if (auto page = parse_json_text(text); page && page.value().contains("timing")) {
      const auto& t = page.value()["timing"];
      if (t.value("first_contentful_paint", 0.0) > 0)
        s->report["first_contentful_paint_clock_ms"] = s->report["first_paint_clock_ms"].get<double>() -
                                                       (t.value("painted", 0.0) - t.value("first_contentful_paint", 0.0));
    }
    const std::string drawn = "return String(await window.__smokePageDrawn - window.__smokePainted);";
    run_js(s->w->view, drawn, [s](std::string later) { smoke_probe(s, later); });
  });
}

// After the first page is drawn: the bridge, the window's rows, a worker's
// event, the stored folders and a burst of events.
void smoke_probe(std::shared_ptr<Smoke> s, const std::string& drawn_after_paint) {
  // How long after the first paint the first page was drawn (negative when
  // it came with it).
  const double later = std::atof(drawn_after_paint.c_str());
  s->report["page_drawn_clock_ms"] = s->report["first_paint_clock_ms"].get<double>() + std::max(0.0, later);
  const std::string probe =
      "const running = await window.ZMBridge.invoke('is_running', {});"
      // The window's own rows of the command table answer through the same bridge.
      "window.__smokeRows = {"
      "  open_missing: await window.ZMBridge.openPath('/smoke/missing').then(() => 'opened', e => String(e)),"
      "  pick_without_title: await window.ZMBridge.invoke('pick_folder', {}).then(() => 'picked', e => String(e)),"
      "  listed: await window.ZMBridge.invoke('list_folders', {path: '/'}).then(l => l.path, e => 'error: ' + e)};"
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
          " size: [window.innerWidth, window.innerHeight], stored_src: stored.srcDir || '', rows: window.__smokeRows});";
      run_js(s->w->view, ready, [s](std::string ready_text) {
        s->report["ready_ms"] = ms_since_start();
        s->report["ready"] = ready_text;
        smoke_burst(s);
      });
    });
  });
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (g_steps.empty()) {
    g_steps["window_library"] = w->started.library;
    g_steps["gtk_ready"] = w->started.gtk_ready;
    g_steps["window_shown"] = w->started.window_shown;
  }
  if (event == WEBKIT_LOAD_COMMITTED) g_steps["load_committed"] = ms_since_start();
  if (event != WEBKIT_LOAD_FINISHED || g_steps.contains("load_finished")) return;
  g_steps["load_finished"] = ms_since_start();
  if (auto dir = platform::get_env("FISSORA_SMOKE_DIR"); dir && !dir->empty()) smoke_start(w, *dir);
}

void attach(Window& w) { g_signal_connect(w.view, "load-changed", G_CALLBACK(on_load_changed), &w); }

// Set when the library is loaded, before its entry runs.
const bool kAttached = (set_window_check(attach), true);

}  // namespace

}  // namespace fissora::shell
