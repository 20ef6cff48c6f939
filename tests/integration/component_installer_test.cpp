// The component installer against a real HTTP server on 127.0.0.1 serving 7z
// packages made at test time (with the 7z tool, and with libarchive for the
// hostile ones), the component status, and the `components` subcommand.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <atomic>
#include <csignal>
#include <chrono>
#include <thread>
#include <map>
#include <random>

#include "components/archive_calls.h"
#include "components/installer.h"
#include "components/package_archive.h"
#include "components/package_checksum.h"
#include "locate/component_status.h"
#include "locate/tool_locator.h"
#include "net/curl_calls.h"
#include "platform/clock.h"
#include "platform/posix/crypto_calls.h"
#include "platform/process.h"
#include "support/clips.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

using namespace fissora;
namespace fs = std::filesystem;

namespace {

const char* kSevenZip = "/usr/bin/7z";

std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

void write_tool(const fs::path& p, const std::string& name) {
  test::write_file(p, "#!/bin/sh\necho stand-in " + name + "\n");
  fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// A 7z package made by the 7z tool from the given top-level entries of
// `stage`; with `links`, symbolic links are stored as links.
void make_7z(const fs::path& archive, const fs::path& stage, bool links = false) {
  std::vector<std::string> args = {"a", "-bd", "-mx=0", archive.string()};
  if (links) args.insert(args.begin() + 2, "-snl");
  for (const auto& e : fs::directory_iterator(stage)) args.push_back(e.path().string());
  int code = -1;
  std::string err;
  test::run_program(kSevenZip, args, &code, &err);
  ASSERT_EQ(code, 0) << err;
}

struct RawEntry {
  std::string path;
  std::string data;
  std::string symlink;   // non-empty: a link with this target
};

// A 7z package written by libarchive, with entry names the 7z tool would not store.
void make_raw_7z(const fs::path& archive_file, const std::vector<RawEntry>& entries) {
  archive* a = archive_write_new();
  archive_write_set_format_7zip(a);
  ASSERT_EQ(archive_write_open_filename(a, archive_file.c_str()), ARCHIVE_OK);
  for (const auto& e : entries) {
    archive_entry* en = archive_entry_new();
    archive_entry_set_pathname(en, e.path.c_str());
    if (!e.symlink.empty()) {
      archive_entry_set_filetype(en, AE_IFLNK);
      archive_entry_set_symlink(en, e.symlink.c_str());
      archive_entry_set_perm(en, 0777);
      archive_entry_set_size(en, 0);
    } else {
      archive_entry_set_filetype(en, AE_IFREG);
      archive_entry_set_perm(en, 0755);
      archive_entry_set_size(en, static_cast<la_int64_t>(e.data.size()));
    }
    archive_write_header(a, en);
    if (!e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(en);
  }
  archive_write_close(a);
  archive_write_free(a);
}

std::vector<fs::path> work_folders(const fs::path& temp_root) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(temp_root, ec))
    if (e.path().filename().string().rfind("zm_comp_", 0) == 0) found.push_back(e.path());
  return found;
}

class Installer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kSevenZip)) GTEST_SKIP() << "7z not installed";
    fs::create_directories(www_);
    fs::create_directories(temp_root_);
    server_ = std::make_unique<test::HttpServer>(www_);
  }

  void TearDown() override {
    if (!server_) return;
    EXPECT_TRUE(work_folders(temp_root_).empty()) << "a work folder was left behind";
  }

  // The package files, made once per test as needed.
  fs::path package(const std::string& kind) {
    const fs::path file = www_ / (kind + ".7z");
    if (fs::exists(file)) return file;
    const fs::path stage = dir_ / ("stage-" + kind);
    const std::string padding = random_bytes(80 * 1024, 7);
    if (kind == "flat") {
      write_tool(stage / "ffmpeg", "ffmpeg");
      write_tool(stage / "ffprobe", "ffprobe");
      test::write_file(stage / "padding.bin", padding);
      fs::create_directories(stage / "doc");
      test::write_file(stage / "doc/readme.txt", "folders in the package are not copied");
      make_7z(file, stage);
    } else if (kind == "bin") {
      write_tool(stage / "bin/ffmpeg", "ffmpeg");
      write_tool(stage / "bin/ffprobe", "ffprobe");
      test::write_file(stage / "padding.bin", padding);
      make_7z(file, stage);
    } else if (kind == "deep") {
      write_tool(stage / "ffmpeg-6.1/bin/ffmpeg", "ffmpeg");
      write_tool(stage / "ffmpeg-6.1/bin/ffprobe", "ffprobe");
      test::write_file(stage / "padding.bin", padding);
      make_7z(file, stage);
    } else if (kind == "notools") {
      write_tool(stage / "ffmpeg", "ffmpeg");
      test::write_file(stage / "padding.bin", padding);
      make_7z(file, stage);
    } else if (kind == "dotdot") {
      make_raw_7z(file, {{"ffmpeg", "#!/bin/sh\n", ""},
                         {"ffprobe", "#!/bin/sh\n", ""},
                         {"padding.bin", padding, ""},
                         {"../../../escaped.txt", "outside", ""}});
    } else if (kind == "absolute") {
      make_raw_7z(file, {{"padding.bin", padding, ""}, {(dir_ / "absolute.txt").string(), "outside", ""}});
    } else if (kind == "symlink") {
      make_raw_7z(file, {{"padding.bin", padding, ""},
                         {"ffprobe", "#!/bin/sh\n", ""},
                         {"ffmpeg", "", "../../../../../../../../etc/passwd"}});
    } else if (kind == "linkwalk") {
      // "x" is the folder itself, so x/x/x/... stays in place while the
      // textual depth grows; as many ".." then climb out for real, to "/".
      write_tool(stage / "ffprobe", "ffprobe");
      test::write_file(stage / "padding.bin", padding);
      const fs::path out = temp_root_ / "zm_comp_0" / "out";
      const size_t up = static_cast<size_t>(std::distance(out.begin(), out.end())) - 1;
      std::string walk;
      for (size_t i = 0; i < up; ++i) walk += "x/";
      for (size_t i = 0; i < up; ++i) walk += "../";
      walk += outside_file().relative_path().string();
      fs::create_symlink(".", stage / "x");
      fs::create_symlink(walk, stage / "ffmpeg");
      EXPECT_TRUE(is_safe_link_target("ffmpeg", walk)) << "the walk must pass the textual check to test anything";
      make_7z(file, stage, true);
    } else if (kind == "short") {
      test::write_file(file, random_bytes(65535, 1));
    } else if (kind == "empty") {
      test::write_file(file, "");
    } else if (kind == "corrupt") {
      test::write_file(file, random_bytes(65536, 2));
    }
    return file;
  }

  // What a package must never reach.
  fs::path outside_file() {
    const fs::path p = dir_ / "outside-secret";
    if (!fs::exists(p)) write_tool(p, "outside");
    return p;
  }

  // The service answers the address of the package and, unless told not to, its checksum.
  void offer(const std::string& kind, bool with_checksum = true) {
    const fs::path file = package(kind);
    answers_["ffmpegurl"] = server_->url("/" + file.filename().string());
    if (with_checksum) answers_["ffmpegsha256"] = sha256_file_hex(file).value();
  }

  ComponentPlace place() {
    ComponentPlace p;
    p.local_bin = local_bin_;
    p.registered = registered_;
    p.temp_root = temp_root_;
    p.record_tool_dir = [this](const std::string& folder) { recorded_.push_back(folder); };
    return p;
  }

  ServiceCall service() {
    return [this](const nlohmann::json& q) -> Result<nlohmann::json> {
      requests_.push_back(q);
      const std::string name = q.value("name", "");
      if (auto it = answers_.find(name); it != answers_.end()) return it->second;
      return make_error("变量未设置：" + name);
    };
  }

  Result<ComponentInfo> install() { return install_components("handle-7", place(), service()); }

  test::TempDir dir_{"installer"};
  fs::path www_ = dir_ / "www";
  fs::path temp_root_ = dir_ / "tmp";
  fs::path local_bin_ = dir_ / "prog/bin";
  std::optional<std::string> registered_;
  std::map<std::string, nlohmann::json> answers_;
  std::vector<nlohmann::json> requests_;
  std::vector<std::string> recorded_;
  std::unique_ptr<test::HttpServer> server_;
};

}  // namespace

TEST_F(Installer, InstallsThePackageIntoTheProgramsBinFolder) {
  offer("flat");
  auto r = install();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(component_info_json(r.value()).dump(),
            nlohmann::ordered_json({{"binDir", local_bin_.string()},
                                    {"source", "已下载"},
                                    {"ffmpeg", (local_bin_ / "ffmpeg").string()},
                                    {"ffprobe", (local_bin_ / "ffprobe").string()}})
                .dump());
  // Every file of the package's tool folder, no folders; the tools still run.
  EXPECT_TRUE(fs::is_regular_file(local_bin_ / "padding.bin"));
  EXPECT_FALSE(fs::exists(local_bin_ / "doc"));
  EXPECT_EQ(test::run_program((local_bin_ / "ffmpeg").string(), {}), "stand-in ffmpeg\n");
  EXPECT_EQ(recorded_, std::vector<std::string>{local_bin_.string()});
  // The requests: the address, then the checksum, both with the handle.
  ASSERT_EQ(requests_.size(), 2u);
  EXPECT_EQ(requests_[0].dump(), R"({"handle":"handle-7","method":"session_common_variable","name":"ffmpegurl"})");
  EXPECT_EQ(requests_[1]["name"], "ffmpegsha256");
  // Afterwards the status finds the tools in the program's own folder.
  EXPECT_EQ(component_status(place()).source, "本地");
}

// The page shows the installation's step and the bytes received while it waits.
TEST_F(Installer, ReportsItsStepAndBytesWhileItRuns) {
  offer("flat");
  EXPECT_FALSE(install_progress().running);
  std::vector<InstallProgress> seen;
  auto inner = service();
  auto watched = [&](const nlohmann::json& q) {
    seen.push_back(install_progress());
    return inner(q);
  };
  ComponentPlace p = place();
  InstallProgress at_end;
  p.record_tool_dir = [&](const std::string&) { at_end = install_progress(); };
  auto r = install_components("handle-7", p, watched);
  ASSERT_TRUE(r) << r.error();
  ASSERT_FALSE(seen.empty());
  // By the time the folder is recorded, the whole package was counted.
  EXPECT_TRUE(at_end.running);
  EXPECT_EQ(at_end.bytes, fs::file_size(package("flat")));
  EXPECT_TRUE(seen[0].running);
  EXPECT_EQ(seen[0].step, "正在获取组件地址");
  EXPECT_EQ(seen[0].bytes, 0u);
  const InstallProgress after = install_progress();
  EXPECT_FALSE(after.running) << "an ended installation is no longer reported";
  EXPECT_EQ(after.step, "");

  // A failing one ends the report as well.
  fs::remove_all(local_bin_);
  answers_.clear();
  EXPECT_FALSE(install_components("handle-7", place(), service()));
  EXPECT_FALSE(install_progress().running);
}

TEST_F(Installer, ToolsUnderATopLevelBinFolder) {
  offer("bin");
  auto r = install();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->source, "已下载");
  EXPECT_TRUE(fs::is_regular_file(local_bin_ / "ffprobe"));
  EXPECT_FALSE(fs::exists(local_bin_ / "padding.bin"));   // only the tool folder's files
}

TEST_F(Installer, FollowsRedirects) {
  offer("flat");
  server_->set_redirect("/moved.7z", answers_["ffmpegurl"].get<std::string>());
  answers_["ffmpegurl"] = server_->url("/moved.7z");
  auto r = install();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(server_->requests(), 2);
}

TEST_F(Installer, ToolsAlreadyThereNeedNoDownload) {
  write_tool(local_bin_ / "ffmpeg", "ffmpeg");
  write_tool(local_bin_ / "ffprobe", "ffprobe");
  auto r = install();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->source, "本地");
  EXPECT_TRUE(requests_.empty());
  EXPECT_EQ(server_->requests(), 0);

  fs::remove_all(local_bin_);
  const fs::path reg = dir_ / "registered";
  write_tool(reg / "ffmpeg", "ffmpeg");
  write_tool(reg / "ffprobe", "ffprobe");
  registered_ = "  " + reg.string() + "\t";
  r = install();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->source, "注册表");
  EXPECT_EQ(r->binDir, reg.string());
  EXPECT_TRUE(requests_.empty());
  EXPECT_EQ(component_status(place()).source, "注册表");
}

TEST_F(Installer, StaleRegisteredFolderAndHalfInstalledBinAreReplaced) {
  const fs::path reg = dir_ / "registered";
  write_tool(reg / "ffmpeg", "ffmpeg");   // no ffprobe there any more
  registered_ = reg.string();
  test::write_file(local_bin_ / "ffmpeg", "old ffmpeg");
  offer("flat");
  auto r = install();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->source, "已下载");
  EXPECT_EQ(test::read_file(local_bin_ / "ffmpeg"), "#!/bin/sh\necho stand-in ffmpeg\n");
}

TEST_F(Installer, FailuresNameTheirCauseAndInstallNothing) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    std::string message;   // exact, or a prefix when `prefix_only`
    bool prefix_only = false;
  };
  const std::string sum = std::string(64, 'a');
  const std::vector<Case> cases = {
      {"service fails", [] {}, "获取组件地址失败：变量未设置：ffmpegurl"},
      {"empty address", [&] { answers_["ffmpegurl"] = ""; }, "服务端下发的组件地址为空。"},
      {"blank address", [&] { answers_["ffmpegurl"] = {{"变量值", " \u3000\t"}}; }, "服务端下发的组件地址为空。"},
      {"no rule gives a string", [&] { answers_["ffmpegurl"] = {{"a", "x"}, {"b", "y"}}; },
       "服务端下发的组件地址为空。"},
      {"ftp address", [&] { answers_["ffmpegurl"] = " ftp://127.0.0.1/x.7z "; },
       "组件地址格式不正确：ftp://127.0.0.1/x.7z"},
      {"upper-case scheme", [&] { answers_["ffmpegurl"] = "HTTP://127.0.0.1/x.7z"; },
       "组件地址格式不正确：HTTP://127.0.0.1/x.7z"},
      {"bare http:// is too short", [&] { answers_["ffmpegurl"] = "http:/"; }, "组件地址格式不正确：http:/"},
      {"plain http without a checksum",
       [&] {
         offer("flat", false);
       },
       "服务端未下发组件校验值，只接受 https 地址：", true},
      {"malformed checksum",
       [&] {
         offer("flat");
         answers_["ffmpegsha256"] = "abc";
       },
       "组件校验值格式不正确：abc"},
      {"404",
       [&] {
         answers_["ffmpegurl"] = server_->url("/gone.7z");
         answers_["ffmpegsha256"] = sum;
       },
       "下载组件失败：The requested URL returned error: 404"},
      {"server error status",
       [&] {
         server_->set_status("/broken.7z", 500);
         answers_["ffmpegurl"] = server_->url("/broken.7z");
         answers_["ffmpegsha256"] = sum;
       },
       "下载组件失败：The requested URL returned error: 500"},
      {"nothing listening",
       [&] {
         answers_["ffmpegurl"] = "http://127.0.0.1:1/x.7z";
         answers_["ffmpegsha256"] = sum;
       },
       "下载组件失败：", true},
      {"65,535-byte package", [&] { offer("short"); }, "组件包异常（仅 65535 字节），下载地址可能已失效。"},
      {"empty package", [&] { offer("empty"); }, "组件包异常（仅 0 字节），下载地址可能已失效。"},
      {"checksum mismatch",
       [&] {
         offer("flat");
         answers_["ffmpegsha256"] = sum;
       },
       "组件包校验失败：SHA-256 与服务端下发的值不一致（", true},
      {"corrupt archive of 65,536 bytes", [&] { offer("corrupt"); }, "解压组件包失败：", true},
      {"package without ffprobe", [&] { offer("notools"); }, "组件包内容不完整（未找到 ffmpeg.exe / ffprobe.exe）。"},
      {"tools one level too deep", [&] { offer("deep"); }, "组件包内容不完整（未找到 ffmpeg.exe / ffprobe.exe）。"},
      {"entry with ../", [&] { offer("dotdot"); }, "解压组件包失败：压缩包内有越出解压目录的条目：../../../escaped.txt"},
      {"entry with an absolute path", [&] { offer("absolute"); },
       "解压组件包失败：压缩包内有越出解压目录的条目：" + (dir_ / "absolute.txt").string()},
      {"link pointing outside", [&] { offer("symlink"); }, "解压组件包失败：压缩包内有指向解压目录之外的链接：ffmpeg"},
      {"links that walk out together (made by 7z)", [&] { offer("linkwalk"); },
       "解压组件包失败：压缩包内有链接条目（组件包不应包含链接）：ffmpeg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    answers_.clear();
    requests_.clear();
    c.setup();
    auto r = install();
    ASSERT_FALSE(r);
    if (c.prefix_only) {
      EXPECT_EQ(r.error().rfind(c.message, 0), 0u) << r.error();
    } else {
      EXPECT_EQ(r.error(), c.message);
    }
    EXPECT_FALSE(fs::exists(local_bin_)) << "something was installed";
    EXPECT_TRUE(recorded_.empty());
    EXPECT_TRUE(work_folders(temp_root_).empty()) << "work folder left behind";
    EXPECT_FALSE(fs::exists(dir_ / "escaped.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "absolute.txt"));
  }
}

TEST_F(Installer, UnwritableProgramFolder) {
  // The program's folder is a file, so its "bin" cannot be made (also as root).
  test::write_file(dir_ / "prog", "not a folder");
  offer("flat");
  auto r = install();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "写入组件目录失败：Not a directory (os error 20)");
  EXPECT_TRUE(recorded_.empty());
}

TEST_F(Installer, PlantedWorkFolderIsNeverUsed) {
  offer("flat");
  // Folders under every name the next seconds could give, one with a planted file.
  const int64_t now = platform::system_time_ns() / 1000000;
  std::vector<fs::path> planted;
  for (int64_t ms = now; ms < now + 4000; ++ms) {
    planted.push_back(temp_root_ / ("zm_comp_" + std::to_string(ms)));
    fs::create_directory(planted.back());
  }
  test::write_file(planted.back() / "comp.7z", "planted");
  auto r = install();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "创建临时目录失败：File exists (os error 17)");
  EXPECT_FALSE(fs::exists(local_bin_));
  EXPECT_EQ(test::read_file(planted.back() / "comp.7z"), "planted");   // not touched, not removed
  for (const auto& p : planted) fs::remove_all(p);
}

TEST_F(Installer, WorkFolderIsPrivate) {
  offer("flat");
  // Watch the work folder while the download runs: the server holds the answer back.
  server_->set_delay_ms("/flat.7z", 1500);
  std::thread watcher;
  std::atomic<bool> seen{false};
  fs::perms seen_perms{};
  watcher = std::thread([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!seen && std::chrono::steady_clock::now() < until) {
      for (const auto& w : work_folders(temp_root_)) {
        std::error_code ec;
        auto st = fs::status(w, ec);
        if (!ec) {
          seen_perms = st.permissions();
          seen = true;
        }
      }
    }
  });
  auto r = install();
  watcher.join();
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen_perms & fs::perms::all, fs::perms::owner_all);
}

TEST(ComponentStatus, Routes) {
  test::TempDir dir("status");
  const fs::path local = dir / "prog/bin", reg = dir / "reg";
  ComponentPlace p;
  p.local_bin = local;

  auto s = component_status(p);
  EXPECT_EQ(component_info_json(s).dump(),
            R"({"binDir":")" + local.string() + R"(","source":"缺失","ffmpeg":"","ffprobe":""})");

  // An empty registered value records nothing; it never means the current folder.
  test::write_file(reg / tool_file_name("ffmpeg"), "x");
  test::write_file(reg / tool_file_name("ffprobe"), "x");
  const fs::path was = fs::current_path();
  fs::current_path(reg);
  p.registered = " \t";
  s = component_status(p);
  fs::current_path(was);
  EXPECT_EQ(s.source, "缺失");

  test::write_file(reg / "ffmpeg", "x");
  test::write_file(reg / "ffprobe", "x");
  p.registered = " " + reg.string() + " ";
  s = component_status(p);
  EXPECT_EQ(s.source, "注册表");
  EXPECT_EQ(s.binDir, reg.string());
  EXPECT_EQ(s.ffprobe, (reg / "ffprobe").string());

  test::write_file(local / "ffmpeg", "x");   // half a local installation does not count
  EXPECT_EQ(component_status(p).source, "注册表");
  test::write_file(local / "ffprobe", "x");
  EXPECT_EQ(component_status(p).source, "本地");

  fs::remove(local / "ffprobe");
  fs::remove(reg / "ffprobe");
  EXPECT_EQ(component_status(p).source, "缺失");

  // Tools the locator found elsewhere (PATH, a folder above the program) are
  // what jobs run with, so the status names them instead of "缺失".
  const fs::path sys = dir / "usr/bin";
  test::write_file(sys / "ffmpeg", "x");
  test::write_file(sys / "ffprobe", "x");
  p.located = sys;
  EXPECT_EQ(component_info_json(component_status(p)).dump(),
            R"({"binDir":")" + sys.string() + R"(","source":"系统","ffmpeg":")" + (sys / "ffmpeg").string() +
                R"(","ffprobe":")" + (sys / "ffprobe").string() + R"("})");
  test::write_file(local / "ffprobe", "x");
  EXPECT_EQ(component_status(p).source, "本地") << "the program's own folder still comes first";
}

// A copy of the program in a fresh folder, with its own settings home,
// temporary folder and web root, for the tests that run the program itself.
struct ProgramHome {
  explicit ProgramHome(const char* tag, bool service_library) : dir(tag) {
    for (const auto& d : {app, www, tmp, config}) fs::create_directories(d);
    fs::copy_file(FISSORA_BIN, app / "fissora");
    if (service_library) fs::copy_file(ZENMO_MEMBER_LIB, app / "libzenmo_member.so");
  }
  // A working package at www/ffmpeg.7z: both tools under bin/ and padding
  // past the smallest size a package may have.
  void stage_package(unsigned seed) {
    const fs::path stage = dir / "stage";
    write_tool(stage / "bin/ffmpeg", "ffmpeg");
    write_tool(stage / "bin/ffprobe", "ffprobe");
    test::write_file(stage / "padding.bin", random_bytes(70000, seed));
    make_7z(www / "ffmpeg.7z", stage);
  }
  test::TempDir dir;
  const fs::path app = dir / "app", www = dir / "www", tmp = dir / "tmp", config = dir / "config";
};

// The subcommand with the program's own service library, a copy of the
// program in a fresh folder, and the settings store in a temporary home.
TEST(ComponentsCommand, InstallAndStatusThroughTheProgram) {
  if (!fs::exists(kSevenZip)) GTEST_SKIP() << "7z not installed";
  ProgramHome home("cli", false);
  home.stage_package(3);
  test::TempDir& dir = home.dir;
  const fs::path &app = home.app, &www = home.www, &tmp = home.tmp, &config = home.config;
  test::HttpServer server(www);

  const std::vector<std::string> env = {"-i", "PATH=/usr/bin:/bin", "HOME=" + dir.path().string(),
                                        "XDG_CONFIG_HOME=" + config.string(), "TMPDIR=" + tmp.string(),
                                        "ZENMO_FFMPEGURL=" + server.url("/ffmpeg.7z"),
                                        "ZENMO_FFMPEGSHA256=" + sha256_file_hex(www / "ffmpeg.7z").value()};
  auto run = [&](std::vector<std::string> args, int* code, std::string* err) {
    std::vector<std::string> full = env;
    full.push_back((app / "fissora").string());
    full.insert(full.end(), args.begin(), args.end());
    return test::run_program("/usr/bin/env", full, code, err);
  };
  int code = -1;
  std::string err;

  // Without the library next to the program the service cannot be asked.
  run({"components", "install", "--handle", "h"}, &code, &err);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(err, "获取组件地址失败：未找到 libzenmo_member.so\n");

  fs::copy_file(ZENMO_MEMBER_LIB, app / "libzenmo_member.so");
  std::string out = run({"components", "install", "--handle", "h"}, &code, &err);
  ASSERT_EQ(code, 0) << err;
  EXPECT_EQ(out, R"({"binDir":")" + (app / "bin").string() + R"(","source":"已下载","ffmpeg":")" +
                     (app / "bin/ffmpeg").string() + R"(","ffprobe":")" + (app / "bin/ffprobe").string() + "\"}\n");
  // The settings store now names the folder; the work folder is gone.
  const auto store = nlohmann::json::parse(test::read_file(config / "zenmosoft/settings.json"));
  EXPECT_EQ(store["ffmpeg"], (app / "bin").string());
  EXPECT_TRUE(work_folders(tmp).empty());

  out = run({"components", "status"}, &code, &err);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(nlohmann::json::parse(out)["source"], "本地");
}

// Packages far beyond any FFmpeg build: too many entries, or a small archive
// that unpacks into gigabytes. The unpacking stops at the limit with a reason.
TEST(PackageLimits, EntriesAndUnpackedSizeAreCapped) {
  if (!fs::exists(kSevenZip)) GTEST_SKIP() << "7z not installed";
  test::TempDir dir("limits");
  const fs::path many = dir / "many", big = dir / "big";
  for (int i = 0; i < 50; ++i) test::write_file(many / ("f" + std::to_string(i)), "x");
  make_7z(dir / "many.7z", many);
  // 32 MiB of zeros, a few kilobytes once compressed.
  fs::create_directories(big);
  {
    std::FILE* f = std::fopen((big / "zeros.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::string block(1 << 20, '\0');
    for (int i = 0; i < 32; ++i) std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
  }
  {
    int code = -1;
    std::string err;
    test::run_program(kSevenZip, {"a", "-bd", "-mx=1", (dir / "big.7z").string(), (big / "zeros.bin").string()}, &code,
                      &err);
    ASSERT_EQ(code, 0) << err;
  }
  EXPECT_LT(fs::file_size(dir / "big.7z"), 1u << 20);
  std::atomic<bool> stop{true};
  struct Row {
    const char* name;
    fs::path archive;
    UnpackLimits limits;
    std::string error;   // "" for success
  };
  const std::vector<Row> rows = {
      {"50 entries within 50", dir / "many.7z", {50, 1 << 20, nullptr}, ""},
      {"50 entries over 49", dir / "many.7z", {49, 1 << 20, nullptr}, "压缩包条目过多（超过 49 个）"},
      {"32 MiB within 32 MiB", dir / "big.7z", {10, 32u << 20, nullptr}, ""},
      {"32 MiB over 16 MiB", dir / "big.7z", {10, 16u << 20, nullptr}, "压缩包解压后过大（超过 16777216 字节）"},
      {"stopped", dir / "big.7z", {10, 32u << 20, &stop}, "已取消"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path out = dir / "out";
    fs::remove_all(out);
    fs::create_directories(out);
    const Status s = unpack_7z(r.archive, out, r.limits);
    if (r.error.empty()) {
      EXPECT_TRUE(s) << s.error();
    } else {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error(), r.error);
    }
  }
  // The defaults leave room for the largest FFmpeg builds.
  EXPECT_GE(UnpackLimits{}.max_bytes, uint64_t{2} << 30);
  EXPECT_GE(UnpackLimits{}.max_entries, 5000u);
}

// A stop signal during the download: the program ends with 130 and its work
// folder goes with it, also while the server holds the answer back.
// libcurl and libarchive are loaded when first used: without them the program
// still starts and runs its terminal commands, and only the download or the
// unpacking fails, with an error naming the library. The libraries are taken
// away in a mount namespace of the test's own (an empty file over each).
TEST(ComponentsCommand, WithoutTheLoadedLibrariesOnlyTheStepThatNeedsOneFails) {
  if (!fs::exists(kSevenZip)) GTEST_SKIP() << "7z not installed";
  int probe = -1;
  test::run_program("/usr/bin/unshare", {"-rm", "true"}, &probe, nullptr);
  if (probe != 0) GTEST_SKIP() << "no user and mount namespaces here";
  ProgramHome home("nolib", true);
  home.stage_package(5);
  test::TempDir& dir = home.dir;
  const fs::path &app = home.app, &www = home.www, &tmp = home.tmp, &config = home.config;
  test::HttpServer server(www);

  // Covers each named library's file (found as the loader finds it) with an
  // empty one, then runs the program.
  const std::string hide_and_run =
      "for n in $HIDE; do [ -z \"$n\" ] && continue; "
      "f=$(ldconfig -p | awk -v n=\"$n\" '$1 == n { print $NF; exit }'); "
      "[ -n \"$f\" ] && mount --bind /dev/null \"$(readlink -f \"$f\")\" || exit 90; done; exec \"$@\"";
  auto run = [&](const std::string& hide, std::vector<std::string> args, int* code, std::string* err) {
    std::vector<std::string> full = {"-rm", "/usr/bin/env", "-i", "PATH=/usr/bin:/bin:/sbin:/usr/sbin",
                                     "HOME=" + dir.path().string(), "XDG_CONFIG_HOME=" + config.string(),
                                     "TMPDIR=" + tmp.string(), "ZENMO_FFMPEGURL=" + server.url("/ffmpeg.7z"),
                                     "ZENMO_FFMPEGSHA256=" + sha256_file_hex(www / "ffmpeg.7z").value(),
                                     "HIDE=" + hide, "/bin/sh", "-c", hide_and_run, "sh", (app / "fissora").string()};
    full.insert(full.end(), args.begin(), args.end());
    return test::run_program("/usr/bin/unshare", full, code, err);
  };
  const std::string curl = net::curl_library_name(), archive = archive_library_name();
  const std::string all = curl + " " + archive + " " + platform::crypto_library_name();
  int code = -1;
  std::string err;

  // All gone: the terminal commands still start.
  std::string out = run(all, {"--version"}, &code, &err);
  ASSERT_NE(code, 90) << "could not cover the libraries: " << err;
  EXPECT_EQ(code, 0) << err;
  EXPECT_FALSE(out.empty());
  out = run(all, {"components", "status"}, &code, &err);
  EXPECT_EQ(code, 0) << err;

  struct Case {
    std::string hide;
    std::string error;   // the start of stderr's line
  };
  const std::vector<Case> cases = {
      {curl, "下载组件失败：无法载入系统库 " + curl + "（"},
      {archive, "解压组件包失败：无法载入系统库 " + archive + "（"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hide);
    run(c.hide, {"components", "install", "--handle", "h"}, &code, &err);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(err.rfind(c.error, 0), 0u) << err;
    EXPECT_FALSE(fs::exists(app / "bin/ffmpeg"));
  }
  // And with both there, the same install goes through.
  run("", {"components", "install", "--handle", "h"}, &code, &err);
  EXPECT_EQ(code, 0) << err;
  EXPECT_TRUE(fs::exists(app / "bin/ffmpeg"));
}

TEST(ComponentsCommand, StopSignalRemovesTheWorkFolder) {
  if (!fs::exists(kSevenZip)) GTEST_SKIP() << "7z not installed";
  ProgramHome home("cli-stop", true);
  test::TempDir& dir = home.dir;
  const fs::path &app = home.app, &www = home.www, &tmp = home.tmp, &config = home.config;
  test::write_file(www / "ffmpeg.7z", random_bytes(70000, 4));
  test::HttpServer server(www);
  server.set_delay_ms("/ffmpeg.7z", 4000);

  struct Row {
    const char* name;
    int signal;
    int count;
  };
  const Row rows[] = {{"SIGTERM", SIGTERM, 1}, {"Ctrl-C twice", SIGINT, 2}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    platform::SpawnSpec launch;
    launch.program = "/usr/bin/env";
    launch.args = {"-i", "PATH=/usr/bin:/bin", "HOME=" + dir.path().string(), "XDG_CONFIG_HOME=" + config.string(),
                 "TMPDIR=" + tmp.string(), "ZENMO_FFMPEGURL=" + server.url("/ffmpeg.7z"),
                 "ZENMO_FFMPEGSHA256=" + std::string(64, 'a'), (app / "fissora").string(), "components", "install",
                 "--handle", "h"};
    auto spawned = platform::spawn(launch);
    ASSERT_TRUE(spawned) << spawned.error();
    platform::Child child = std::move(spawned).value();
    // Wait for the work folder, then stop the program.
    for (int i = 0; i < 1000 && work_folders(tmp).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(work_folders(tmp).size(), 1u);
    for (int s = 0; s < row.count; ++s) {
      ::kill(static_cast<pid_t>(child.id()), row.signal);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const auto code = child.wait();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 130);
    EXPECT_TRUE(work_folders(tmp).empty()) << "work folder left behind";
    EXPECT_FALSE(fs::exists(app / "bin"));
  }
}
