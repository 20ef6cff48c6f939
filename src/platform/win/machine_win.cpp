#include <windows.h>

#include "platform/machine.h"
#include "platform/machine_scripts.h"
#include "platform/paths.h"

namespace fissora::platform {

MachineQueryCommand machine_query_command() {
  // PowerShell from the system folder by its full path: a "powershell" found
  // first in the program's or the current folder is never started.
  std::wstring root(MAX_PATH, L'\0');
  const UINT n = ::GetSystemDirectoryW(root.data(), static_cast<UINT>(root.size()));
  root.resize(n > 0 && n < MAX_PATH ? n : 0);
  std::string program = root.empty() ? std::string("powershell")
                                     : path_text(std::filesystem::path(root) / L"WindowsPowerShell" /
                                                 L"v1.0" / L"powershell.exe");
  return {program, {"-NoProfile", "-NonInteractive", "-Command", std::string(kPowerShellMachineScript)}};
}

}  // namespace fissora::platform
