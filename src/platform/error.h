// System error texts in the one form the program shows them:
// the system's message for the code, then " (os error N)".
#pragma once

#include <string>

namespace fissora::platform {

std::string os_error_text(int code);
// The calling thread's last error code (errno / GetLastError).
int last_os_error();
inline std::string last_os_error_text() { return os_error_text(last_os_error()); }

}  // namespace fissora::platform
