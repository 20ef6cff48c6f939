// What both shells add to the core: the folder rows of the command table
// (opening a folder in the file manager, listing the folders under a path for
// the loopback server's in-page folder browser), the one envelope in which
// both bridges answer the page, and the opener host they derive from.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "app/commands.h"
#include "app/host.h"
#include "text/result.h"

namespace fissora::shell {

// Opens an existing folder with the system's file manager. Anything else
// (a file, a missing path, an address) is refused: the page only ever asks
// for the output folder.
Status open_folder(const std::string& path);

// {"path": absolute path, "parent": its parent or "" at the root,
//  "dirs": [{"name": shown name, "path": the sub-folder}, sorted by name]}
// for the visible sub-folders. Every path is in the platform::path_ref form
// (the path's own text unless it is not UTF-8), so it leads back to the same
// folder when handed to this function or a job. An empty path means the
// home folder.
Result<nlohmann::ordered_json> list_folders(const std::string& path);

// Why a new folder's name cannot be used, or "" when it can. Names that
// would not survive on another system (reserved characters, a trailing dot
// or space) are refused everywhere, so that a folder travels.
std::string folder_name_problem(const std::string& name);

// Creates the folder `name` inside `parent` (which must exist) and answers
// its path in the path_ref form. An existing folder of that name is an error.
Result<std::string> make_folder(const std::string& parent, const std::string& name);

// The page's answer to one request, whichever bridge carries it:
// {"ok": true, "value": result} or {"ok": false, "error": message}, as JSON
// text. Text that is not UTF-8 is replaced, never a reason to lose the answer.
std::string reply_text(const CommandResult& r);

// Adds the rows both shells provide to a table (the core's table never holds
// them, so `fissora invoke` does not know them):
//   open_path {path: string}    → null; open_folder's error        async
//   list_folders {path: string} → list_folders's object ("" = home) async, blocking
//   make_folder {path, name}    → the new folder's path                blocking
void add_folder_commands(CommandTable& t);

// Opens web addresses through the platform opener; the shells derive from it.
class OpenerHost : public Host {
 public:
  Status open_external(const std::string& url) override;
};

// The words shown when the window cannot start.
inline constexpr const char* kNoDisplay =
    "无法打开窗口：没有可用的图形显示（DISPLAY / WAYLAND_DISPLAY 未设置）。\n"
    "可以改用 `fissora serve` 在浏览器中打开同一页面。";

}  // namespace fissora::shell
