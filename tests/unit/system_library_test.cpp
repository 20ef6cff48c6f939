// The system libraries loaded at first use (libcurl for downloads, libarchive
// and libcrypto for the component package): a library that is missing or lacks a function
// becomes an error that names it, at the moment the feature is used.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <functional>
#include <string>
#include <vector>

#include "components/archive_calls.h"
#include "net/curl_calls.h"
#include "platform/dylib.h"
#include "platform/posix/crypto_calls.h"

using namespace fissora;

namespace {

// How one table is loaded from a named library: ok, or the error text.
struct Loader {
  const char* what;
  std::function<Result<bool>(const std::string&)> load;   // true: every call resolved
  std::string real_name;
  const char* first_call;
};

std::vector<Loader> loaders() {
  return {
      {"libcurl",
       [](const std::string& f) -> Result<bool> {
         auto c = net::load_curl_calls(f);
         if (!c) return make_error(c.error());
         return c->global_init && c->easy_init && c->easy_setopt && c->easy_perform && c->easy_cleanup &&
                c->easy_strerror;
       },
       net::curl_library_name(), "curl_global_init"},
      {"libarchive",
       [](const std::string& f) -> Result<bool> {
         auto c = load_archive_calls(f);
         if (!c) return make_error(c.error());
         return c->read_new && c->read_open_filename && c->write_disk_new && c->entry_update_pathname_utf8 &&
                c->error_string;
       },
       archive_library_name(), "archive_read_new"},
      {"libcrypto",
       [](const std::string& f) -> Result<bool> {
         auto c = platform::load_crypto_calls(f);
         if (!c) return make_error(c.error());
         return c->MD_CTX_new && c->MD_CTX_free && c->sha256 && c->DigestInit_ex && c->DigestUpdate &&
                c->DigestFinal_ex;
       },
       platform::crypto_library_name(), "EVP_MD_CTX_new"},
  };
}

}  // namespace

TEST(SystemLibrary, TheLibraryBuiltAgainstLoadsWithEveryCall) {
  for (const auto& l : loaders()) {
    SCOPED_TRACE(l.what);
    EXPECT_NE(l.real_name.find(".so."), std::string::npos) << l.real_name;
    const auto loaded = l.load(l.real_name);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_TRUE(loaded.value());
  }
  EXPECT_TRUE(net::curl_calls());
  EXPECT_TRUE(archive_calls());
  EXPECT_TRUE(platform::crypto_calls());
}

TEST(SystemLibrary, AMissingLibraryOrCallIsAnErrorNamingIt) {
  for (const auto& l : loaders()) {
    SCOPED_TRACE(l.what);
    // Not there at all.
    const std::string missing = "libfissora-no-such-" + std::string(l.what) + ".so.9";
    const auto absent = l.load(missing);
    ASSERT_FALSE(absent);
    EXPECT_NE(absent.error().find("无法载入系统库 " + missing + "（"), std::string::npos) << absent.error();
    // There, but not the library asked for: the first call it lacks is named.
    const auto other = l.load("libm.so.6");
    ASSERT_FALSE(other);
    EXPECT_NE(other.error().find("libm.so.6"), std::string::npos) << other.error();
    EXPECT_NE(other.error().find(l.first_call), std::string::npos) << other.error();
    // A path is not a system library's name: nothing is loaded from a folder.
    const auto path = l.load("./" + l.real_name);
    ASSERT_FALSE(path);
    EXPECT_NE(path.error().find("不是库的文件名"), std::string::npos) << path.error();
  }
}

#endif
