// Waiting for the user's request to stop a program that runs in a terminal
// (Ctrl-C, SIGTERM; Windows: Ctrl-C, Ctrl-Break, closing the console).
#pragma once

namespace fissora::platform {

// Takes over Ctrl-C, SIGTERM and SIGHUP (console events on Windows) for the
// whole program: they no longer end it but become stop requests. Idempotent.
void block_stop_signals();
// Returns when a stop request arrives; each request wakes one call.
void wait_for_stop_request();

}  // namespace fissora::platform
