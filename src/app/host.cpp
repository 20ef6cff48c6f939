/*
 * Gives Host a default open_external that refuses every address, which shells may override, and
 * turns a "job:done" payload into the words of a system notification. job_end_notice reads its
 * counts through a helper that maps absent, non-integer or negative values to 0, drops non-object,
 * cancelled and short jobs, then picks the title from the counts and the stop reason.
 */
#include "app/host.h"

#include "product/product.h"

namespace fissora {

Status Host::open_external(const std::string&) { return make_error("此环境无法打开外部地址"); }

namespace {

// Any value that is not a non-negative integer reads as 0: -3, 2.5, "7" and a missing key all give
// 0.
uint64_t count(const nlohmann::ordered_json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer() || it->get<int64_t>() < 0) return 0;
  return it->get<uint64_t>();
}

}  // namespace

std::optional<JobEndNotice> job_end_notice(const nlohmann::ordered_json& done, uint64_t min_ms) {
  if (!done.is_object()) return std::nullopt;
  // A missing "cancelled" lets the job through, but a "cancelled" that is not a boolean is treated
  // like true and yields no notice.
  if (const auto c = done.find("cancelled"); c != done.end() && (!c->is_boolean() || c->get<bool>())) return std::nullopt;
  // With the default 30000 ms minimum, an "elapsed_ms" of 29999 or a missing one (read as 0) gives
  // no notice; 30000 passes.
  if (count(done, "elapsed_ms") < min_ms) return std::nullopt;
  const uint64_t success = count(done, "success"), failed = count(done, "failed");
  const auto reason = done.find("reason");
  // Only a non-empty string reason marks a stopped job; its body is then that reason instead of
  // the counts.
  const bool stopped = reason != done.end() && reason->is_string() && !reason->get<std::string>().empty();
  // The same words as the page's title at a job's end.
  std::string words = stopped          ? "任务未执行"
                      : failed > 0     ? (success > 0 ? "部分失败" : "全部失败")
                      : success > 0    ? "已完成"
                                       : "没有生成成品";
  // For example, success 3 and failed 1 give the title "部分失败 · " plus the window title, and the
  // body "成功 3 份 · 失败 1 份".
  JobEndNotice n;
  n.title = words + " · " + product::kWindowTitle;
  n.body = stopped ? reason->get<std::string>()
                   : "成功 " + std::to_string(success) + " 份 · 失败 " + std::to_string(failed) + " 份";
  return n;
}

}  // namespace fissora
