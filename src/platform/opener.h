// Handing a web address or a folder to the system's default handler (the
// browser, the file manager). POSIX: xdg-open started without a shell, or the
// program named by FISSORA_OPENER (used by the tests to record what would be
// opened); Windows: ShellExecuteW.
#pragma once

#include <string>

#include "text/result.h"

namespace fissora::platform {

// Opens `target` (an address or a path, passed as one argument, never through
// a shell). Waits a moment for the opener to fail; an opener still running
// after that counts as success and is left to finish on its own.
// Error: the system's text, or the opener's exit status.
Status open_with_default(const std::string& target);

}  // namespace fissora::platform
