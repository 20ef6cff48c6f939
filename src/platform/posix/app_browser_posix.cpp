/*
 * Finds a browser program: FISSORA_APP_BROWSER when it is set and non-empty, else the first listed
 * name found as a regular file in a PATH folder.
 */
#include "platform/app_browser.h"
#include "platform/paths.h"
#include "text/text.h"

namespace fissora::platform {

std::optional<fs::path> app_browser() {
  if (auto v = get_env("FISSORA_APP_BROWSER"); v && !v->empty()) return text_path(*v);
  const auto path = get_env("PATH");
  if (!path) return std::nullopt;
  // Name order wins over PATH order: microsoft-edge in a late folder beats chromium in an earlier
  // one.
  for (const char* name : {"microsoft-edge", "chromium", "google-chrome"}) {
    for (const auto& dir : text::split(*path, path_list_separator())) {
      if (dir.empty()) continue;
      const fs::path file = text_path(dir) / name;
      if (is_file(file)) return file;
    }
  }
  return std::nullopt;
}

}  // namespace fissora::platform
