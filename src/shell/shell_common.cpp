#include "shell/shell_common.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/commands_shell.h"
#include "job/input/probe.h"
#include "platform/opener.h"
#include "platform/paths.h"

namespace fissora::shell {

namespace fs = std::filesystem;

Status open_folder(const std::string& path) {
  if (path.empty()) return make_error("尚未设置成品目录");
  const fs::path dir = platform::text_path(path);
  if (!platform::is_dir(dir)) return make_error("文件夹不存在: " + path);
  // The folder itself, not the text form the page holds it in.
  return platform::open_with_default(platform::path_arg(dir));
}

Result<nlohmann::ordered_json> list_folders(const std::string& path) {
  fs::path dir;
  if (path.empty()) {
    auto home = platform::get_env("HOME");
    if (!home) home = platform::get_env("USERPROFILE");
    dir = home ? platform::text_path(*home) : fs::current_path();
  } else {
    dir = platform::text_path(path);
  }
  std::error_code ec;
  dir = fs::absolute(dir, ec).lexically_normal();
  if (ec || !platform::is_dir(dir)) return make_error("文件夹不存在: " + path);
  // A trailing separator would make "/a/b/" and "/a/b" two different texts.
  if (dir.has_relative_path() && dir.filename().empty()) dir = dir.parent_path();

  // Each folder is shown by its name as text and reached again through its
  // path_ref form: a name that is not UTF-8 (a GBK name from a Windows
  // archive) shows with U+FFFD but still opens.
  struct Entry {
    std::string name, ref;
  };
  std::vector<Entry> entries;
  // Files are counted so that a folder of videos does not read as empty.
  uint64_t files = 0, videos = 0;
  fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  if (ec) return make_error("无法读取文件夹: " + ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code dec;
    if (it->is_regular_file(dec) && !dec) {
      files += 1;
      if (is_video_file_name(it->path().filename())) videos += 1;
      continue;
    }
    if (!it->is_directory(dec) || dec) continue;
    std::string name = platform::path_text(it->path().filename());
    if (name.empty() || name[0] == '.') continue;
    entries.push_back({std::move(name), platform::path_ref(it->path())});
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name != b.name ? a.name < b.name : a.ref < b.ref; });

  nlohmann::ordered_json j;
  j["path"] = platform::path_ref(dir);
  j["parent"] = dir.has_relative_path() ? platform::path_ref(dir.parent_path()) : std::string();
  j["dirs"] = nlohmann::ordered_json::array();
  for (const auto& e : entries) j["dirs"].push_back({{"name", e.name}, {"path", e.ref}});
  j["files"] = files;
  j["videos"] = videos;
  return j;
}

std::string folder_name_problem(const std::string& name) {
  if (name.empty()) return "请输入文件夹名称";
  if (name == "." || name == "..") return "不能用 . 或 .. 作文件夹名称";
  if (name.size() > 200) return "文件夹名称太长";
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) return "文件夹名称不能含控制字符";
    if (std::string_view("/\\<>:\"|?*").find(static_cast<char>(c)) != std::string_view::npos)
      return "文件夹名称不能含 / \\ < > : \" | ? * 这些字符";
  }
  if (name.back() == ' ' || name.back() == '.' || name.front() == ' ') return "文件夹名称不能以空格开头，也不能以空格或句点结尾";
  return {};
}

Result<std::string> make_folder(const std::string& parent, const std::string& name) {
  if (auto problem = folder_name_problem(name); !problem.empty()) return make_error(problem);
  const fs::path dir = platform::text_path(parent);
  if (parent.empty() || !platform::is_dir(dir)) return make_error("文件夹不存在: " + parent);
  const fs::path target = dir / platform::text_path(name);
  std::error_code ec;
  if (fs::exists(target, ec)) return make_error("已有同名的文件或文件夹: " + name);
  if (!fs::create_directory(target, ec) || ec)
    return make_error("无法新建文件夹: " + (ec ? ec.message() : std::string("未知原因")));
  return platform::path_ref(target);
}

std::string reply_text(const CommandResult& r) {
  Json j = Json::object();
  j["ok"] = r.ok();
  if (r)
    j["value"] = r.value();
  else
    j["error"] = r.error();
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void add_folder_commands(CommandTable& t) {
  // The opener waits a moment for a failing file manager: never on the UI thread.
  t.push_back({"open_path",
               {{"path", ArgType::String}},
               CommandThread::Async,
               [](const CommandContext&, const Json& args) -> CommandResult {
                 if (auto r = open_folder(args.at("path").get<std::string>()); !r) return make_error(r.error());
                 return Json(nullptr);
               }});
  t.push_back({"list_folders",
               {{"path", ArgType::String}},
               CommandThread::Blocking,
               [](const CommandContext&, const Json& args) -> CommandResult {
                 auto listing = list_folders(args.at("path").get<std::string>());
                 if (!listing) return make_error(listing.error());
                 return Json(std::move(listing).value());
               }});
  // The folder browser offers a new folder (an output folder often does not exist yet).
  t.push_back({"make_folder",
               {{"path", ArgType::String}, {"name", ArgType::String}},
               CommandThread::Blocking,
               [](const CommandContext&, const Json& args) -> CommandResult {
                 auto made = make_folder(args.at("path").get<std::string>(), args.at("name").get<std::string>());
                 if (!made) return make_error(made.error());
                 return Json(std::move(made).value());
               }});
}

Status OpenerHost::open_external(const std::string& url) {
  if (auto ok = check_web_address(url); !ok) return ok;
  return platform::open_with_default(url);
}

}  // namespace fissora::shell
