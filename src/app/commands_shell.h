// The check behind open_external, shared with the shells.
#pragma once

#include <string_view>

#include "text/result.h"

namespace fissora {

// Ok for an http or https address with a host and no blank or control
// character; otherwise the Chinese refusal the page shows.
Status check_web_address(std::string_view url);

}  // namespace fissora
