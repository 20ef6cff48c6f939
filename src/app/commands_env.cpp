// Environment rows of the command table.
#include "app/commands.h"
#include "env/encoder_probe.h"
#include "env/env_report.h"
#include "locate/tool_locator.h"

namespace fissora {

// detect_encoder answers the locator's error when no tools are found. Otherwise it answers what
// probing the located ffmpeg returns. Both commands are Blocking, so the task runner runs them off
// the calling thread.
void add_env_commands(CommandTable& t) {
  t.push_back({"detect_encoder", {}, CommandThread::Blocking, [](const CommandContext&, const Json&) -> CommandResult {
                 auto tools = locate_tools();
                 if (!tools) return make_error(tools.error());
                 return Json(probe_best_encoder(tools->ffmpeg));
               }});
  t.push_back({"get_env_info", {}, CommandThread::Blocking, [](const CommandContext&, const Json&) -> CommandResult {
                 return env_report_json(build_env_report());
               }});
}

}  // namespace fissora
