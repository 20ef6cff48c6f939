#include <cerrno>
#include <cstring>

#include "platform/error.h"

namespace fissora::platform {

std::string os_error_text(int code) {
  char buf[256];
  // GNU strerror_r returns the message pointer; it may not use buf.
  const char* msg = ::strerror_r(code, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(code) + ")";
}

int last_os_error() { return errno; }

}  // namespace fissora::platform
