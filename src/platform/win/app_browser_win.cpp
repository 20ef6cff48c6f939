// Microsoft Edge as registered by its installer (App Paths), else at its
// usual place under Program Files.
#include <windows.h>

#include "platform/app_browser.h"
#include "platform/paths.h"
#include "platform/win/wide.h"

namespace fissora::platform {

namespace {

std::optional<fs::path> registered_edge(HKEY root) {
  wchar_t buf[MAX_PATH * 2];
  DWORD size = sizeof buf;
  // RRF_RT_REG_SZ also expands nothing: the App Paths default value is a plain path.
  if (::RegGetValueW(root, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe", nullptr,
                     RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring w(buf);
  if (w.size() >= 2 && w.front() == L'"' && w.back() == L'"') w = w.substr(1, w.size() - 2);
  const fs::path p(w);
  if (is_file(p)) return p;
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> app_browser() {
  if (auto v = get_env("FISSORA_APP_BROWSER"); v && !v->empty()) return text_path(*v);
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
    if (auto p = registered_edge(root)) return p;
  for (const char* var : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"}) {
    const auto base = get_env(var);
    if (!base || base->empty()) continue;
    const fs::path p = text_path(*base) / L"Microsoft" / L"Edge" / L"Application" / L"msedge.exe";
    if (is_file(p)) return p;
  }
  return std::nullopt;
}

}  // namespace fissora::platform
