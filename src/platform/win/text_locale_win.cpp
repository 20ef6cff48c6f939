#include "platform/text_locale.h"

namespace fissora::platform {

// The Windows builds of the libraries convert names through UTF-16.
Utf8TextScope::Utf8TextScope() = default;
Utf8TextScope::~Utf8TextScope() = default;

}  // namespace fissora::platform
