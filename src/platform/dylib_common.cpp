/*
 * Turns a missing export from dylib_symbol into an error naming both the symbol and the library.
 */
#include "platform/dylib.h"

namespace fissora::platform {

Result<void*> dylib_require(const Dylib& lib, const std::string& file_name, const char* name) {
  if (void* p = dylib_symbol(lib, name)) return p;
  return make_error("系统库 " + file_name + " 中没有 " + name + "（版本不符？）");
}

}  // namespace fissora::platform
