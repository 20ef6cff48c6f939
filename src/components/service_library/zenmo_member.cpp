// The project's own stand-in for the vendor service library. It answers one
// method, "session_common_variable", from the environment: the variable NAME
// is read from ZENMO_<NAME in upper case> (for example ZENMO_FFMPEGURL for
// "ffmpegurl", ZENMO_FFMPEGSHA256 for "ffmpegsha256"). Every other request
// gets {"ok": false, "msg": ...}. Replies are malloc'd; zm_free releases them.
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "text/json_depth.h"

#if defined(_WIN32)
#define ZM_EXPORT extern "C" __declspec(dllexport)
#else
#define ZM_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

const char* reply(const nlohmann::json& j) {
  const std::string text = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (!out) return nullptr;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

const char* failure(const std::string& msg) { return reply({{"ok", false}, {"msg", msg}}); }

// Variable names map to environment names; anything but [A-Za-z0-9_] is refused.
bool env_name_for(const std::string& name, std::string& env) {
  if (name.empty()) return false;
  env = "ZENMO_";
  for (char c : name) {
    if (c >= 'a' && c <= 'z') env.push_back(static_cast<char>(c - 'a' + 'A'));
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') env.push_back(c);
    else return false;
  }
  return true;
}

}  // namespace

ZM_EXPORT const char* zm_call(const char* request) {
  if (!request) return failure("请求为空");
  if (fissora::text::json_too_deep_at(request)) return failure("请求不是 JSON 对象");
  const auto q = nlohmann::json::parse(request, nullptr, false);
  if (q.is_discarded() || !q.is_object()) return failure("请求不是 JSON 对象");
  const auto method = q.find("method");
  if (method == q.end() || !method->is_string() || method->get<std::string>() != "session_common_variable")
    return failure("不支持的方法");
  const auto name = q.find("name");
  std::string env;
  if (name == q.end() || !name->is_string() || !env_name_for(name->get<std::string>(), env))
    return failure("变量名无效");
  const char* value = std::getenv(env.c_str());
  if (!value || !*value) return failure("变量未设置：" + name->get<std::string>());
  nlohmann::json data = nlohmann::json::object();
  data["变量值"] = std::string(value);
  return reply({{"ok", true}, {"data", data}});
}

ZM_EXPORT void zm_free(const char* reply_text) { std::free(const_cast<char*>(reply_text)); }
