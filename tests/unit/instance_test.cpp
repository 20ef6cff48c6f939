// The loopback server's request filter, and one program per data folder:
// the lock and private record of the platform layer, the record's text and
// the answer to a second start's check.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/instance.h"
#include "platform/paths.h"
#include "shell/instance.h"
#include "shell/request_filter.h"
#include "support/system.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <vector>
#else
#include <sys/stat.h>
#endif

using namespace fissora;
namespace fs = std::filesystem;

TEST(RequestFilter, HostOriginAndTokenInThatOrder) {
  const shell::ServerIdentity server{4321, "feedbeef"};
  // Cookie names depend on the port, so a cookie issued for 4322 does not pass here, and the name
  // must match whole.
  const std::string cookie = shell::token_cookie_name(4321) + "=feedbeef";
  struct Row {
    const char* name;
    shell::RequestFacts req;
    std::optional<std::string_view> refused;
  } rows[] = {
      {"token in the header", {"127.0.0.1:4321", std::nullopt, "feedbeef", std::nullopt, ""}, std::nullopt},
      {"token in the query", {"127.0.0.1:4321", std::nullopt, "", "feedbeef", ""}, std::nullopt},
      {"token in the cookie", {"127.0.0.1:4321", std::nullopt, "", std::nullopt, "a=1; " + cookie + "; b=2"},
       std::nullopt},
      {"localhost names this server too",
       {"localhost:4321", "http://localhost:4321", "feedbeef", std::nullopt, ""}, std::nullopt},
      {"own origin", {"127.0.0.1:4321", "http://127.0.0.1:4321", "feedbeef", std::nullopt, ""}, std::nullopt},
      {"another port in Host", {"127.0.0.1:4322", std::nullopt, "feedbeef", std::nullopt, ""}, "forbidden: host"},
      {"a rebound name", {"evil.example:4321", std::nullopt, "feedbeef", std::nullopt, ""}, "forbidden: host"},
      {"no Host", {"", std::nullopt, "feedbeef", std::nullopt, ""}, "forbidden: host"},
      {"host before token", {"evil.example:4321", std::nullopt, "", std::nullopt, ""}, "forbidden: host"},
      {"foreign origin", {"127.0.0.1:4321", "http://evil.example", "feedbeef", std::nullopt, ""}, "forbidden: origin"},
      {"opaque origin", {"127.0.0.1:4321", "null", "feedbeef", std::nullopt, ""}, "forbidden: origin"},
      {"https is another origin", {"127.0.0.1:4321", "https://127.0.0.1:4321", "feedbeef", std::nullopt, ""},
       "forbidden: origin"},
      {"no token", {"127.0.0.1:4321", std::nullopt, "", std::nullopt, ""}, "forbidden: token"},
      {"wrong token", {"127.0.0.1:4321", std::nullopt, "feedbeee", std::nullopt, ""}, "forbidden: token"},
      {"a prefix of the token", {"127.0.0.1:4321", std::nullopt, "feed", std::nullopt, ""}, "forbidden: token"},
      {"the header wins over the query", {"127.0.0.1:4321", std::nullopt, "wrong", "feedbeef", ""},
       "forbidden: token"},
      {"another port's cookie",
       {"127.0.0.1:4321", std::nullopt, "", std::nullopt, shell::token_cookie_name(4322) + "=feedbeef"},
       "forbidden: token"},
      {"a cookie whose name only ends alike",
       {"127.0.0.1:4321", std::nullopt, "", std::nullopt, "x" + cookie}, "forbidden: token"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(shell::refuse_request(row.req, server), row.refused);
  }
}

// Each token is 64 lowercase hex characters, and two calls in a row give different values.
TEST(RequestFilter, TokensAreFreshAndLong) {
  const std::string a = shell::random_token(), b = shell::random_token();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  EXPECT_NE(a, b);
}

// The parser yields nothing unless port is a number in 1 … 65535, token is a non-empty string and
// page is a boolean, with all three present.
TEST(InstanceRecord, ReadsOnlyWholeRecords) {
  const shell::InstanceRecord r{51234, "abc123", true};
  const auto back = shell::parse_instance_record(shell::instance_record_text(r));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->port, 51234);
  EXPECT_EQ(back->token, "abc123");
  EXPECT_TRUE(back->page);
  for (const char* bad : {"", "{", "[]", R"({"port":0,"token":"t","page":true})",
                          R"({"port":65536,"token":"t","page":true})", R"({"port":-1,"token":"t","page":true})",
                          R"({"port":"80","token":"t","page":true})", R"({"port":80,"token":"","page":true})",
                          R"({"port":80,"page":true})", R"({"port":80,"token":"t","page":1})",
                          R"({"port":80,"token":"t"})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(shell::parse_instance_record(bad));
  }
}

// parse_present_answer accepts only text made by present_answer and returns its flag; plain text,
// HTML or other JSON gives no value.
TEST(InstanceRecord, OnlyFissorasAnswerCounts) {
  EXPECT_EQ(shell::parse_present_answer(shell::present_answer(true)), std::optional<bool>(true));
  EXPECT_EQ(shell::parse_present_answer(shell::present_answer(false)), std::optional<bool>(false));
  for (const char* other : {"", "ok", R"({"shown":true})", R"({"app":"other","shown":true})", "<html></html>"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(shell::parse_present_answer(other));
  }
  // The page address carries the token in its query, one of the places refuse_request accepts it.
  EXPECT_EQ(shell::page_address(8080, "ab"), "http://127.0.0.1:8080/?token=ab");
}

namespace {

// Asserts that only the current user can read file: through the file's DACL on Windows, through
// permission bits elsewhere.
void expect_only_the_user_can_read(const fs::path& file) {
#ifdef _WIN32
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_EQ(::GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, &dacl, nullptr, &sd),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr);
  // Wine does not keep the ACL given at creation (it shows SYSTEM and the
  // user for this file), so under Wine only the absence of anyone else can
  // be seen.
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    ASSERT_TRUE(::GetAce(dacl, i, &entry));
    char* sid = nullptr;
    ASSERT_TRUE(::ConvertSidToStringSidA(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart, &sid));
    for (const char* other : {"S-1-1-0", "S-1-5-11", "S-1-5-32-545", "S-1-5-32-544"}) EXPECT_STRNE(sid, other);
    ::LocalFree(sid);
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(::GetSecurityDescriptorControl(sd, &control, &revision));
  // Under Wine only the check above applies; sd is freed before returning.
  if (test::under_wine()) {
    ::LocalFree(sd);
    return;
  }
  // Otherwise the DACL must block inheritance and hold a single allow entry for this process's
  // user SID.
  EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing inherited from the folder";
  ASSERT_EQ(dacl->AceCount, 1);
  void* ace = nullptr;
  ASSERT_TRUE(::GetAce(dacl, 0, &ace));
  HANDLE token = nullptr;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  ASSERT_TRUE(::GetTokenInformation(token, TokenUser, user.data(), size, &size));
  ::CloseHandle(token);
  EXPECT_EQ(static_cast<ACE_HEADER*>(ace)->AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_TRUE(::EqualSid(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart,
                         reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid));
  ::LocalFree(sd);
#else
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Read and write for the owner only; group and others get nothing.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
}

}  // namespace

TEST(InstanceSlot, OneHolderPerFolderAndItsRecordGoesWithIt) {
  test::TempDir t("instance");
  const fs::path folder = t / "数据";
  fs::create_directories(folder);
  // A record left by a program that died says nothing true.
  test::write_file(folder / "instance.json", "stale");

  // A successful claim with a non-empty value is the holder; claiming also removed the stale
  // record, so nothing reads back until the holder publishes.
  auto first = platform::claim_instance(folder);
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(first.value());
  EXPECT_FALSE(platform::read_instance_record(folder)) << "the stale record is gone";

  // A held folder is not an error: the claim succeeds with an empty value.
  auto second = platform::claim_instance(folder);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_FALSE(second.value()) << "a second claim on a held folder";

  // A second publish replaces the first; readers see only the last text, and no instance.json.new
  // is left behind.
  ASSERT_TRUE(first.value()->publish("first record").ok());
  ASSERT_TRUE(first.value()->publish("the record").ok());
  EXPECT_EQ(platform::read_instance_record(folder), std::optional<std::string>("the record"));
  EXPECT_FALSE(fs::exists(folder / "instance.json.new"));
  // The record holds the page's token: this user alone may read it.
  expect_only_the_user_can_read(folder / "instance.json");

  // release deletes the record and frees the folder for the next claim.
  first.value()->release();
  EXPECT_FALSE(platform::read_instance_record(folder));
  auto again = platform::claim_instance(folder);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_TRUE(again.value()) << "free once the holder let go";
}

TEST(InstanceSlot, AFolderThatCannotBeLockedIsAnError) {
  test::TempDir t("instance");
  // A folder that does not exist gives an error rather than an empty value meaning held.
  auto claimed = platform::claim_instance(t / "无此目录");
  EXPECT_FALSE(claimed.ok());
}
