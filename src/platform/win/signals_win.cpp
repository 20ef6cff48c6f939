#include <windows.h>

#include "platform/signals.h"

namespace fissora::platform {

namespace {

HANDLE stop_event() {
  // Auto-reset: every request wakes exactly one wait.
  static HANDLE h = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  return h;
}

BOOL WINAPI on_console_event(DWORD) {
  SetEvent(stop_event());
  return TRUE;
}

}  // namespace

void block_stop_signals() { SetConsoleCtrlHandler(on_console_event, TRUE); }

void wait_for_stop_request() { WaitForSingleObject(stop_event(), INFINITE); }

}  // namespace fissora::platform
