// The settings store as a JSON file: $XDG_CONFIG_HOME/zenmosoft/settings.json
// (or ~/.config/...). Written to a temporary file and renamed into place.
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unistd.h>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "text/json_depth.h"

namespace fissora::platform {
namespace {

// Picks the store file: XDG_CONFIG_HOME counts only when it is an absolute path, so an empty or
// relative value falls through to HOME. For example XDG_CONFIG_HOME=/x gives
// /x/zenmosoft/settings.json, and HOME=/h gives /h/.config/zenmosoft/settings.json.
std::optional<fs::path> store_path() {
  if (auto x = get_env("XDG_CONFIG_HOME"); x && !x->empty() && x->front() == '/')
    return fs::path(*x) / "zenmosoft" / "settings.json";
  if (auto home = get_env("HOME"); home && !home->empty())
    return fs::path(*home) / ".config" / "zenmosoft" / "settings.json";
  return std::nullopt;
}

Result<nlohmann::ordered_json> read_store(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    // A store that does not exist yet reads as an empty object, so settings_get finds no value and
    // the first settings_set starts from nothing.
    if (errno == ENOENT) return nlohmann::ordered_json::object();
    return make_error(last_os_error_text());
  }
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string body = ss.str();
  // The nesting depth is checked on the raw text before parsing, so a deeply nested file is turned
  // away with an error before it reaches the parser.
  if (auto at = text::json_too_deep_at(body)) return make_error("settings store: " + text::json_too_deep_message(*at));
  // With exceptions off, malformed text gives a discarded value instead of a throw; valid JSON
  // that is not an object, such as an array, is refused as well.
  auto j = nlohmann::ordered_json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return make_error("settings store is not a JSON object");
  return j;
}

}  // namespace

Result<std::optional<std::string>> settings_get(std::string_view name) {
  const auto p = store_path();
  // With no home folder, reading answers "no value" rather than an error, while settings_set
  // fails.
  if (!p) return std::optional<std::string>{};
  auto j = read_store(*p);
  if (!j) return make_error(j.error());
  const auto it = j->find(std::string(name));
  // A value of another JSON type, for example a number, reads as missing.
  if (it == j->end() || !it->is_string()) return std::optional<std::string>{};
  return std::optional<std::string>{it->get<std::string>()};
}

Status settings_set(std::string_view name, std::string_view value) {
  const auto p = store_path();
  if (!p) return make_error("no home folder for the settings store");
  std::error_code ec;
  // The folder must exist before the temporary file can be written beside the store.
  fs::create_directories(p->parent_path(), ec);
  if (ec) return make_error(os_error_text(ec.value()));
  auto j = read_store(*p);
  if (!j) {
    // A store that cannot be read is kept, never overwritten: when it is
    // there but broken it goes aside and a fresh one takes its place.
    if (!is_file(*p) || !std::ifstream(*p, std::ios::binary)) return make_error(j.error());
    if (auto aside = keep_aside(*p); !aside) return make_error(j.error() + "; " + aside.error());
  }
  // After a broken store has gone aside, the new file holds only this one value.
  nlohmann::ordered_json obj = j ? std::move(j).value() : nlohmann::ordered_json::object();
  obj[std::string(name)] = std::string(value);
  // The temporary file sits in the store's own folder, so the rename stays on one file system. The
  // pid suffix keeps two processes from writing the same temporary file.
  const fs::path tmp = p->string() + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return make_error(last_os_error_text());
    out << obj.dump(2);
    if (!out.flush()) return make_error(last_os_error_text());
  }
  // The inner block has already closed the stream, so the file is complete before the rename
  // replaces the store.
  fs::rename(tmp, *p, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return make_error(os_error_text(ec.value()));
  }
  return ok_status();
}

}  // namespace fissora::platform
