// The parts of the GTK window that a test build of the window library reaches
// into: the window record, its event host, and the one place where such a
// build hooks in its own check. The product library only defines them.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "app/commands.h"
#include "shell/shell_common.h"

namespace fissora::shell {

// Events reach the page in batches: one script call per frame at most,
// carrying every event queued since the last one, in the order emitted. A
// chatty encoder sends thousands of log lines, and one script call each costs
// far more than the page's work on the line. An event after a quiet spell goes
// out at once. emit() may be called from any thread.
class WindowHost : public OpenerHost {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  WebKitWebView* view = nullptr;  // touched on the UI thread only

 private:
  static constexpr uint64_t kFrameMs = 16;
  void flush();  // UI thread

  std::mutex mu_;
  std::string queue_;          // comma-separated [event, payload] items
  bool flush_due_ = false;     // a flush is scheduled and will take the queue
  uint64_t last_flush_ms_ = 0;
};

// Milliseconds since the program's start (handed over by the loader).
struct StartTimes {
  double library = 0;      // the window library's entry ran
  double gtk_ready = 0;
  double window_shown = 0;
};

struct Window {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::shared_ptr<WindowHost> host;
  CommandTable table;   // the core's rows and the window's own
  std::unique_ptr<Dispatcher> dispatcher;
  StartTimes started;
};

// Milliseconds since the program's start.
double ms_since_start();

// A test build of the window library sets this from a static initialiser; it
// runs on the UI thread once the window and its view exist, before the page
// starts loading. The product library leaves it empty.
using WindowCheck = void (*)(Window&);
void set_window_check(WindowCheck check);

}  // namespace fissora::shell
