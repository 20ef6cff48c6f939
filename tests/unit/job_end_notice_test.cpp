// The notification a window shows when a long job ends out of sight.
#include <gtest/gtest.h>

#include "app/host.h"
#include "product/product.h"

using namespace fissora;
using Json = nlohmann::ordered_json;

// Each row feeds a job:done payload to job_end_notice and expects a title and body, or no notice
// at all. The title is the row's text followed by " · " and the window title. A duration of 29999
// ms gives no notice, while 30000 does. A cancelled job, a missing duration, a non-object payload,
// and a cancelled flag that is not a boolean also give none. A non-empty reason becomes the body.
// In "odd counts", a string success count and a negative failed count are each shown as 0.
TEST(JobEndNotice, SaysHowTheJobEndedOnlyForLongJobsThePersonDidNotCancel) {
  const std::string title = std::string(" · ") + product::kWindowTitle;
  struct Row {
    const char* name;
    Json done;
    const char* title;   // nullptr: no notification
    const char* body;
  } rows[] = {
      {"all made", {{"success", 6}, {"failed", 0}, {"cancelled", false}, {"reason", ""}, {"elapsed_ms", 95000}},
       "已完成", "成功 6 份 · 失败 0 份"},
      {"some failed", {{"success", 4}, {"failed", 2}, {"cancelled", false}, {"reason", ""}, {"elapsed_ms", 30000}},
       "部分失败", "成功 4 份 · 失败 2 份"},
      {"all failed", {{"success", 0}, {"failed", 3000}, {"cancelled", false}, {"reason", ""}, {"elapsed_ms", 400000}},
       "全部失败", "成功 0 份 · 失败 3000 份"},
      {"stopped", {{"success", 0}, {"failed", 0}, {"cancelled", false}, {"reason", "未找到视频素材"}, {"elapsed_ms", 31000}},
       "任务未执行", "未找到视频素材"},
      {"short", {{"success", 2}, {"failed", 0}, {"cancelled", false}, {"elapsed_ms", 29999}}, nullptr, nullptr},
      {"cancelled", {{"success", 2}, {"failed", 0}, {"cancelled", true}, {"elapsed_ms", 600000}}, nullptr, nullptr},
      {"no duration", {{"success", 2}, {"failed", 0}, {"cancelled", false}}, nullptr, nullptr},
      {"not an object", Json::array(), nullptr, nullptr},
      {"odd members", {{"success", "2"}, {"failed", -1}, {"cancelled", "no"}, {"elapsed_ms", 60000}}, nullptr, nullptr},
      {"odd counts", {{"success", "2"}, {"failed", -1}, {"elapsed_ms", 60000}}, "没有生成成品", "成功 0 份 · 失败 0 份"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto n = job_end_notice(r.done);
    ASSERT_EQ(n.has_value(), r.title != nullptr);
    if (!n) continue;
    // r.title is a const char*; adding the std::string title produces a std::string.
    EXPECT_EQ(n->title, r.title + title);
    EXPECT_EQ(n->body, r.body);
  }
}
