/*
 * Decides whether this start holds the data folder or defers to the program that does, and keeps
 * the action a presence request runs. The holder's record is JSON holding a port, a token and a
 * page flag. A second start reads it and, through the HTTP module, asks the holder to come
 * forward; it trusts only answers carrying this product's id. It retries every 100 ms for up to
 * ten seconds while the holder is still starting.
 */
#include "shell/instance.h"

#include <chrono>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/paths.h"
#include "product/product.h"
#include "shell/http_module.h"
#include "stats/stats.h"
#include "text/json_text.h"

namespace fissora::shell {

namespace {

// How long a second start waits for a holder that is still starting (its
// record not yet written, its server not yet listening).
constexpr auto kWaitForHolder = std::chrono::seconds(10);
constexpr auto kRetry = std::chrono::milliseconds(100);

std::mutex g_present_mu;
std::function<void()> g_present_action;

}  // namespace

std::string instance_record_text(const InstanceRecord& r) {
  return nlohmann::json{{"port", r.port}, {"token", r.token}, {"page", r.page}}.dump();
}

// Rejects anything but an object with all three keys of the right types, a port outside 1 to
// 65535, and an empty token. A port of -1 already fails the unsigned check.
std::optional<InstanceRecord> parse_instance_record(std::string_view text) {
  auto parsed = parse_json_text(text);
  if (!parsed || !parsed.value().is_object()) return std::nullopt;
  const auto& j = parsed.value();
  const auto port = j.find("port");
  const auto token = j.find("token");
  const auto page = j.find("page");
  if (port == j.end() || !port->is_number_unsigned() || token == j.end() || !token->is_string() ||
      page == j.end() || !page->is_boolean())
    return std::nullopt;
  const auto p = port->get<uint64_t>();
  if (p < 1 || p > 65535 || token->get<std::string>().empty()) return std::nullopt;
  return InstanceRecord{static_cast<int>(p), token->get<std::string>(), page->get<bool>()};
}

std::string page_address(int port, const std::string& token) {
  return "http://127.0.0.1:" + std::to_string(port) + "/?token=" + token;
}

std::string present_answer(bool shown) {
  return nlohmann::json{{"app", product::kAppId}, {"shown", shown}}.dump();
}

// An answer with a different app id, as from another program on that port, gives nothing; so does
// a shown value that is not a boolean.
std::optional<bool> parse_present_answer(std::string_view text) {
  auto parsed = parse_json_text(text);
  if (!parsed || !parsed.value().is_object()) return std::nullopt;
  const auto& j = parsed.value();
  const auto app = j.find("app");
  const auto shown = j.find("shown");
  if (app == j.end() || *app != product::kAppId || shown == j.end() || !shown->is_boolean()) return std::nullopt;
  return shown->get<bool>();
}

Result<InstanceClaim> claim_or_find_instance() {
  const auto folder = data_folder();
  // Without a data folder there is nothing to lock or read, so a default claim is returned and no
  // check is made.
  if (!folder) return InstanceClaim{};
  const auto deadline = std::chrono::steady_clock::now() + kWaitForHolder;
  std::optional<RunningInstance> starting;   // a window that answered but is not shown yet
  for (;;) {
    auto claimed = platform::claim_instance(*folder);
    if (!claimed) {
      // A folder that cannot be written (read-only, full) costs the check,
      // not the program: it runs as it would without a data folder.
      std::cerr << "无法锁定数据文件夹 " << platform::path_text(*folder) << ": " << claimed.error() << "\n";
      return InstanceClaim{};
    }
    if (claimed.value()) return InstanceClaim{std::move(claimed).value(), std::nullopt};
    if (auto text = platform::read_instance_record(*folder)) {
      if (auto record = parse_instance_record(*text)) {
        const auto& http = http_module();
        if (!http) return make_error(http.error());
        if (auto shown = http.value()->ask_to_present(*record)) {
          // A window of its own answers before it is on screen; asked
          // again, it comes forward once it is.
          if (*shown || record->page) return InstanceClaim{std::nullopt, RunningInstance{*record, *shown}};
          starting = RunningInstance{*record, false};
        }
      }
    }
    // Past the deadline, a window that answered at least once is returned as running rather than
    // as an error.
    if (std::chrono::steady_clock::now() > deadline && starting) return InstanceClaim{std::nullopt, starting};
    if (std::chrono::steady_clock::now() > deadline)
      return make_error(std::string("数据文件夹 ") + platform::path_text(*folder) + " 正被另一个 " + product::kName +
                        " 使用，但它没有应答。请关闭它后再试。");
    std::this_thread::sleep_for(kRetry);
  }
}

void set_present_action(std::function<void()> action) {
  std::lock_guard lk(g_present_mu);
  g_present_action = std::move(action);
}

// The action is copied under the lock and run outside it, so it may call set_present_action
// itself. Returns false when no action is set.
bool present_window() {
  std::function<void()> action;
  {
    std::lock_guard lk(g_present_mu);
    action = g_present_action;
  }
  if (!action) return false;
  action();
  return true;
}

Result<std::unique_ptr<PresenceServer>> start_presence_server(platform::InstanceSlot& slot) {
  const auto& http = http_module();
  if (!http) return make_error(http.error());
  return http.value()->start_presence_server(slot);
}

}  // namespace fissora::shell
