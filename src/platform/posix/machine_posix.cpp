/*
 * No argument follows the script, so its optional folder is unset and it reads from /.
 */
#include "platform/machine.h"
#include "platform/machine_scripts.h"

namespace fissora::platform {

MachineQueryCommand machine_query_command() {
  return {"/bin/sh", {"-c", std::string(kPosixMachineScript)}};
}

}  // namespace fissora::platform
