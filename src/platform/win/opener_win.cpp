// ShellExecuteW with the "open" verb: the registered handler of the address or
// folder starts on its own; nothing of ours waits for it.
#include <windows.h>
#include <shellapi.h>

#include "platform/error.h"
#include "platform/opener.h"
#include "platform/paths.h"

namespace fissora::platform {

Status open_with_default(const std::string& target) {
  if (target.empty()) return make_error("没有要打开的地址");
  const std::wstring wide = text_path(target).wstring();
  const auto r = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // Values above 32 mean success; the others are SE_ERR codes that GetLastError explains.
  if (r > 32) return ok_status();
  return make_error(last_os_error_text());
}

}  // namespace fissora::platform
