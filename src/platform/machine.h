// How this system answers the machine query: the program to start and its
// arguments, the query script included (platform/machine_scripts.h).
#pragma once

#include <string>
#include <vector>

namespace fissora::platform {

struct MachineQueryCommand {
  std::string program;             // full path of the interpreter
  std::vector<std::string> args;   // the script text is one of them
};

// POSIX: /bin/sh -c <script>. Windows: PowerShell -NoProfile -NonInteractive -Command <script>.
MachineQueryCommand machine_query_command();

}  // namespace fissora::platform
