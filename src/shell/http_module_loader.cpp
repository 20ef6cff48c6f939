// The HTTP library, loaded from beside the program or the installed
// program's library folder at its first use (shell/http_module.h).
#include <optional>

#include "locate/program_layout.h"
#include "platform/dylib.h"
#include "platform/paths.h"
#include "shell/http_module.h"

namespace fissora::shell {

namespace {

// Searches through find_private_library, starting from the program's own folder or from none when
// its path is unknown. It opens the library it finds and calls that library's entry; each failure
// becomes one message that names the library file.
Result<const HttpModule*> load_http_module() {
  const std::string name = platform::dylib_file_name(kHttpModule);
  const auto failed = [&](const std::string& why) { return make_error("无法载入程序库 " + name + "（" + why + "）"); };
  std::optional<std::filesystem::path> dir;
  if (auto exe = platform::exe_path(); exe && exe->has_parent_path()) dir = exe->parent_path();
  const auto found = find_private_library(dir, name);
  if (!found) {
    // The message names both folders that were searched.
    const std::string where = dir ? platform::path_text(*dir) + " 和 " + platform::path_text(private_library_dir(*dir))
                                  : std::string("程序所在的文件夹");
    return failed("在 " + where + " 中没有找到");
  }
  auto lib = platform::dylib_open(*found);
  if (!lib) return failed(lib.error());
  // The entry is looked up by its C name and cast to the table-returning signature.
  auto entry = reinterpret_cast<HttpEntry>(platform::dylib_symbol(lib.value(), kHttpEntry));
  if (!entry) return failed(platform::path_text(*found) + " 缺少入口");
  return entry();
}

}  // namespace

const Result<const HttpModule*>& http_module() {
  // Loaded once. A failure is kept as well, so later calls return the same error without searching
  // again.
  static const Result<const HttpModule*> module = load_http_module();
  return module;
}

}  // namespace fissora::shell
