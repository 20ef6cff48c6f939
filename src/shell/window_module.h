// The window is a library of its own (libfissora-window.so), loaded only when
// the program is started without a command. So the terminal commands and
// `fissora serve` never map the GTK and WebKitGTK libraries, and a system
// without that window (Windows opens the page over `serve`) simply has no such
// file. The library takes everything else from the program, which exports its
// symbols for it.
#pragma once

#include <cstdint>

namespace fissora::shell {

// Base name of the library file, for platform::dylib_file_name.
inline constexpr const char* kWindowModule = "fissora-window";
// Its one entry: runs the window until it is closed; the process exit status.
// `started_ms` is the program's start on platform::monotonic_ms's clock, so
// the library's timings count from the program's start, not from its load.
inline constexpr const char* kWindowEntry = "fissora_window_main";
using WindowEntry = int (*)(uint64_t started_ms);

}  // namespace fissora::shell
