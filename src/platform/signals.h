// Waiting for the user's request to stop a program that runs in a terminal
// (Ctrl-C, SIGTERM; Windows: Ctrl-C, Ctrl-Break, closing the console).
#pragma once

namespace fissora::platform {

// Call once, before any thread starts, so that every later thread inherits
// the blocked signals and only wait_for_stop_request() receives them.
void block_stop_signals();
// Returns when a stop request arrives.
void wait_for_stop_request();

}  // namespace fissora::platform
