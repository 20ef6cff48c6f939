// The HTTP parts linked into the program (Windows: one program, no libraries
// of its own beside it).
#include "shell/http_module.h"

namespace fissora::shell {

const Result<const HttpModule*>& http_module() {
  static const Result<const HttpModule*> module = fissora_http_module();
  return module;
}

}  // namespace fissora::shell
