// The HTTP library's entry: its table of what it offers.
#include "shell/http_module.h"
#include "shell/http_parts.h"

extern "C" const fissora::shell::HttpModule* fissora_http_module() {
  using namespace fissora::shell;
  static const HttpModule table{serve_page_over_http, ask_holder_to_present, start_http_presence_server};
  return &table;
}
