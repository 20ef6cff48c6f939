// open_external: the page's way to show a web address in the system browser.
// Only http and https pass: anything else (file:, javascript:, custom
// handlers) would let page data start local programs.
#include <algorithm>
#include <cctype>

#include "app/commands.h"
#include "app/commands_shell.h"

namespace fissora {

namespace {

constexpr const char* kOnlyWeb = "只能打开 http 或 https 网址";

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

Status check_web_address(std::string_view url) {
  std::string_view rest;
  if (starts_with_nocase(url, "https://"))
    rest = url.substr(8);
  else if (starts_with_nocase(url, "http://"))
    rest = url.substr(7);
  else
    return make_error(kOnlyWeb);
  // A host must follow, and no blank or control character may ride along
  // into the opener's argument.
  if (rest.empty() || rest.front() == '/') return make_error(kOnlyWeb);
  const bool clean = std::all_of(url.begin(), url.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u != 0x7f;
  });
  if (!clean) return make_error(kOnlyWeb);
  return ok_status();
}

void add_shell_commands(CommandTable& t) {
  t.push_back({"open_external",
               {{"url", ArgType::String}},
               CommandThread::Async,
               [](const CommandContext& ctx, const Json& args) -> CommandResult {
                 const std::string url = args.at("url").get<std::string>();
                 if (auto ok = check_web_address(url); !ok) return make_error(ok.error());
                 if (!ctx.host) return make_error("此环境无法打开外部地址");
                 if (auto r = ctx.host->open_external(url); !r) return make_error(r.error());
                 return Json(nullptr);
               }});
}

}  // namespace fissora
