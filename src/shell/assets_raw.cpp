// The embedded page files stored as they are: the Windows build has no Brotli
// library (Debian ships none for MinGW), and the page is small.
#include "shell/assets.h"

namespace fissora::shell {

std::optional<std::string> decode_embedded(std::string_view stored) { return std::string(stored); }

}  // namespace fissora::shell
