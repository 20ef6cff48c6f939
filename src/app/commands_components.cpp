// The component rows of the command table: the status, and the installer,
// which the environment page starts when no ffmpeg was found (the terminal
// has `fissora components install`).
#include <atomic>

#include "app/commands.h"
#include "components/installer.h"
#include "locate/component_status.h"

namespace fissora {

namespace {
// One installation at a time: a second one would fight over the same "bin" folder.
std::atomic<bool> g_installing{false};
}  // namespace

void add_component_commands(CommandTable& t) {
  t.push_back({"component_info", {}, CommandThread::Main,
               [](const CommandContext&, const Json&) -> CommandResult {
                 return component_info_json(component_status());
               }});
  t.push_back({"install_components", {}, CommandThread::Blocking,
               [](const CommandContext&, const Json&) -> CommandResult {
                 if (g_installing.exchange(true)) return make_error("组件正在安装，请稍候");
                 struct Release {
                   ~Release() { g_installing = false; }
                 } release;
                 auto r = install_components("");
                 if (!r) return make_error(r.error());
                 return Json(component_info_json(r.value()));
               }});
  t.push_back({"install_progress", {}, CommandThread::Main,
               [](const CommandContext&, const Json&) -> CommandResult {
                 const InstallProgress p = install_progress();
                 Json j = Json::object();
                 j["running"] = p.running;
                 j["step"] = p.step;
                 j["bytes"] = p.bytes;
                 return j;
               }});
}

}  // namespace fissora
