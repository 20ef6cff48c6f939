/* The yardstick for the window's start-up: the barest GTK3 + WebKitGTK window
 * showing a small static page, of the same size as fissora's window. It
 * reports its first paint (the page loaded, then two animation frames) and its
 * first contentful paint (the engine's paint timing) the same way fissora's
 * window check does, as times on the system's monotonic clock in
 * milliseconds, printed to standard output, and quits.
 *
 * Built by bench/window.sh:
 *   cc -O2 bare_window.c $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
 */
#include <gtk/gtk.h>
#include <stdio.h>
#include <time.h>
#include <webkit2/webkit2.h>

static const char* kPage =
    "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>bare</title>"
    "<style>body{font:14px sans-serif;margin:24px;background:#f5f7fb}h1{font-size:20px}</style></head>"
    "<body><h1>岚栖视频批量裂变工具</h1><p>A static page.</p></body></html>";

static double clock_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

static void painted(GObject* view, GAsyncResult* res, gpointer window) {
  GError* err = NULL;
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), res, &err);
  if (v) {
    /* The script answers how long ago, in ms, the page's first contentful
     * paint was (the browser's own paint timing). */
    const double now = clock_ms();
    printf("{\"first_paint_clock_ms\": %.0f, \"first_contentful_paint_clock_ms\": %.0f}\n", now,
           now - jsc_value_to_double(v));
    g_object_unref(v);
  } else {
    fprintf(stderr, "bare window: %s\n", err ? err->message : "script failed");
    if (err) g_error_free(err);
  }
  fflush(stdout);
  gtk_widget_destroy(GTK_WIDGET(window));
}

static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer window) {
  static const char* kTwoFrames =
      "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
      "const fcp = performance.getEntriesByName('first-contentful-paint')[0];"
      "return fcp ? performance.now() - fcp.startTime : 0;";
  static gboolean started = FALSE;
  if (event != WEBKIT_LOAD_FINISHED || started) return;
  started = TRUE;
  webkit_web_view_call_async_javascript_function(view, kTwoFrames, -1, NULL, NULL, NULL, NULL, painted, window);
}

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    fprintf(stderr, "bare window: no display\n");
    return 1;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 800);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
