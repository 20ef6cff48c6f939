// The program's own command line and console: arguments as UTF-8 text
// (Windows: read from the UTF-16 command line, never from the ANSI argv), and
// a console that shows UTF-8 output.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace fissora::platform {

// The arguments, program name first, as UTF-8. POSIX: argv as given.
std::vector<std::string> utf8_arguments(int argc, char** argv);
// Windows: console output in UTF-8 and colour sequences understood where the
// console can (Windows 10 and later). Nothing on POSIX.
void console_setup();
// True when `f` is a terminal that shows colour sequences rather than printing them.
bool stream_supports_colour(std::FILE* f);

}  // namespace fissora::platform
