// What graphics hardware the system shows, as one text that changes when a
// card or its driver comes or goes. The encoder test's answer is kept between
// runs under it (env/encoder_memory.h).
#pragma once

#include <optional>
#include <string>

namespace fissora::platform {

// POSIX: the device nodes of /dev/dri and /dev/nvidia*, the NVIDIA driver's
// version line and the kernel's graphics drivers with their versions.
// Windows: nothing (the answer is then not kept between runs).
std::optional<std::string> graphics_signature();

}  // namespace fissora::platform
