// What both shells offer the page besides the command table: opening a folder
// in the file manager, and (for the in-page folder browser of the loopback
// server) listing the folders under a path.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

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
