/*
 * Arguments pass through as their bytes; colour is offered only when the stream is a terminal.
 */
#include <unistd.h>

#include "platform/console.h"

namespace fissora::platform {

std::vector<std::string> utf8_arguments(int argc, char** argv) { return {argv, argv + argc}; }

void console_setup() {}

bool stream_supports_colour(std::FILE* f) { return ::isatty(::fileno(f)) == 1; }

}  // namespace fissora::platform
