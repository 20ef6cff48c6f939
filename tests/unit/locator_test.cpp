// The tool locator against real folder trees: the walk up from the program's
// folder, the registered folder, PATH, and the one-folder rule for both tools.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "locate/tool_locator.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "scoped_env.h"
#include "support/system.h"
#include "support/temp_dir.h"

using namespace fissora;
using fissora::test::ScopedEnv;
using fissora::test::TempDir;
using fissora::test::write_file;
namespace fs = std::filesystem;

namespace {

void put_tools(const fs::path& dir, bool ffmpeg = true, bool ffprobe = true) {
  if (ffmpeg) write_file(dir / tool_file_name("ffmpeg"), "#!/bin/sh\n");
  if (ffprobe) write_file(dir / tool_file_name("ffprobe"), "#!/bin/sh\n");
  fs::create_directories(dir);
}

// root/l1/l2/.../l<depth>: the program's folder is the deepest one. With a
// depth of 8 or more the seven searched folders all lie inside the temporary
// tree, so tools elsewhere on the machine (/bin/ffmpeg) stay out of reach.
fs::path deep_program_dir(const fs::path& root, int depth) {
  fs::path d = root;
  for (int i = 1; i <= depth; ++i) d /= "l" + std::to_string(i);
  fs::create_directories(d);
  return d;
}

ToolSearch search(const fs::path& program_dir, std::optional<std::string> registered = std::nullopt,
                  std::optional<std::string> path_env = std::nullopt) {
  return ToolSearch{program_dir, std::move(registered), std::move(path_env)};
}

}  // namespace

// Each row plants both tools at a given number of parent steps above an eight-deep program folder,
// either in that folder or in its bin. Steps 0 to 6 reach l8 down to l2 and are found; step 7
// lands on l1, which the walk never reaches. PATH is passed as an empty string, so a miss cannot
// be rescued from PATH.
TEST(ToolLocator, WalksSevenLevelsFromTheProgramFolder) {
  // Program folder depth 9 below the temporary root, so the walk never reaches
  // anything outside it. Level 0 is the program's folder itself.
  struct Row {
    int level;
    bool in_bin;
    bool found;
  };
  const Row rows[] = {
      {0, false, true}, {0, true, true},  {1, true, true},   {3, false, true},
      {6, false, true}, {6, true, true},  {7, false, false}, {7, true, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE("level " + std::to_string(r.level) + (r.in_bin ? " bin" : ""));
    TempDir t("loc");
    const fs::path prog = deep_program_dir(t.path(), 8);
    fs::path d = prog;
    // Climbs r.level parents from the program folder; for level 3 starting at root/l1/.../l8 this
    // ends at root/l1/.../l5.
    for (int i = 0; i < r.level; ++i) d = d.parent_path();
    const fs::path tools = r.in_bin ? d / "bin" : d;
    put_tools(tools);
    // No registered folder, and an empty PATH text, so only the upward walk can succeed here.
    auto res = locate_tools(search(prog, std::nullopt, std::string()));
    if (r.found) {
      ASSERT_TRUE(res.ok()) << res.error();
      EXPECT_EQ(res->ffmpeg, tools / tool_file_name("ffmpeg"));
      EXPECT_EQ(res->ffprobe, tools / tool_file_name("ffprobe"));
    } else {
      ASSERT_FALSE(res.ok());
      // The not-found text names the seven-level walk and PATH, even though the search also covers
      // a registered folder.
      EXPECT_EQ(res.error(), "未找到 ffmpeg（已在 exe 向上 7 层及 PATH 中查找）");
    }
  }
}

// The seventh ancestor (root/l1 for an eight-deep program folder) holds tools but lies past the
// walk, so the search carries on and takes the copy found through PATH.
TEST(ToolLocator, TheSeventhAncestorIsNotSearchedButPathStillIs) {
  TempDir t("loc");
  const fs::path prog = deep_program_dir(t.path(), 8);
  fs::path seventh = prog;
  for (int i = 0; i < 7; ++i) seventh = seventh.parent_path();
  put_tools(seventh);
  const fs::path on_path = t / "onpath";
  put_tools(on_path);
  auto res = locate_tools(search(prog, std::nullopt, platform::path_text(on_path)));
  ASSERT_TRUE(res.ok()) << res.error();
  EXPECT_EQ(res->ffmpeg.parent_path(), on_path);
}

// Within one level the folder itself is tried before its bin child, so a copy directly beside the
// program hides the one in prog/bin.
TEST(ToolLocator, FolderItselfWinsOverItsBin) {
  TempDir t("loc");
  const fs::path prog = deep_program_dir(t.path(), 8);
  put_tools(prog);
  put_tools(prog / "bin");
  auto res = locate_tools(search(prog));
  ASSERT_TRUE(res.ok()) << res.error();
  EXPECT_EQ(res->ffmpeg, prog / tool_file_name("ffmpeg"));
  EXPECT_EQ(res->ffprobe, prog / tool_file_name("ffprobe"));
}

// A level's bin is checked before the walk climbs, so prog/../bin at level 1 is chosen over the
// plain folder at level 2.
TEST(ToolLocator, ANearerBinWinsOverAHigherFolder) {
  TempDir t("loc");
  const fs::path prog = deep_program_dir(t.path(), 8);
  put_tools(prog.parent_path() / "bin");
  put_tools(prog.parent_path().parent_path());
  auto res = locate_tools(search(prog));
  ASSERT_TRUE(res.ok()) << res.error();
  EXPECT_EQ(res->ffmpeg, prog.parent_path() / "bin" / tool_file_name("ffmpeg"));
}

// Each row's plant function builds one kind of lookalike beside the program; link marks rows that
// need symbolic links.
TEST(ToolLocator, ThingsThatAreNoTool) {
  // Each row plants something named like the tool next to the program; none
  // of them is a regular file, so the real tools one level up are taken.
  struct Row {
    const char* name;
    void (*plant)(const fs::path& prog);
    bool link = false;
  };
  const Row rows[] = {
      {"folder named ffmpeg", [](const fs::path& p) { fs::create_directories(p / tool_file_name("ffmpeg")); }},
      {"folder named ffmpeg in bin",
       [](const fs::path& p) { fs::create_directories(p / "bin" / tool_file_name("ffmpeg")); }},
      {"dangling link named ffmpeg",
       [](const fs::path& p) { fs::create_symlink(p / "nowhere", p / tool_file_name("ffmpeg")); }, true},
      {"link to a folder named ffmpeg",
       [](const fs::path& p) {
         fs::create_directories(p / "realdir");
         fs::create_directory_symlink(p / "realdir", p / tool_file_name("ffmpeg"));
       }, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Link rows are skipped under Wine and only the plain folder rows run there.
    if (r.link && test::under_wine()) continue;   // Wine has no symbolic links
    TempDir t("loc");
    const fs::path prog = deep_program_dir(t.path(), 8);
    r.plant(prog);
    // The real tools sit one level up, so success proves the lookalike at level 0 was passed over
    // rather than taken.
    put_tools(prog.parent_path());
    auto res = locate_tools(search(prog));
    ASSERT_TRUE(res.ok()) << res.error();
    EXPECT_EQ(res->ffmpeg, prog.parent_path() / tool_file_name("ffmpeg"));
  }
}

// A symbolic link to a regular file is accepted, and the reported path is the link inside the
// program folder, not its target under t/real.
TEST(ToolLocator, LinkedToolFilesCount) {
  FISSORA_SKIP_UNDER_WINE("no symbolic links");
  TempDir t("loc");
  const fs::path prog = deep_program_dir(t.path(), 8);
  put_tools(t / "real");
  fs::create_symlink(t / "real" / tool_file_name("ffmpeg"), prog / tool_file_name("ffmpeg"));
  fs::create_symlink(t / "real" / tool_file_name("ffprobe"), prog / tool_file_name("ffprobe"));
  auto res = locate_tools(search(prog));
  ASSERT_TRUE(res.ok()) << res.error();
  EXPECT_EQ(res->ffmpeg, prog / tool_file_name("ffmpeg"));
}

// The program folder holds ffmpeg without ffprobe. Because ffmpeg alone fixes the folder, the
// search stops there with a missing-ffprobe error naming that folder, even though the parent, the
// registered folder and PATH all hold both tools.
TEST(ToolLocator, FirstFolderWithFfmpegDecidesEvenWithoutFfprobe) {
  TempDir t("loc");
  const fs::path prog = deep_program_dir(t.path(), 8);
  put_tools(prog, true, false);
  put_tools(prog.parent_path());          // a higher folder with both
  const fs::path reg = t / "registered";
  put_tools(reg);
  const fs::path on_path = t / "onpath";
  put_tools(on_path);
  auto res = locate_tools(search(prog, platform::path_text(reg), platform::path_text(on_path)));
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error(), platform::path_text(prog) + " 下缺少 ffprobe");
}

// ffprobe without ffmpeg never selects a folder, so both the program folder and its bin are
// skipped and, with PATH empty, the plain not-found error comes back.
TEST(ToolLocator, FfprobeAloneDoesNotChooseAFolder) {
  TempDir t("loc");
  const fs::path prog = deep_program_dir(t.path(), 8);
  put_tools(prog, false, true);
  put_tools(prog / "bin", false, true);
  auto res = locate_tools(search(prog, std::nullopt, std::string()));
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error(), kToolsNotFound);
}

// The order is walk, then registered folder, then PATH; each row decides which of the three holds
// tools and which folder should win.
TEST(ToolLocator, RegisteredFolderComesAfterTheWalkAndBeforePath) {
  struct Row {
    const char* name;
    bool walk_has_tools;
    std::string registered_decoration;  // wrapped around the folder text
    bool registered_has_tools;
    const char* expect;                 // "walk", "registered", "path"
  };
  const Row rows[] = {
      {"registered wins over PATH", false, "", true, "registered"},
      {"registered trimmed of blanks and U+3000", false, " \t\u3000", true, "registered"},
      {"walk wins over registered", true, "", true, "walk"},
      {"registered without tools falls through to PATH", false, "", false, "path"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    TempDir t("loc");
    const fs::path prog = deep_program_dir(t.path(), 8);
    // The registered folder always exists, so the row without tools tests a present but empty
    // folder, not a missing one.
    if (r.walk_has_tools) put_tools(prog);
    const fs::path reg = t / "registered";
    fs::create_directories(reg);
    if (r.registered_has_tools) put_tools(reg);
    const fs::path on_path = t / "onpath";
    put_tools(on_path);
    const std::string reg_text = r.registered_decoration + platform::path_text(reg) + r.registered_decoration;
    auto res = locate_tools(search(prog, reg_text, platform::path_text(on_path)));
    ASSERT_TRUE(res.ok()) << res.error();
    const std::string expect = r.expect;
    // Maps the row's expect word to the folder whose tool paths the result must carry.
    const fs::path want = expect == "walk" ? prog : expect == "registered" ? reg : on_path;
    EXPECT_EQ(res->ffmpeg, want / tool_file_name("ffmpeg"));
    EXPECT_EQ(res->ffprobe, want / tool_file_name("ffprobe"));
  }
}

TEST(ToolLocator, RegisteredFolderWithoutFfprobeIsAnError) {
  TempDir t("loc");
  const fs::path prog = deep_program_dir(t.path(), 8);
  const fs::path reg = t / "registered";
  put_tools(reg, true, false);
  const fs::path on_path = t / "onpath";
  put_tools(on_path);
  auto res = locate_tools(search(prog, platform::path_text(reg), platform::path_text(on_path)));
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error(), platform::path_text(reg) + " 下缺少 ffprobe");
}

// Folders a (empty), b and c (both tools) and half (ffmpeg only) are shared by every row; only the
// PATH text changes.
TEST(ToolLocator, PathPiecesInOrderTrimmedAndEmptiesSkipped) {
  TempDir t("loc");
  const fs::path prog = deep_program_dir(t.path(), 8);
  const fs::path a = t / "a", b = t / "b", c = t / "c", half = t / "half";
  fs::create_directories(a);          // no tools
  put_tools(b);
  put_tools(c);
  put_tools(half, true, false);       // ffmpeg only
  struct Row {
    const char* name;
    std::string path_env;
    std::optional<fs::path> want;      // folder of the result; nothing: not found
    std::string error;                 // when not found
  };
  // The list separator comes from the platform, so the same rows build a valid PATH on every
  // system.
  const std::string sep(1, platform::path_list_separator());
  // The first matching piece wins, blanks, tabs and U+3000 around a piece are trimmed, and empty
  // pieces are skipped. Quotes stay part of the folder name, so a quoted folder matches nothing. A
  // half folder early in PATH ends the search with its missing-ffprobe error instead of falling
  // through to b.
  const Row rows[] = {
      {"first matching piece wins", platform::path_text(a) + sep + platform::path_text(b) + sep + platform::path_text(c), b, ""},
      {"order decides", platform::path_text(c) + sep + platform::path_text(b), c, ""},
      {"empty pieces skipped", sep + sep + platform::path_text(a) + sep + sep + platform::path_text(c) + sep, c, ""},
      {"blanks trimmed", "  " + platform::path_text(b) + "\t " + sep + " " + platform::path_text(c), b, ""},
      {"U+3000 trimmed", "\u3000" + platform::path_text(c) + "\u3000", c, ""},
      {"quoted piece is not unquoted", "\"" + platform::path_text(b) + "\"", std::nullopt, kToolsNotFound},
      {"only blanks", " " + sep + " \t " + sep, std::nullopt, kToolsNotFound},
      {"empty", "", std::nullopt, kToolsNotFound},
      {"ffmpeg alone on PATH decides", platform::path_text(half) + sep + platform::path_text(b), std::nullopt,
       platform::path_text(half) + " 下缺少 ffprobe"},
#ifndef _WIN32
#ifndef _WIN32
      // On POSIX ";" is part of a folder name, not a separator.
      {"semicolon is no separator", platform::path_text(b) + ";" + platform::path_text(c), std::nullopt, kToolsNotFound},
#endif
#endif
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto res = locate_tools(search(prog, std::nullopt, r.path_env));
    if (r.want) {
      ASSERT_TRUE(res.ok()) << res.error();
      EXPECT_EQ(res->ffmpeg, *r.want / tool_file_name("ffmpeg"));
      EXPECT_EQ(res->ffprobe, *r.want / tool_file_name("ffprobe"));
    } else {
      ASSERT_FALSE(res.ok());
      EXPECT_EQ(res.error(), r.error);
    }
  }
}

// A default ToolSearch has no program folder; the locator then gives the not-found error at once,
// ignoring the registered folder and PATH that both hold tools.
TEST(ToolLocator, UnknownProgramFolderFailsWithoutLookingFurther) {
  TempDir t("loc");
  const fs::path reg = t / "registered";
  put_tools(reg);
  const fs::path on_path = t / "onpath";
  put_tools(on_path);
  ToolSearch where;  // program folder unknown
  where.registered = platform::path_text(reg);
  where.path_env = platform::path_text(on_path);
  auto res = locate_tools(where);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error(), "未找到 ffmpeg（已在 exe 向上 7 层及 PATH 中查找）");
}

// The same ToolSearch is reused across four calls while the disk changes; each result follows the
// files present at that moment, so no earlier answer is kept.
TEST(ToolLocator, EveryCallLooksAtTheDiskAgain) {
  TempDir t("loc");
  const fs::path prog = deep_program_dir(t.path(), 8);
  put_tools(prog);
  const fs::path on_path = t / "onpath";
  put_tools(on_path);
  const auto where = search(prog, std::nullopt, platform::path_text(on_path));

  auto first = locate_tools(where);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->ffmpeg.parent_path(), prog);

  // With ffprobe gone, ffmpeg still fixes the program folder, so the result is the missing-ffprobe
  // error rather than the PATH copy.
  fs::remove(prog / tool_file_name("ffprobe"));
  auto second = locate_tools(where);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), platform::path_text(prog) + " 下缺少 ffprobe");

  // With ffmpeg gone too, the program folder no longer qualifies and the search falls through to
  // PATH.
  fs::remove(prog / tool_file_name("ffmpeg"));
  auto third = locate_tools(where);
  ASSERT_TRUE(third.ok()) << third.error();
  EXPECT_EQ(third->ffmpeg.parent_path(), on_path);

  put_tools(prog);
  auto fourth = locate_tools(where);
  ASSERT_TRUE(fourth.ok()) << fourth.error();
  EXPECT_EQ(fourth->ffmpeg.parent_path(), prog);
}

// find_tool_in returns the tool path only when a regular file of that name exists; a folder of
// that name, a missing tool or a missing folder gives nullopt. has_both_tools is true only for the
// folder holding both.
TEST(ToolLocator, FindToolInAndHasBothTools) {
  TempDir t("loc");
  const fs::path both = t / "both", one = t / "one", dir = t / "dirs";
  put_tools(both);
  put_tools(one, true, false);
  fs::create_directories(dir / tool_file_name("ffmpeg"));
  fs::create_directories(dir / tool_file_name("ffprobe"));

  EXPECT_EQ(find_tool_in(both, "ffmpeg"), both / tool_file_name("ffmpeg"));
  EXPECT_EQ(find_tool_in(both, "ffprobe"), both / tool_file_name("ffprobe"));
  EXPECT_EQ(find_tool_in(one, "ffprobe"), std::nullopt);
  EXPECT_EQ(find_tool_in(dir, "ffmpeg"), std::nullopt);
  EXPECT_EQ(find_tool_in(t / "missing", "ffmpeg"), std::nullopt);

  EXPECT_TRUE(has_both_tools(both));
  EXPECT_FALSE(has_both_tools(one));
  EXPECT_FALSE(has_both_tools(dir));
  EXPECT_FALSE(has_both_tools(t / "missing"));
}

TEST(ToolLocator, RegisteredFolderComesFromTheSettingsStore) {
  // Only the file-backed store is tested here, because on Windows the settings live in the
  // registry.
  FISSORA_SKIP_ON_WINDOWS("the store is the registry there (SettingsRegistry tests)");
  TempDir t("loc");
  ScopedEnv env;
  // Pointing XDG_CONFIG_HOME into the temporary tree makes the settings file land there, away from
  // the user's real settings.
  env.set("XDG_CONFIG_HOME", platform::path_text(t / "config"));
  const fs::path store = t / "config" / "zenmosoft" / "settings.json";

  // No store at all.
  EXPECT_EQ(registered_tool_dir(), std::nullopt);

  // Each row overwrites the settings file. Only a text ffmpeg value in a well-formed JSON object
  // is returned, trimmed of blanks and U+3000; a missing value, a non-text value, broken JSON or a
  // non-object all read as nullopt.
  struct Row {
    const char* name;
    std::string content;
    std::optional<std::string> want;
  };
  const Row rows[] = {
      {"trimmed", R"({"ffmpeg": "  /opt/tools\t"})", "/opt/tools"},
      {"U+3000 trimmed", "{\"ffmpeg\": \"\u3000/opt/x\u3000\"}", "/opt/x"},
      {"other values kept apart", R"({"watermarkBase": "http://x/", "ffmpeg": "/a"})", "/a"},
      {"value missing", R"({"other": "/a"})", std::nullopt},
      {"value not text", R"({"ffmpeg": 5})", std::nullopt},
      {"store broken", R"({"ffmpeg": "/a")", std::nullopt},
      {"store not an object", R"(["/a"])", std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    write_file(store, r.content);
    EXPECT_EQ(registered_tool_dir(), r.want);
  }

  // What the installer writes is what the locator reads.
  ASSERT_TRUE(platform::settings_set(kToolDirSetting, "/srv/ffmpeg-bin").ok());
  EXPECT_EQ(registered_tool_dir(), "/srv/ffmpeg-bin");
}

// locate_tools() with no arguments takes the program folder from the running binary, the
// registered folder from the settings store and PATH from the environment.
TEST(ToolLocator, LiveSearchUsesTheRegisteredFolderAndPath) {
  // The live form: the program is this test binary. When one of its seven
  // folders already holds ffmpeg the live result is not ours to choose.
  auto exe = platform::exe_path();
  ASSERT_TRUE(exe.has_value());
  fs::path d = exe->parent_path();
  // Checks the seven walk levels of the test binary, and each one's bin, for an existing ffmpeg;
  // stops early at the filesystem root, where the parent path equals the path itself.
  for (int i = 0; i < 7; ++i) {
    if (find_tool_in(d, "ffmpeg") || find_tool_in(d / "bin", "ffmpeg"))
      GTEST_SKIP() << "a tool lies in the walk of the test binary: " << d;
    if (!d.has_parent_path() || d.parent_path() == d) break;
    d = d.parent_path();
  }

  TempDir t("loc");
  ScopedEnv env;
  env.set("XDG_CONFIG_HOME", platform::path_text(t / "config"));
  // Windows: a key of the test's own, never the user's real settings.
  env.set("FISSORA_SETTINGS_KEY", "SOFTWARE\\fissora-tests\\" + platform::path_text(t.path().filename()));
  const fs::path reg = t / "registered", on_path = t / "onpath";
  put_tools(reg);
  put_tools(on_path);
  // With nothing registered yet, PATH is the only source holding tools, so the first live call
  // must resolve there.
  env.set("PATH", platform::path_text(on_path));

  auto via_path = locate_tools();
  ASSERT_TRUE(via_path.ok()) << via_path.error();
  EXPECT_EQ(via_path->ffmpeg, on_path / tool_file_name("ffmpeg"));

  // The registered value is stored with blanks around it; the live reader trims it, and the
  // registered folder then outranks PATH.
  ASSERT_TRUE(platform::settings_set(kToolDirSetting, " " + platform::path_text(reg) + " ").ok());
  auto via_registered = locate_tools();
  ASSERT_TRUE(via_registered.ok()) << via_registered.error();
  EXPECT_EQ(via_registered->ffmpeg, reg / tool_file_name("ffmpeg"));

  // PATH is emptied and the registered folder deleted while its setting stays; a registered folder
  // without tools falls through, leaving nothing to find.
  env.set("PATH", "");
  fs::remove_all(reg);
  auto none = locate_tools();
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), kToolsNotFound);
}

// local_bin_dir is the bin child of the running binary's own folder.
TEST(ToolLocator, LocalBinDirIsBesideTheProgram) {
  auto exe = platform::exe_path();
  ASSERT_TRUE(exe.has_value());
  EXPECT_EQ(local_bin_dir(), exe->parent_path() / "bin");
}

// A registered value of blanks and U+3000 trims to an empty folder, so the tool paths become bare
// file names that resolve in the working folder.
TEST(ToolLocator, BlankRegisteredValueMeansTheWorkingFolder) {
  // A registered value that trims to nothing names the relative tool files,
  // which resolve against the working folder.
  TempDir t("loc");
  const fs::path prog = deep_program_dir(t.path(), 8);
  const fs::path work = t / "work";
  put_tools(work);
  const fs::path old = fs::current_path();
  // The working folder is switched only around the two calls and restored before any ASSERT, so a
  // failing assertion cannot leave later tests in the wrong folder.
  fs::current_path(work);
  auto res = locate_tools(search(prog, " \u3000 ", std::string()));
  // The same search without a registered value fails even in the working folder, so it is the
  // blank registered value alone that reaches it.
  auto no_registered = locate_tools(search(prog, std::nullopt, std::string()));
  fs::current_path(old);
  ASSERT_TRUE(res.ok()) << res.error();
  EXPECT_EQ(res->ffmpeg, fs::path(tool_file_name("ffmpeg")));
  EXPECT_EQ(res->ffprobe, fs::path(tool_file_name("ffprobe")));
  ASSERT_FALSE(no_registered.ok());
  EXPECT_EQ(no_registered.error(), kToolsNotFound);
}
