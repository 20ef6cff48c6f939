// The shells' HTTP parts are a library of their own (libfissora-http.so),
// loaded when one of them is first needed: the page's loopback server
// (`fissora serve`), the window's answer to a second start and that start's
// question. The HTTP library they are built on brings OpenSSL, zlib and
// Brotli's encoder, and OpenSSL sets itself up as it is loaded: most of every
// terminal command's own start went there, though none of them speaks HTTP.
// Like the window's library, it takes the core's symbols from the program.
// Windows links these parts into its one program.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/instance.h"
#include "text/result.h"

namespace fissora::shell {

// Base name of the library file, for platform::dylib_file_name.
inline constexpr const char* kHttpModule = "fissora-http";
// Its one entry, a C function that answers the table below.
inline constexpr const char* kHttpEntry = "fissora_http_module";

// What the library offers; each is described where the program calls it
// (shell/serve.h, shell/instance.h).
struct HttpModule {
  int (*serve_page_until)(int port, const std::function<int(const std::string& url)>& front,
                          platform::InstanceSlot* slot);
  std::optional<bool> (*ask_to_present)(const InstanceRecord& record);
  Result<std::unique_ptr<PresenceServer>> (*start_presence_server)(platform::InstanceSlot& slot);
};
using HttpEntry = const HttpModule* (*)();

// The library's table, loaded at the first call (beside the program, else in
// its installed library folder). Error: "无法载入程序库 libfissora-http.so（…）",
// for the command that needed it; every other command runs without it.
const Result<const HttpModule*>& http_module();

}  // namespace fissora::shell

// The entry itself, defined in the library (linked into the Windows program).
extern "C" const fissora::shell::HttpModule* fissora_http_module();
