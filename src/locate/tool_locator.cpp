/*
 * Finds the one folder that holds ffmpeg and ffprobe and returns both paths from it. The search
 * walks up from the program's folder, checking each folder and its "bin". If that finds nothing it
 * tries the registered folder, then each PATH entry. locate_tools() with no arguments only gathers
 * the live program path, setting and PATH into a ToolSearch for the overload that searches, so the
 * search can also run on given values. Every file test goes through tool_file_name, so the Windows
 * ".exe" suffix applies everywhere.
 */
#include "locate/tool_locator.h"

#include "platform/paths.h"
#include "platform/settings.h"
#include "text/text.h"

namespace fissora {

namespace {
// The folder itself plus six above it. From /a/b/c the walk checks /a/b/c, /a/b, /a and / and then
// stops early at the root.
constexpr int kWalkLevels = 7;

#ifdef _WIN32
constexpr bool kExeSuffix = true;
#else
constexpr bool kExeSuffix = false;
#endif

// A tool file in D or D/bin; the folder that holds it.
std::optional<fs::path> tool_folder_at(const fs::path& d) {
  // Only ffmpeg decides the folder; ffprobe is looked for later, in whichever folder wins here.
  if (find_tool_in(d, "ffmpeg")) return d;
  if (find_tool_in(d / "bin", "ffmpeg")) return d / "bin";
  return std::nullopt;
}
}  // namespace

// "ffprobe" becomes "ffprobe.exe" on Windows and stays "ffprobe" elsewhere.
std::string tool_file_name(const std::string& base) { return kExeSuffix ? base + ".exe" : base; }

std::optional<fs::path> find_tool_in(const fs::path& folder, const std::string& base) {
  // Windows starts only ".exe" files: a bare "ffmpeg" there is not a program.
  const fs::path file = folder / tool_file_name(base);
  if (platform::is_file(file)) return file;
  return std::nullopt;
}

std::optional<std::string> registered_tool_dir() {
  auto v = platform::settings_get(kToolDirSetting);
  // A failed settings read and an absent value both give nothing; a value that trims to empty is
  // still returned.
  if (!v || !v.value()) return std::nullopt;
  return text::trim(*v.value());
}

fs::path local_bin_dir() {
  auto exe = platform::exe_path();
  // Without the program's path, "./bin" is relative to the current working folder.
  if (!exe || !exe->has_parent_path()) return fs::path(".") / "bin";
  return exe->parent_path() / "bin";
}

bool has_both_tools(const fs::path& folder) {
  return platform::is_file(folder / tool_file_name("ffmpeg")) &&
         platform::is_file(folder / tool_file_name("ffprobe"));
}

Result<ToolPaths> locate_tools(const ToolSearch& where) {
  // With no program folder, the registered folder and PATH are never tried.
  if (!where.program_dir) return make_error(kToolsNotFound);
  std::optional<fs::path> folder;
  fs::path d = *where.program_dir;
  for (int level = 0; level < kWalkLevels && !folder; ++level) {
    folder = tool_folder_at(d);
    if (folder) break;
    // A root ("/" is its own parent) or a relative path with no parent ends the walk.
    if (!d.has_parent_path() || d.parent_path() == d) break;
    d = d.parent_path();
  }
  // The registered folder is checked by itself, without the "bin" below it that the walk also
  // tries.
  if (!folder && where.registered) {
    const fs::path r = platform::text_path(text::trim(*where.registered));
    if (find_tool_in(r, "ffmpeg")) folder = r;
  }
  if (!folder && where.path_env) {
    for (const auto& piece : text::split(*where.path_env, platform::path_list_separator())) {
      const std::string p = text::trim(piece);
      // Empty or blank PATH entries are skipped instead of being read as the current folder.
      if (p.empty()) continue;
      // PATH folders count only with the platform's own program name.
      if (platform::is_file(platform::text_path(p) / tool_file_name("ffmpeg"))) {
        folder = platform::text_path(p);
        break;
      }
    }
  }
  // Both tools must come from the chosen folder; a missing ffprobe there is an error, not a reason
  // to search on.
  if (!folder) return make_error(kToolsNotFound);
  auto ffmpeg = find_tool_in(*folder, "ffmpeg");
  if (!ffmpeg) return make_error(platform::path_text(*folder) + " 下缺少 ffmpeg");
  auto ffprobe = find_tool_in(*folder, "ffprobe");
  if (!ffprobe) return make_error(platform::path_text(*folder) + " 下缺少 ffprobe");
  return ToolPaths{*ffmpeg, *ffprobe};
}

Result<ToolPaths> locate_tools() {
  ToolSearch where;
  // If the program's path is unknown, program_dir stays empty and the search fails at once.
  if (auto exe = platform::exe_path(); exe && exe->has_parent_path()) where.program_dir = exe->parent_path();
  where.registered = registered_tool_dir();
  where.path_env = platform::get_env("PATH");
  return locate_tools(where);
}

}  // namespace fissora
