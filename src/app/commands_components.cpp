// The component status command. The installer has no page command: it runs
// from `fissora components install`.
#include "app/commands.h"
#include "components/component_status.h"

namespace fissora {

void add_component_commands(CommandTable& t) {
  t.push_back({"component_info", {}, CommandThread::Main,
               [](const CommandContext&, const Json&) -> CommandResult {
                 return component_info_json(component_status());
               }});
}

}  // namespace fissora
