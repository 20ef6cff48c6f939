// The per-user settings store through its own interface on every system,
// and on Windows the registry value types an installer or a user may leave.
#include <gtest/gtest.h>

#include <string>

#include "platform/paths.h"
#include "platform/settings.h"
#include "support/temp_dir.h"
#include "scoped_env.h"

#ifdef _WIN32
#include <windows.h>
#endif

using namespace fissora;
using fissora::test::ScopedEnv;
using fissora::test::TempDir;

namespace {

// A store of the test's own: a settings file under a fresh config folder on
// POSIX, a fresh key under HKCU on Windows (never the user's real settings).
struct OwnStore {
  // Members are initialised in declaration order: dir exists before key is built from its name,
  // and env exists before the constructor sets variables.
  TempDir dir{"settings"};
  ScopedEnv env;
  // The temporary folder's name makes the registry key differ per store, so tests never share or
  // touch another key.
  std::string key = "SOFTWARE\\fissora-tests\\" + platform::path_text(dir.path().filename());
  OwnStore() {
    // Both variables are set on every system; each platform's store reads the one that applies to
    // it.
    env.set("XDG_CONFIG_HOME", platform::path_text(dir.path()));
    env.set("FISSORA_SETTINGS_KEY", key);
  }
#ifdef _WIN32
  // Deletes the whole test key with all its values. The destructor body runs before env restores
  // the variables.
  ~OwnStore() { ::RegDeleteTreeW(HKEY_CURRENT_USER, std::wstring(key.begin(), key.end()).c_str()); }
#endif
};

}  // namespace

// A fresh store holds no value: the read succeeds with an empty optional instead of failing.
TEST(SettingsStore, WrittenValuesAreReadBackAndKeptApart) {
  OwnStore store;
  auto none = platform::settings_get("ffmpeg");
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_EQ(none.value(), std::nullopt);

  ASSERT_TRUE(platform::settings_set("ffmpeg", "D:\\工具\\ffmpeg\\bin").ok());
  ASSERT_TRUE(platform::settings_set("watermarkBase", "http://127.0.0.1:9/wm/").ok());
  // Writing ffmpeg a second time replaces its value and leaves watermarkBase as it was.
  ASSERT_TRUE(platform::settings_set("ffmpeg", "C:\\素材工具\\bin").ok());   // replaced, the other kept
  EXPECT_EQ(platform::settings_get("ffmpeg").value(), "C:\\素材工具\\bin");
  EXPECT_EQ(platform::settings_get("watermarkBase").value(), "http://127.0.0.1:9/wm/");
}

#ifdef _WIN32
// Writes raw values of several registry types straight through the Win32 API, then reads each one
// back through settings_get.
TEST(SettingsRegistry, ValueTypes) {
  OwnStore store;
  const std::wstring key(store.key.begin(), store.key.end());
  HKEY k;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  const auto put = [&](const wchar_t* name, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(::RegSetValueExW(k, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  };
  const std::wstring plain = L" C:\\\x5de5\x5177 ";   // " C:\工具 "
  // The size is given in bytes and includes the terminating null.
  put(L"plain", REG_SZ, plain.c_str(), static_cast<DWORD>((plain.size() + 1) * sizeof(wchar_t)));
  const std::wstring expand = L"%FISSORA_TEST_ROOT%\\bin";
  put(L"expand", REG_EXPAND_SZ, expand.c_str(), static_cast<DWORD>((expand.size() + 1) * sizeof(wchar_t)));
  const DWORD number = 1234;
  put(L"number", REG_DWORD, &number, sizeof number);
  const unsigned char blob[] = {0x43, 0x00, 0x3a, 0x00};
  put(L"binary", REG_BINARY, blob, sizeof blob);
  const std::wstring unterminated = L"C:\\x";
  // This size leaves out the terminator, so the stored string has no null. The read must still
  // stop at the data's end and give "C:\x".
  put(L"unterminated", REG_SZ, unterminated.c_str(), static_cast<DWORD>(unterminated.size() * sizeof(wchar_t)));
  ::RegCloseKey(k);
  // The variable is set after the value is stored but before it is read, so expansion happens at
  // read time: "%FISSORA_TEST_ROOT%\bin" becomes "D:\素材\bin".
  store.env.set("FISSORA_TEST_ROOT", "D:\\素材");

  // The plain string comes back without its surrounding blanks, and the DWORD comes back as
  // decimal text. The binary value and a missing name both read as no value, not as an error.
  struct Row {
    const char* name;
    std::optional<std::string> want;
  } rows[] = {
      {"plain", "C:\\工具"},
      {"expand", "D:\\素材\\bin"},
      {"number", "1234"},
      {"binary", std::nullopt},
      {"unterminated", "C:\\x"},
      {"missing", std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto v = platform::settings_get(r.name);
    ASSERT_TRUE(v.ok()) << v.error();
    EXPECT_EQ(v.value(), r.want);
  }
}
#endif
