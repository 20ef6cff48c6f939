// The whole run log of a job, as the file that keeps it holds it: what the
// page's "save" writes, however many lines its view left out.
#include <fstream>
#include <sstream>

#include "app/commands.h"
#include "platform/paths.h"
#include "text/text.h"

namespace fissora {

void add_job_log_commands(CommandTable& t) {
  // Optional "job": its id; else the job the snapshot shows. Null when that
  // job kept no file (no data folder).
  t.push_back({"job_log", {}, CommandThread::Blocking, [](const CommandContext& ctx, const Json& args) -> CommandResult {
                 const auto id = args.find("job");
                 const uint64_t want = id != args.end() && id->is_number_unsigned() ? id->get<uint64_t>() : 0;
                 const auto info = ctx.state->journal->log_file(want);
                 if (!info) return Json(nullptr);
                 std::ifstream in(info->path, std::ios::binary);
                 if (!in) return make_error("无法读取任务日志: " + platform::path_text(info->path));
                 std::stringstream text;
                 text << in.rdbuf();
                 return Json{{"job", info->id},
                             {"started_at", info->started_at},
                             {"running", info->running},
                             {"capped", info->capped},
                             {"file", platform::path_text(info->path)},
                             {"text", text::repair_utf8(text.str())}};
               }});
}

}  // namespace fissora
