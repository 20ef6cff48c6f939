// Text from outside (file names, folder names, messages of other programs)
// on its way to a terminal. A name may carry escape sequences that retitle
// the window, clear the screen or rewrite earlier lines; shown escaped they
// are harmless and still tell the user what the name holds.
#pragma once

#include <string>
#include <string_view>

namespace fissora::text {

// Control characters (C0, DEL, C1) and the bidirectional overrides written as
// visible escapes: "\e" for ESC, "\a", "\b", "\t", "\n", "\r", otherwise
// "\xHH" for a byte below 0x80 and "\u{HHHH}" for a code point above.
// Everything else, invalid UTF-8 included, passes unchanged.
std::string terminal_safe(std::string_view s);

}  // namespace fissora::text
