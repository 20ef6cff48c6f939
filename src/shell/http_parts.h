// The HTTP library's own names for what it offers (shell/http_module.h), so
// that they never meet the program's functions of the same purpose.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/instance.h"
#include "text/result.h"

namespace fissora::shell {

// The page's loopback server (shell/serve.h, serve_page_until).
int serve_page_over_http(int port, const std::function<int(const std::string& url)>& front,
                         platform::InstanceSlot* slot);
// A second start's question to the holder of `r`: its answer's `shown`, or
// nothing when no Fissora with that token answers there.
std::optional<bool> ask_holder_to_present(const InstanceRecord& r);
// The answer of a window that is its own (shell/instance.h, start_presence_server).
Result<std::unique_ptr<PresenceServer>> start_http_presence_server(platform::InstanceSlot& slot);

}  // namespace fissora::shell
