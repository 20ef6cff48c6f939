// Watermark images: the "图片" folder search, which entries count as images,
// the random pick, and the numbered download from a real loopback server.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "locate/watermark.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "product/product.h"
#include "scoped_env.h"
#include "support/http_server.h"
#include "support/system.h"
#include "support/temp_dir.h"

using namespace fissora;
using fissora::test::HttpServer;
using fissora::test::read_file;
using fissora::test::ScopedEnv;
using fissora::test::TempDir;
using fissora::test::write_file;
namespace fs = std::filesystem;

namespace {

// The name every search below expects for the watermark folder; it passes through
// platform::text_path wherever it becomes a path, so the non-ASCII text reaches the file system
// intact.
const std::string kFolder = "图片";

// Turns paths into sorted file names, so a comparison does not depend on the order in which a
// directory happens to be listed.
std::vector<std::string> names(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(platform::path_text(p.filename()));
  std::sort(out.begin(), out.end());
  return out;
}

// Everything in a folder tree: relative path -> (kind, content, mtime).
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // Each entry becomes one string: links are recorded by their target, folders by kind, and files
  // by content and modification time. Equal snapshots therefore show that nothing was added,
  // removed, rewritten or touched.
  std::map<std::string, std::string> out;
  std::error_code ec;
  // Using the error_code overloads means a missing or unreadable root gives an empty or partial
  // map instead of throwing. The loop stops at the first error.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const auto rel = platform::path_text(it->path().lexically_relative(root));
    // symlink_status does not follow links, so links, including dangling ones, are recorded as
    // links and never descended into.
    const auto st = it->symlink_status();
    std::string desc;
    if (fs::is_symlink(st)) desc = "link:" + platform::path_text(fs::read_symlink(it->path()));
    else if (fs::is_directory(st)) desc = "dir";
    else desc = "file:" + read_file(it->path()) + ":" +
                std::to_string(fs::last_write_time(it->path()).time_since_epoch().count());
    out[rel] = desc;
  }
  return out;
}

// Lists only the top level of dir. rfind with position 0 is a prefix test, so this keeps each
// entry whose name starts with "zm_wm_".
std::vector<fs::path> watermark_temp_files(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = platform::path_text(e.path().filename());
    if (n.rfind("zm_wm_", 0) == 0) out.push_back(e.path());
  }
  return out;
}

// A loopback image server and the environment that points the download at it:
// the temporary folder is a fresh one, so new files are easy to see.
class Download : public ::testing::Test {
 public:
  // The environment is set before the server starts, except for the base address. That address
  // needs the server's port, so it is set last.
  void SetUp() override {
    fs::create_directories(served_.path() / "wm");
    fs::create_directories(tmp_.path());
    // The temporary folder: TMPDIR on POSIX, TMP (then TEMP) on Windows.
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) env_.set(name, platform::path_text(tmp_.path()));
    env_.set("XDG_CONFIG_HOME", platform::path_text(config_.path()));  // no stored base address
    // The key ends with the config folder's unique name, so each fixture gets its own settings
    // store.
    env_.set("FISSORA_SETTINGS_KEY", "SOFTWARE\\fissora-tests\\" + platform::path_text(config_.path().filename()));
    server_ = std::make_unique<HttpServer>(served_.path());
    // The trailing slash matters: serve_all places "<n>.jpg" directly under /wm/, and a pick must
    // reach those files through this base.
    env_.set("FISSORA_WATERMARK_BASE", server_->url("/wm/"));
  }
  // Every downloadable number with its own body, so the file tells which one came.
  void serve_all(bool empty = false) {
    // Numbers run from 1 to kDownloadableImages inclusive. With empty set, each file has zero
    // bytes, which the "empty body" failure row relies on.
    for (int n = 1; n <= kDownloadableImages; ++n)
      write_file(served_.path() / "wm" / (std::to_string(n) + ".jpg"), empty ? "" : "image-" + std::to_string(n));
  }

  // The root the HTTP server serves. SetUp creates its "wm" subfolder, and each Failures row
  // empties it.
  TempDir served_{"wmsrv"};
  TempDir tmp_{"wmtmp"};
  TempDir config_{"wmcfg"};
  TempDir images_{"wmimg"};   // a watermark folder that holds no image
  ScopedEnv env_;
  std::unique_ptr<HttpServer> server_;
  // A fixed seed makes the draws repeat from run to run.
  Rng rng_{20240611};
};

}  // namespace

// ---------------------------------------------------------------- folder

TEST(WatermarkFolder, SearchUpwardsThenTheDataFolder) {
  // One layout of folders and files, and the folder the search must return for it.
  struct Row {
    const char* name;
    std::vector<std::string> folders;   // relative to root; the program is in root/Tools/App
    std::vector<std::string> files;     // files named like the folder
    std::string want;                   // relative to root
    bool system_install = false;        // the program's folder is the system's
  };
  const std::string data = "home/data/Fissora/";   // the user's data folder, relative to root
  // For example, in "no level limit" the only folder sits at root while the program is in
  // root/Tools/App, so the search must climb two levels to find it.
  const Row rows[] = {
      {"one level up", {"Tools/" + kFolder}, {}, "Tools/" + kFolder},
      {"next to the program wins", {"Tools/App/" + kFolder, "Tools/" + kFolder}, {}, "Tools/App/" + kFolder},
      {"no level limit", {kFolder}, {}, kFolder},
      {"a file of that name is no folder", {"Tools/" + kFolder}, {"Tools/App/" + kFolder}, "Tools/" + kFolder},
      {"none: next to the program", {}, {}, "Tools/App/" + kFolder},
      {"the data folder's when none is near the program", {data + kFolder}, {}, data + kFolder},
      {"near the program wins over the data folder", {"Tools/" + kFolder, data + kFolder}, {}, "Tools/" + kFolder},
      {"a file in the data folder is no folder", {}, {data + kFolder}, "Tools/App/" + kFolder},
      {"installed, none anywhere: the data folder's", {}, {}, data + kFolder, true},
      {"installed, one beside the program still counts", {"Tools/App/" + kFolder, data + kFolder}, {},
       "Tools/App/" + kFolder, true},
  };
  // Each row gets a fresh temporary tree, so no folder from one row is left over for the next.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    TempDir t("wmdir");
    // The program's folder always exists, even in rows that list no folders, because "none: next
    // to the program" names a path inside it.
    fs::create_directories(t / "Tools" / "App");
    for (const auto& f : r.folders) fs::create_directories(t.path() / platform::text_path(f));
    // These entries are plain files that carry the folder's name. The search must pass over them
    // as if they were absent.
    for (const auto& f : r.files) {
      fs::create_directories((t.path() / platform::text_path(f)).parent_path());
      write_file(t.path() / platform::text_path(f), "x");
    }
    // The fields are the program's folder, the data folder and whether this is a system install,
    // in that order.
    const WatermarkSearch where{t / "Tools" / "App", t.path() / platform::text_path(data), r.system_install};
    // Both sides are normalised, so separators or dot segments cannot make equal places compare
    // unequal.
    EXPECT_EQ(watermark_folder_in(where).lexically_normal(), (t.path() / platform::text_path(r.want)).lexically_normal());
  }
}

TEST(WatermarkFolder, UnknownFolders) {
  // With nothing known, the result is the bare relative folder name.
  EXPECT_EQ(watermark_folder_in({}), platform::text_path(kFolder));
  // An installed program without a data folder (no HOME) still names a folder.
  EXPECT_EQ(watermark_folder_in({fs::path("/usr/bin"), std::nullopt, true}), fs::path("/usr/bin") / platform::text_path(kFolder));
}

// The order of precedence is the environment variable, then the stored setting, then the search.
// Each value is trimmed, and a blank value counts as unset.
TEST(WatermarkFolder, EnvironmentThenSettingsNameTheFolder) {
  TempDir t("wmdir");
  ScopedEnv env;
  env.set("XDG_CONFIG_HOME", platform::path_text(t / "config"));
  env.set("FISSORA_SETTINGS_KEY", "SOFTWARE\\fissora-tests\\" + platform::path_text(t.path().filename()));
  env.set("APPDATA", platform::path_text(t / "appdata"));
  // The leading and trailing spaces must be trimmed away, leaving t/mine.
  env.set("FISSORA_WATERMARK_DIR", "  " + platform::path_text(t / "mine") + " ");
  ASSERT_TRUE(platform::settings_set(kWatermarkDirSetting, " " + platform::path_text(t / "stored") + "\t"));
  EXPECT_EQ(watermark_folder(), t / "mine");
  // A value of only spaces is ignored, so the stored setting, trimmed of its space and tab, comes
  // next.
  env.set("FISSORA_WATERMARK_DIR", " ");
  EXPECT_EQ(watermark_folder(), t / "stored");
  // A blank setting falls through to the search around the running test program.
  ASSERT_TRUE(platform::settings_set(kWatermarkDirSetting, " "));
  auto exe = platform::exe_path();
  ASSERT_TRUE(exe.has_value());
  const WatermarkSearch searched{exe->parent_path(), t / "appdata" / "Fissora", product::kSystemInstall};
  EXPECT_EQ(watermark_folder(), watermark_folder_in(searched));
  // The data folder comes from the roaming data variable, as the statistics' does.
  fs::create_directories(t / "appdata" / "Fissora" / platform::text_path(kFolder));
  // A folder of that name above the test program would win over the data folder, so this check
  // runs only when there is none.
  if (!platform::is_dir(watermark_folder_in({exe->parent_path()})))   // no "图片" above the test program
    EXPECT_EQ(watermark_folder(), t / "appdata" / "Fissora" / platform::text_path(kFolder));
}

// ---------------------------------------------------------------- images

TEST(WatermarkImages, WhichEntriesCount) {
  FISSORA_SKIP_UNDER_WINE("no symbolic links, and no file name that is not UTF-16");
  TempDir t("wmimg");
  const fs::path w = t / kFolder;
  fs::create_directories(w);
  write_file(w / "logo.PNG", "png");
  write_file(w / "a.jpg", "jpg");
  write_file(w / "b.JpEg", "jpeg");
  write_file(w / "c.bmp", "bmp");
  write_file(w / "d.webp", "webp");
  write_file(w / "two.dots.png", "png");
  write_file(w / ".png", "hidden");
  write_file(w / "png", "no dot");
  write_file(w / "notes.txt", "text");
  write_file(w / "anim.gif", "gif");
  write_file(w / "e.jpg.txt", "text");
  // A name containing a byte that is not valid UTF-8; it must not be listed.
  write_file(w / "f.\xff", "bad");
  fs::create_directories(w / "x.png");                       // a folder
  write_file(w / "sub" / "deep.jpg", "not listed");          // below a subfolder
  write_file(t / "outside.jpg", "target");
  fs::create_symlink(t / "outside.jpg", w / "linked.jpg");   // link to an image file
  fs::create_symlink(t / "missing.jpg", w / "dangling.jpg"); // link to nothing
  fs::create_directory_symlink(w / "sub", w / "dirlink.png");  // link to a folder

  // Only regular files, or links to them, directly in the folder count, and only when the last
  // extension is png, jpg, jpeg, bmp or webp in any case. So "two.dots.png" is listed, while
  // "e.jpg.txt", "anim.gif", ".png" and "png" are not.
  EXPECT_EQ(names(list_watermark_images(w)),
            (std::vector<std::string>{"a.jpg", "b.JpEg", "c.bmp", "d.webp", "linked.jpg", "logo.PNG",
                                      "two.dots.png"}));

  struct Row {
    const char* name;
    bool image;
  };
  // is_watermark_image judges a single entry the same way the listing does: a link counts only
  // when it leads to a file, and the whole-name ".png" does not count.
  const Row rows[] = {{"logo.PNG", true},  {".png", false},        {"x.png", false},
                      {"linked.jpg", true}, {"dangling.jpg", false}, {"dirlink.png", false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(is_watermark_image(fs::directory_entry(w / r.name)), r.image);
  }

  // A missing folder gives an empty list, not an error.
  EXPECT_TRUE(list_watermark_images(t / "missing").empty());
}

TEST(WatermarkPick, LocalImagesAreUsedAsTheyAreAndLeftAlone) {
  TempDir t("wmimg");
  const fs::path w = t / kFolder;
  write_file(w / "one.jpg", "1");
  write_file(w / "two.PNG", "2");
  write_file(w / "three.webp", "3");
  write_file(w / "readme.txt", "r");
  fs::create_directories(w / "folder.jpg");
  // The snapshot is taken before any pick, to show below that picking neither copies, moves nor
  // touches anything in the tree.
  const auto before = snapshot(t.path());

  Rng rng(7);
  std::set<std::string> seen;
  // 200 draws over three images; with the fixed seed, the result is the same every run.
  for (int i = 0; i < 200; ++i) {
    auto pick = pick_watermark(w, rng);
    ASSERT_TRUE(pick.ok()) << pick.error();
    // A local image is used in place, so it is never marked temporary.
    EXPECT_FALSE(pick->temporary);
    EXPECT_EQ(pick->path.parent_path(), w);
    seen.insert(platform::path_text(pick->path.filename()));
  }
  // Every image is drawn sooner or later; nothing else ever is.
  EXPECT_EQ(seen, (std::set<std::string>{"one.jpg", "two.PNG", "three.webp"}));
  // Picking reads only; even modification times stay the same.
  EXPECT_EQ(snapshot(t.path()), before);
}

// Each pick lists the folder anew, so an image removed or added between picks is seen by the next
// one.
TEST(WatermarkPick, ImagesAddedDuringAJobAreSeenByTheNextPick) {
  TempDir t("wmimg");
  const fs::path w = t / kFolder;
  write_file(w / "first.jpg", "1");
  Rng rng(3);
  auto a = pick_watermark(w, rng);
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(a->path, w / "first.jpg");
  fs::remove(w / "first.jpg");
  write_file(w / "second.png", "2");
  auto b = pick_watermark(w, rng);
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(b->path, w / "second.png");
}

// ---------------------------------------------------------------- download

TEST_F(Download, NewTemporaryFileWithTheBody) {
  // With no usable image in the folder, each pick downloads one image into the temporary folder.
  serve_all();
  // A folder with no usable image: only a subfolder and a text file.
  fs::create_directories(images_.path() / "sub.jpg");
  write_file(images_.path() / "readme.txt", "r");
  // Something already lying in the temporary folder under the prefix.
  write_file(tmp_.path() / "victim", "keep me");
  // A link named like a temporary file, pointing at victim. A pick must neither reuse this name
  // nor write through it.
  if (!test::under_wine()) fs::create_symlink(tmp_.path() / "victim", tmp_.path() / "zm_wm_1.jpg");
  const auto folder_before = snapshot(images_.path());
  const auto existing = watermark_temp_files(tmp_.path());

  std::set<fs::path> created;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("copy " + std::to_string(i + 1));
    auto pick = pick_watermark(images_.path(), rng_);
    ASSERT_TRUE(pick.ok()) << pick.error();
    EXPECT_TRUE(pick->temporary);
    EXPECT_EQ(pick->path.parent_path(), tmp_.path());
    const std::string name = platform::path_text(pick->path.filename());
    // The name must be longer than the prefix plus ".jpg", so at least one character lies between
    // them.
    ASSERT_GT(name.size(), std::string("zm_wm_.jpg").size());
    EXPECT_EQ(name.substr(0, 6), "zm_wm_");
    EXPECT_EQ(name.substr(name.size() - 4), ".jpg");
    // The part between the 6-character prefix and the 4-character suffix. For "zm_wm_17.jpg" (12
    // characters), substr(6, 2) gives "17".
    const std::string digits = name.substr(6, name.size() - 10);
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << name;
    // A pick never takes a name that already existed, the planted link included.
    EXPECT_EQ(std::count(existing.begin(), existing.end(), pick->path), 0) << "reused " << name;
    EXPECT_TRUE(created.insert(pick->path).second) << "same file twice: " << name;

#ifndef _WIN32   // POSIX modes; Windows files take the temporary folder's per-user ACL
    // A plain new file, not a link, readable by its owner and writable by nobody else.
    struct stat st {};
    // lstat does not follow links, so S_ISREG shows that the file itself is regular.
    ASSERT_EQ(::lstat(pick->path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_TRUE(st.st_mode & S_IRUSR);
    EXPECT_FALSE(st.st_mode & (S_IWGRP | S_IWOTH));
#endif

    const std::string body = read_file(pick->path);
    ASSERT_EQ(body.rfind("image-", 0), 0u) << body;
    // The served number comes after the 6-character "image-" prefix.
    const int n = std::stoi(body.substr(6));
    EXPECT_GE(n, 1);
    EXPECT_LE(n, kDownloadableImages);
  }
  // One request per pick: three picks, three downloads.
  EXPECT_EQ(server_->requests(), 3);
  // The link's target keeps its content, so nothing was written through the link.
  EXPECT_EQ(read_file(tmp_.path() / "victim"), "keep me");
  EXPECT_EQ(snapshot(images_.path()), folder_before);
}

// A folder that does not exist is treated like one with no image.
TEST_F(Download, MissingFolderDownloadsToo) {
  serve_all();
  auto pick = pick_watermark(images_.path() / "does-not-exist", rng_);
  ASSERT_TRUE(pick.ok()) << pick.error();
  EXPECT_TRUE(pick->temporary);
  EXPECT_EQ(pick->path.parent_path(), tmp_.path());
}

TEST_F(Download, DrawsSpreadOverTheNumbers) {
  // The numbers 1 ... 885: many draws reach both halves of the range.
  serve_all();
  std::set<int> numbers;
  for (int i = 0; i < 12; ++i) {
    auto pick = pick_watermark(images_.path(), rng_);
    ASSERT_TRUE(pick.ok()) << pick.error();
    numbers.insert(std::stoi(read_file(pick->path).substr(6)));
  }
  // At least 10 distinct numbers out of 12 draws. 443 is the middle of 1 to 885, so the smallest
  // and largest numbers drawn must fall on opposite sides of it.
  EXPECT_GE(numbers.size(), 10u);
  EXPECT_LT(*numbers.begin(), 443);
  EXPECT_GT(*numbers.rbegin(), 443);
}

TEST_F(Download, Failures) {
  struct Row {
    const char* name;
    void (*prepare)(Download& d);
    std::string prefix;   // the whole error when `whole`
    bool whole;
    const char* contains;
  };
  // The served folder is emptied before each row, so "not found" gets a 404. The later rows
  // prepare their own state.
  const Row rows[] = {
      {"not found", [](Download&) {}, "下载水印失败: ", false, "404"},
      {"empty body", [](Download& d) { d.serve_all(true); }, "水印下载为空", true, ""},
      {"error status",   // forced statuses stay for the rows below
       [](Download& d) {
         // Every number answers 503 from here on. The last row removes the server entirely.
         for (int n = 1; n <= kDownloadableImages; ++n) d.server_->set_status("/wm/" + std::to_string(n) + ".jpg", 503);
       },
       "下载水印失败: ", false, "503"},
      {"server gone",
       [](Download& d) {
         // The address is read before reset, because the server object is gone afterwards. Setting
         // it again keeps the base pointing at a port where nothing listens.
         const std::string base = d.server_->url("/wm/");
         d.server_.reset();
         d.env_.set("FISSORA_WATERMARK_BASE", base);
       },
       "下载水印失败: ", false, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    for (const auto& e : fs::directory_iterator(served_.path() / "wm")) fs::remove(e.path());
    r.prepare(*this);
    auto pick = pick_watermark(images_.path(), rng_);
    ASSERT_FALSE(pick.ok());
    // A whole-message row must match exactly. The other rows need the prefix, then the HTTP
    // client's own text after it, containing the expected status where one is given.
    if (r.whole) {
      EXPECT_EQ(pick.error(), r.prefix);
    } else {
      EXPECT_EQ(pick.error().rfind(r.prefix, 0), 0u) << pick.error();
      EXPECT_GT(pick.error().size(), r.prefix.size()) << "the client's text is missing";
      EXPECT_NE(pick.error().find(r.contains), std::string::npos) << pick.error();
    }
    // A failed pick leaves nothing behind.
    EXPECT_TRUE(watermark_temp_files(tmp_.path()).empty());
  }
}

// The order of precedence is the environment variable, then the stored settings file, then the
// built-in address. Blank values fall through and the rest are trimmed.
TEST(WatermarkBase, EnvironmentThenSettingsThenTheProductsOwn) {
  TempDir cfg("wmcfg");
  ScopedEnv env;
  FISSORA_SKIP_ON_WINDOWS("the store is the registry there (SettingsRegistry tests)");
  env.set("XDG_CONFIG_HOME", platform::path_text(cfg.path()));
  // With the variable unset and no settings file yet, the built-in address shows.
  env.unset("FISSORA_WATERMARK_BASE");
  const std::string builtin = watermark_base_url();
  // The built-in base must end with a slash and use http or https.
  EXPECT_EQ(builtin.back(), '/');
  EXPECT_TRUE(builtin.rfind("http://", 0) == 0 || builtin.rfind("https://", 0) == 0) << builtin;

  // A stored base surrounded by spaces is read back trimmed.
  write_file(cfg.path() / "zenmosoft" / "settings.json", R"({"watermarkBase": " http://stored/img/ "})");
  EXPECT_EQ(watermark_base_url(), "http://stored/img/");
  // The environment wins over the stored value once it is trimmed of spaces and a tab.
  env.set("FISSORA_WATERMARK_BASE", "  http://127.0.0.1:9/x/\t");
  EXPECT_EQ(watermark_base_url(), "http://127.0.0.1:9/x/");
  // A blank environment value falls back to the stored setting.
  env.set("FISSORA_WATERMARK_BASE", "   ");
  EXPECT_EQ(watermark_base_url(), "http://stored/img/");
}
