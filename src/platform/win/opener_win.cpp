// ShellExecuteExW with the "open" verb: the registered handler of the address
// or folder starts on its own; nothing of ours waits for it. FISSORA_OPENER
// names a program started in its place with the target as its one argument
// (the tests record what would be opened), as on POSIX.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "platform/error.h"
#include "platform/opener.h"
#include "platform/paths.h"
#include "platform/win/wide.h"

namespace fissora::platform {

namespace {

constexpr DWORD kFailWindowMs = 1500;

Status run_opener(const std::string& program, const std::wstring& target) {
  const auto wprogram = win::widen_exact(program);
  if (!wprogram) return make_error(os_error_text(ERROR_NO_UNICODE_TRANSLATION));
  std::wstring cmd = win::command_line(*wprogram, {target});
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // Not tied to our lifetime: a browser it starts must survive us.
  if (!::CreateProcessW(wprogram->c_str(), cmd.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &si, &pi)) {
    return make_error("无法启动 " + program + ": " + last_os_error_text());
  }
  ::CloseHandle(pi.hThread);
  Status result = ok_status();
  if (::WaitForSingleObject(pi.hProcess, kFailWindowMs) == WAIT_OBJECT_0) {
    DWORD code = 0;
    if (::GetExitCodeProcess(pi.hProcess, &code) && code != 0)
      result = make_error(program + " 未能打开（退出码 " + std::to_string(code) + "）");
  }
  ::CloseHandle(pi.hProcess);
  return result;
}

}  // namespace

Status open_with_default(const std::string& target) {
  if (target.empty()) return make_error("没有要打开的地址");
  const auto wide = win::widen_exact(target);
  if (!wide) return make_error(os_error_text(ERROR_NO_UNICODE_TRANSLATION));
  if (auto opener = get_env("FISSORA_OPENER"); opener && !opener->empty()) return run_opener(*opener, *wide);

  // Shell handlers may be COM objects; ShellExecute wants COM set up on the
  // calling thread. S_FALSE (already set up here) also needs its uninitialise.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = wide->c_str();
  info.nShow = SW_SHOWNORMAL;
  const BOOL ok = ::ShellExecuteExW(&info);
  const DWORD e = ::GetLastError();
  if (SUCCEEDED(com)) ::CoUninitialize();
  if (ok) return ok_status();
  return make_error(os_error_text(static_cast<int>(e)));
}

}  // namespace fissora::platform
