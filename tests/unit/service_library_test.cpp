// The vendor service library wrapper against the project's own library and
// against stand-ins that misbehave, the library search rule, and the reading
// of the variable's text from a reply.
#include <gtest/gtest.h>

#include "components/installer.h"
#include "components/service_library.h"
#include "platform/dylib.h"
#include "platform/paths.h"
#include "support/system.h"
#include "support/temp_dir.h"

using namespace fissora;
namespace fs = std::filesystem;

namespace {

nlohmann::json variable_request(const std::string& name) {
  return {{"handle", "h-1"}, {"method", "session_common_variable"}, {"name", name}};
}

int free_count(const char* lib_file) {
  auto lib = platform::dylib_open(lib_file);
  if (!lib) return -1;
  auto fn = reinterpret_cast<int (*)()>(platform::dylib_symbol(lib.value(), "zm_free_count"));
  return fn ? fn() : -1;
}

class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    platform::set_env(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  ~EnvVar() { platform::set_env(name_, std::nullopt); }

 private:
  const char* name_;
};

}  // namespace

TEST(ServiceLibrary, ProjectLibraryAnswersTheAddressFromTheEnvironment) {
  const ServiceLibrary lib = load_service_library(fs::path(ZENMO_MEMBER_LIB));
  ASSERT_EQ(lib.error, "");
  {
    EnvVar url("ZENMO_FFMPEGURL", "https://example.test/ffmpeg.7z");
    auto r = call_service_library(lib, variable_request("ffmpegurl"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r.value(), nlohmann::json({{"变量值", "https://example.test/ffmpeg.7z"}}));
    EXPECT_EQ(service_variable_text(r.value(), "ffmpegurl"), "https://example.test/ffmpeg.7z");
  }
  {
    EnvVar url("ZENMO_FFMPEGURL", nullptr);
    auto r = call_service_library(lib, variable_request("ffmpegurl"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "变量未设置：ffmpegurl");
  }
  auto other = call_service_library(lib, {{"method", "user_login"}});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "不支持的方法");
  auto bad_name = call_service_library(lib, variable_request("../PATH"));
  ASSERT_FALSE(bad_name);
  EXPECT_EQ(bad_name.error(), "变量名无效");
}

TEST(ServiceLibrary, RequestIsCompactWithSortedKeysAndEveryReplyIsFreedOnce) {
  const ServiceLibrary lib = load_service_library(fs::path(ZM_LIB_echo));
  ASSERT_EQ(lib.error, "");
  const int before = free_count(ZM_LIB_echo);
  nlohmann::json q = nlohmann::json::object();
  q["name"] = "ffmpegurl";
  q["method"] = "session_common_variable";
  q["handle"] = "h\n\"1\"";
  q["Zeta"] = 1;
  auto r = call_service_library(lib, q);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r.value(), R"({"Zeta":1,"handle":"h\n\"1\"","method":"session_common_variable","name":"ffmpegurl"})");
  EXPECT_EQ(free_count(ZM_LIB_echo), before + 1);
}

TEST(ServiceLibrary, MisbehavingLibraries) {
  struct Case {
    const char* what;
    const char* file;
    std::string error;   // "" means success
    nlohmann::json data;
  };
  const std::vector<Case> cases = {
      {"missing export", ZM_LIB_missing_export, "dll 缺少导出函数（期望 zm_call / zm_free）", {}},
      {"NULL reply", ZM_LIB_null_reply, "zm_call 返回空指针", {}},
      {"ok false with msg", ZM_LIB_not_ok_msg, "会员已过期", {}},
      {"ok false with empty msg", ZM_LIB_not_ok_nomsg, "会员服务返回了未知错误", {}},
      {"ok as text is not ok", ZM_LIB_ok_text_true, "会员服务返回了未知错误", {}},
      {"ok without data gives null", ZM_LIB_ok_no_data, "", nullptr},
      {"invalid UTF-8 in the reply is repaired", ZM_LIB_bad_utf8, "", "a\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ServiceLibrary lib = load_service_library(fs::path(c.file));
    auto r = call_service_library(lib, variable_request("ffmpegurl"));
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r.value(), c.data);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
    }
  }
  // A reply that is not JSON: the parser's own text follows the fixed prefix.
  const ServiceLibrary lib = load_service_library(fs::path(ZM_LIB_non_json));
  const int before = free_count(ZM_LIB_non_json);
  auto r = call_service_library(lib, variable_request("ffmpegurl"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("解析 dll 返回失败: [json.exception.parse_error", 0), 0u) << r.error();
  EXPECT_EQ(free_count(ZM_LIB_non_json), before + 1);
}

const char* const kLibraryName = test::kWindows ? "zenmo_member.dll" : "libzenmo_member.so";

TEST(ServiceLibrary, LoadFailures) {
  test::TempDir dir("zm");
  const ServiceLibrary none = load_service_library(std::nullopt);
  EXPECT_EQ(none.error, std::string("未找到 ") + kLibraryName);
  auto r = call_service_library(none, variable_request("ffmpegurl"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::string("未找到 ") + kLibraryName);

  const fs::path fake = dir / kLibraryName;
  test::write_file(fake, "not a shared library");
  const ServiceLibrary broken = load_service_library(fake);
  EXPECT_EQ(broken.error, "加载 " + platform::path_text(fake) + " 失败");
}

TEST(ServiceLibrary, BuiltLibraryCarriesTheNameThatIsLookedFor) {
  // MinGW names a library "libX.dll" unless told otherwise; the search would
  // then never find the project's own library next to the program.
  EXPECT_EQ(platform::path_text(fs::path(ZENMO_MEMBER_LIB).filename()), kLibraryName);
}

TEST(ServiceLibrary, SearchRule) {
  test::TempDir dir("zm");
  const fs::path prog = dir / "a/b/c/d/e/f/g/h";   // eight levels below the root of the tree
  fs::create_directories(prog);
  const std::string name = service_library_file_name();
  EXPECT_EQ(name, kLibraryName);
  EXPECT_EQ(find_service_library(std::nullopt), std::nullopt);
  EXPECT_EQ(find_service_library(prog), std::nullopt);

  // Seventh ancestor (eight levels up counting the program's folder): out of reach.
  test::write_file(dir / "a" / name, "x");
  EXPECT_EQ(find_service_library(prog), std::nullopt);
  // Sixth ancestor's "bin": found.
  test::write_file(dir / "a/b/bin" / name, "x");
  EXPECT_EQ(find_service_library(prog), dir / "a/b/bin" / name);
  // The folder itself wins over its "bin"; a nearer folder wins over a farther one.
  test::write_file(dir / "a/b" / name, "x");
  EXPECT_EQ(find_service_library(prog), dir / "a/b" / name);
  test::write_file(prog / "bin" / name, "x");
  EXPECT_EQ(find_service_library(prog), prog / "bin" / name);
  // A folder with the library's name is no library.
  fs::create_directories(prog / name);
  EXPECT_EQ(find_service_library(prog), prog / "bin" / name);
}

TEST(ServiceLibrary, OncePerProcessFindsTheLibraryNextToThePrograms) {
  // The test program lives below the build folder, which holds the project's library.
  EnvVar url("ZENMO_FFMPEGURL", " http://127.0.0.1:9/x.7z ");
  auto r = service_call(variable_request("ffmpegurl"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(service_variable_text(r.value(), "ffmpegurl"), "http://127.0.0.1:9/x.7z");
}

TEST(ServiceLibrary, VariableTextRules) {
  struct Case {
    const char* what;
    nlohmann::json data;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"变量值 member", {{"变量值", " u1 "}, {"other", "u2"}}, "u1"},
      {"bare string", "u3", "u3"},
      {"member named after the variable", {{"ffmpegurl", "u4"}, {"x", 1}}, "u4"},
      {"single member of any name", {{"anything", "u5"}}, "u5"},
      {"变量值 that is no string falls through", {{"变量值", 5}, {"ffmpegurl", "u6"}}, "u6"},
      {"two members, none known", {{"a", "x"}, {"b", "y"}}, ""},
      {"single member that is no string", {{"a", 1}}, ""},
      {"null", nullptr, ""},
      {"number", 42, ""},
      {"white space only", "\u3000 \t", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(service_variable_text(c.data, "ffmpegurl"), c.text);
  }
}

#ifdef ZM_NEEDS_DEP_LIB
// A library's dependencies come from its own folder or the system's, never
// from the current folder, where anyone may have put a DLL of that name.
TEST(ServiceLibrary, DependencyInTheCurrentFolderIsNotLoaded) {
  test::TempDir t("dll");
  const fs::path lib_dir = t / "lib", cwd = t / "cwd";
  fs::create_directories(lib_dir);
  fs::create_directories(cwd);
  const fs::path lib = lib_dir / fs::path(ZM_NEEDS_DEP_LIB).filename();
  fs::copy_file(ZM_NEEDS_DEP_LIB, lib);
  fs::copy_file(ZM_DEP_LIB, cwd / fs::path(ZM_DEP_LIB).filename());
  const fs::path old = fs::current_path();
  fs::current_path(cwd);
  const auto refused = platform::dylib_open(lib);
  fs::current_path(old);
  EXPECT_FALSE(refused.ok()) << "the dependency was taken from the current folder";

  // Beside the library it is found.
  fs::copy_file(ZM_DEP_LIB, lib_dir / fs::path(ZM_DEP_LIB).filename());
  const auto loaded = platform::dylib_open(lib);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  auto fn = reinterpret_cast<int (*)()>(platform::dylib_symbol(loaded.value(), "zm_needs_dep"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(), 7);
}
#endif
