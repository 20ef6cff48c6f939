/*
 * Finds the service library beside the program or in a folder above it, loads it, resolves zm_call
 * and zm_free, and passes JSON requests through it. load_service_library does not fail outright:
 * it records any problem in the ServiceLibrary's error text, and call_service_library returns that
 * text on each call. service_call joins the steps, with a function-local once_flag so that the
 * search and load happen once per process and every caller shares the result.
 */
#include "components/service_library.h"

#include <mutex>

#include "locate/program_layout.h"
#include "platform/dylib.h"
#include "platform/paths.h"
#include "text/json_depth.h"
#include "text/text.h"

namespace fissora {

namespace {
constexpr int kSearchLevels = 7;
}

std::string service_library_file_name() { return platform::dylib_file_name("zenmo_member"); }

std::optional<std::filesystem::path> find_service_library(const std::optional<std::filesystem::path>& program_dir) {
  if (!program_dir) return std::nullopt;
  const std::string name = service_library_file_name();
  std::filesystem::path d = *program_dir;
  // There are seven levels: the program folder plus six parents. The stop test ends the climb at a
  // root, where parent_path returns the path itself.
  for (int level = 0; level < kSearchLevels; ++level) {
    if (platform::is_file(d / name)) return d / name;
    if (platform::is_file(d / "bin" / name)) return d / "bin" / name;
    if (!d.has_parent_path() || d.parent_path() == d) break;
    d = d.parent_path();
  }
  // An installed program (bin/fissora) keeps it in the prefix's lib/fissora.
  if (const std::filesystem::path p = private_library_dir(*program_dir) / name; platform::is_file(p)) return p;
  return std::nullopt;
}

ServiceLibrary load_service_library(const std::optional<std::filesystem::path>& file) {
  ServiceLibrary lib;
  if (!file) {
    lib.error = "未找到 " + service_library_file_name();
    return lib;
  }
  auto h = platform::dylib_open(*file);
  if (!h) {
    lib.error = "加载 " + platform::path_text(*file) + " 失败";
    return lib;
  }
  auto call = reinterpret_cast<ZmCallFn>(platform::dylib_symbol(h.value(), "zm_call"));
  auto free_fn = reinterpret_cast<ZmFreeFn>(platform::dylib_symbol(h.value(), "zm_free"));
  if (!call || !free_fn) {
    lib.error = "dll 缺少导出函数（期望 zm_call / zm_free）";
    return lib;
  }
  lib.call = call;
  lib.free = free_fn;
  return lib;
}

Result<nlohmann::json> call_service_library(const ServiceLibrary& lib, const nlohmann::json& request) {
  if (!lib.error.empty()) return make_error(lib.error);
  if (!lib.call || !lib.free) return make_error("dll 缺少导出函数（期望 zm_call / zm_free）");
  // nlohmann::json keeps object members sorted by key bytes; dump() is compact.
  const std::string text = request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const char* reply = lib.call(text.c_str());
  if (!reply) return make_error("zm_call 返回空指针");
  // The reply is copied and repaired before zm_free, because the pointer belongs to the library
  // and must not be read once it is handed back.
  std::string copied = text::repair_utf8(std::string(reply));
  lib.free(reply);
  // Nesting depth is checked before the parser sees the text, so a deeply nested reply is refused
  // with a message.
  if (auto at = text::json_too_deep_at(copied))
    return make_error("解析 dll 返回失败: " + text::json_too_deep_message(*at));
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(copied);
  } catch (const nlohmann::json::exception& e) {
    return make_error(std::string("解析 dll 返回失败: ") + e.what());
  }
  // For example, {"ok":true} gives null data and {"ok":false,"msg":"x"} gives the error "x". A
  // non-object, a non-boolean ok, or a missing or empty msg gives the generic unknown-error text.
  if (parsed.is_object()) {
    const auto ok = parsed.find("ok");
    if (ok != parsed.end() && ok->is_boolean() && ok->get<bool>()) {
      const auto data = parsed.find("data");
      return data == parsed.end() ? nlohmann::json() : *data;
    }
    const auto msg = parsed.find("msg");
    if (msg != parsed.end() && msg->is_string() && !msg->get<std::string>().empty())
      return make_error(msg->get<std::string>());
  }
  return make_error("会员服务返回了未知错误");
}

Result<nlohmann::json> service_call(const nlohmann::json& request) {
  static std::once_flag once;
  static ServiceLibrary lib;
  std::call_once(once, [] {
    std::optional<std::filesystem::path> dir;
    if (auto exe = platform::exe_path(); exe && exe->has_parent_path()) dir = exe->parent_path();
    lib = load_service_library(find_service_library(dir));
  });
  return call_service_library(lib, request);
}

}  // namespace fissora
