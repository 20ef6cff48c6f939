#include "platform/graphics.h"

namespace fissora::platform {

// Display adapters and their drivers are not read here yet: without a
// signature the encoder test runs in every program, as before.
std::optional<std::string> graphics_signature() { return std::nullopt; }

}  // namespace fissora::platform
