#include "app/host.h"

namespace fissora {

Status Host::open_external(const std::string&) { return make_error("此环境无法打开外部地址"); }

}  // namespace fissora
