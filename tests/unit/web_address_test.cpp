// open_external lets only web addresses through to the system opener.
#include <gtest/gtest.h>

#include "app/commands.h"
#include "app/commands_shell.h"

namespace fissora {
namespace {

// The scheme matches regardless of case, and a host is required. Whitespace or control characters,
// a leading space and any other scheme are refused, and every refusal carries the same message.
TEST(WebAddress, OnlyHttpAndHttpsWithAHostPass) {
  struct Row {
    const char* url;
    bool ok;
  };
  const Row rows[] = {
      {"https://www.lanqi-soft.com", true},
      {"http://127.0.0.1:8080/a?b=c#d", true},
      {"HTTPS://Example.com/", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/", false},
      {"mailto:a@b.c", false},
      {"http://", false},
      {"https:///path-without-host", false},
      {"https://a b", false},
      {"https://a\tb", false},
      {"https://a\nb", false},
      {"https://a\x7f", false},
      {"", false},
      {" https://example.com", false},
      {"httpsx://example.com", false},
      {"/home/user", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    const Status s = check_web_address(row.url);
    EXPECT_EQ(s.ok(), row.ok);
    if (!s.ok()) EXPECT_EQ(s.error(), "只能打开 http 或 https 网址");
  }
}

TEST(WebAddress, OpenExternalRefusesOtherSchemesBeforeTheHostSeesThem) {
  // A host that records each address it is asked to open, so the test can see which calls reached
  // it.
  struct RecordingHost : Host {
    void emit(std::string_view, const nlohmann::ordered_json&) override {}
    Status open_external(const std::string& url) override {
      opened.push_back(url);
      return ok_status();
    }
    std::vector<std::string> opened;
  };
  auto host = std::make_shared<RecordingHost>();
  Dispatcher d(CommandContext{std::make_shared<AppState>(), host});
  // The check runs before the host, so the refused address never appears in opened.
  auto refused = d.call("open_external", R"({"url":"file:///etc/passwd"})");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "只能打开 http 或 https 网址");
  auto opened = d.call("open_external", R"({"url":"https://example.com/x"})");
  ASSERT_TRUE(opened.ok()) << opened.error();
  // A successful open returns JSON null.
  EXPECT_TRUE(opened.value().is_null());
  EXPECT_EQ(host->opened, std::vector<std::string>{"https://example.com/x"});
  // A url that is not a string is refused as well.
  EXPECT_FALSE(d.call("open_external", R"({"url":5})").ok());
}

}  // namespace
}  // namespace fissora
