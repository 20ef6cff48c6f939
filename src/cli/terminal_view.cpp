/*
 * Receives a job's events through emit and turns them into terminal output: each log line is
 * printed, and a single progress line is redrawn underneath it. Every event is handled under mu_.
 * On a TTY, the progress line is erased before each log line and drawn again after it, so the log
 * scrolls above it. Off a TTY, only log lines are written. wait_done blocks until a job:done event
 * has been stored, then returns the totals and whether any error was logged.
 */
#include "cli/terminal_view.h"

#include <cmath>

#include "job/events/events.h"
#include "text/terminal_text.h"
#include "text/text.h"

namespace fissora::cli {

namespace {
// Log kinds map to ANSI colour codes. Any unknown kind gets "", so its text prints uncoloured,
// followed only by the reset.
const char* colour_of(const std::string& kind) {
  if (kind == "banner") return "\x1b[1;36m";
  if (kind == "info") return "\x1b[34m";
  if (kind == "dim" || kind == "sep") return "\x1b[90m";
  if (kind == "file") return "\x1b[1m";
  if (kind == "ok") return "\x1b[32m";
  if (kind == "warn") return "\x1b[33m";
  if (kind == "err") return "\x1b[31m";
  return "";
}

std::string clock_text(double seconds) {
  // The negated comparison also catches NaN. The -1 that emit passes for "not known yet" is shown
  // as --:--, and so is infinity.
  if (!(seconds >= 0) || std::isinf(seconds)) return "--:--";
  // Rounds to the nearest second: 59.6 gives 60 and "01:00", while 3725 gives "1:02:05" once an
  // hour is reached.
  const auto s = static_cast<long long>(seconds + 0.5);
  char buf[32];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%02lld:%02lld", s / 60, s % 60);
  return buf;
}
}  // namespace

// started_ is set when the view is built, so the time left is measured from then, not from the
// first progress event.
TerminalView::TerminalView(std::FILE* out, bool tty) : out_(out), tty_(tty) {}

std::string TerminalView::progress_line(double percent, uint64_t file_index, uint64_t file_total,
                                        uint64_t copy_index, uint64_t copy_total, const std::string& stage,
                                        double seconds_left) {
  std::string line = "[" + text::fixed(percent, 1) + "%]";
  // The file and copy position is shown only when a file total above zero arrives.
  if (file_total > 0)
    line += " 素材 " + std::to_string(file_index) + "/" + std::to_string(file_total) + " · 第 " +
            std::to_string(copy_index) + "/" + std::to_string(copy_total) + " 份";
  if (!stage.empty()) line += " · " + stage;
  line += " · 剩余 " + clock_text(seconds_left);
  return line;
}

void TerminalView::clear_progress() {
  if (tty_ && !progress_.empty()) std::fputs("\r\x1b[2K", out_);
}

void TerminalView::draw_progress() {
  if (tty_ && !progress_.empty()) std::fputs(progress_.c_str(), out_);
  // The flush runs even off a TTY, so log lines appear at once.
  std::fflush(out_);
}

void TerminalView::emit(std::string_view event, const nlohmann::ordered_json& p) {
  std::lock_guard lk(mu_);
  if (event == "job:log") {
    // Log lines carry file and folder names, which may hold escape sequences.
    const std::string kind = p.value("kind", "info"), textv = text::terminal_safe(p.value("text", ""));
    // This is remembered before job:done arrives, so wait_done can report it however the job ends.
    if (kind == "err") done_.saw_error = true;
    clear_progress();
    if (tty_)
      std::fprintf(out_, "%s%s\x1b[0m\n", colour_of(kind), textv.c_str());
    else
      std::fprintf(out_, "%s\n", textv.c_str());
    draw_progress();
  } else if (event == "job:progress") {
    const double pct = p.value("percent", 0.0);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    // Extrapolates from the elapsed time: 30 s at 25% gives 30·75/25 = 90 s left. At 0.5% or below
    // it gives -1, shown as --:--, and at 100% or above it gives 0.
    const double left = pct > 0.5 && pct < 100 ? elapsed * (100 - pct) / pct : (pct >= 100 ? 0 : -1);
    clear_progress();
    progress_ = progress_line(pct, p.value("file_index", 0ULL), p.value("file_total", 0ULL),
                              p.value("copy_index", 0ULL), p.value("copy_total", 0ULL),
                              text::terminal_safe(std::string(stage_label(p.value("stage", "")))), left);
    draw_progress();
  } else if (event == "job:done") {
    clear_progress();
    // Emptying the line means later log lines are not followed by a redraw of a finished bar.
    progress_.clear();
    std::fflush(out_);
    done_.success = p.value("success", 0ULL);
    done_.failed = p.value("failed", 0ULL);
    done_.cancelled = p.value("cancelled", false);
    // The flag, not the notification alone, lets wait_done return when done arrived before it was
    // called and ignore spurious wakeups.
    done_flag_ = true;
    cv_.notify_all();
  }
}

TerminalView::Done TerminalView::wait_done() {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return done_flag_; });
  return done_;
}

}  // namespace fissora::cli
