#include <windows.h>

#include "platform/signals.h"

namespace fissora::platform {

namespace {

HANDLE stop_event() {
  // Auto-reset: every request wakes exactly one wait.
  static HANDLE h = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  return h;
}

BOOL WINAPI on_console_event(DWORD type) {
  SetEvent(stop_event());
  // Closing the console, logging off and shutting down end the process as
  // soon as this handler returns. Holding it lets the program handle the
  // request (cancel the job, remove partial outputs); the program's own exit
  // ends this thread, and the system's grace period (about five seconds)
  // bounds the wait.
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void block_stop_signals() { SetConsoleCtrlHandler(on_console_event, TRUE); }

void wait_for_stop_request() { WaitForSingleObject(stop_event(), INFINITE); }

}  // namespace fissora::platform
