// The environment report with the real ffmpeg of this machine, with stand-in
// tools whose answers the tests choose, and with no tools anywhere.
#include <gtest/gtest.h>

#include <regex>

#include "app/commands.h"
#include "env/encoder_probe.h"
#include "env/env_report.h"
#include "platform/process.h"
#include "support/clips.h"
#include "support/temp_dir.h"

using namespace fissora;
namespace fs = std::filesystem;

namespace {

// A stand-in tool: a shell script with the given body.
void write_script(const fs::path& p, const std::string& body) {
  test::write_file(p, "#!/bin/sh\n" + body);
  fs::permissions(p, fs::perms::owner_all);
}

// ordered_json keeps keys in the order they were inserted, so this list shows the order in which
// the report writes its fields. Comparing it to a literal therefore checks order as well as that
// no key is missing or extra.
std::vector<std::string> keys_of(const nlohmann::ordered_json& j) {
  std::vector<std::string> k;
  for (auto it = j.begin(); it != j.end(); ++it) k.push_back(it.key());
  return k;
}

}  // namespace

// Both searches are pointed at controlled places: the program folder is a fresh temp folder, and
// PATH holds only the folder of this machine's ffmpeg, so the report cannot pick up tools from
// elsewhere on PATH.
TEST(EnvReport, RealFfmpegOnThisMachine) {
  if (!test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg not installed";
  test::TempDir dir("env");
  const fs::path prog = dir / "prog";
  // The watermark folder: two images by the extension rule, one other file, a folder with an image name.
  test::write_file(prog / "图片/a.JPG", "x");
  test::write_file(prog / "图片/b.webp", "x");
  test::write_file(prog / "图片/c.gif", "x");
  // The expected count of 2 is a.JPG and b.webp. The upper-case extension still counts, c.gif does
  // not, and the folder d.png is skipped even though its name ends like an image.
  fs::create_directories(prog / "图片/d.png");

  EnvReportInputs in;
  in.program_dir = prog;
  in.tools.program_dir = prog;
  in.tools.path_env = fs::path(test::ffmpeg_path()).parent_path().string();
  const auto j = env_report_json(build_env_report(in));

  // The full top-level key list in its exact order, so any reordering or added field fails here.
  EXPECT_EQ(keys_of(j), (std::vector<std::string>{"os", "arch", "cpu", "memory", "gpus", "encoders", "best_encoder",
                                                   "ffmpeg", "ffprobe", "filters", "watermark_dir", "temp_dir",
                                                   "bin_dir"}));
  EXPECT_FALSE(j["os"].get<std::string>().empty());
  // There is always one row per candidate, in the fixed order nvenc, amf, qsv, libx264, whether or
  // not the encoder works.
  ASSERT_EQ(j["encoders"].size(), 4u);
  const std::vector<std::string> ids = {"h264_nvenc", "h264_amf", "h264_qsv", "libx264"};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(ids[i]);
    const auto& row = j["encoders"][i];
    EXPECT_EQ(keys_of(row), (std::vector<std::string>{"id", "label", "kind", "available", "ms"}));
    EXPECT_EQ(row["id"], ids[i]);
    // Only the type of ms is checked, because its value depends on this machine.
    EXPECT_TRUE(row["ms"].is_number_unsigned());
  }
  EXPECT_EQ(j["encoders"][3]["label"], "CPU 软件编码");
  EXPECT_EQ(j["encoders"][3]["available"], true);   // Debian's ffmpeg has libx264
  EXPECT_EQ(j["best_encoder"], "libx264");           // no graphics hardware here

  const std::string ffmpeg = fs::path(test::ffmpeg_path()).string();
  EXPECT_EQ(keys_of(j["ffmpeg"]), (std::vector<std::string>{"found", "path", "version"}));
  EXPECT_EQ(j["ffmpeg"]["found"], true);
  // The walk up from the program's folder may meet the system's /bin before PATH does.
  const std::string found = j["ffmpeg"]["path"];
  // fs::equivalent compares the files themselves rather than the text, so two different paths that
  // lead to the same ffmpeg still match.
  EXPECT_TRUE(fs::equivalent(found, ffmpeg)) << found;
  // ffprobe is expected beside the ffmpeg that was found, under the exact path text, not at
  // whatever PATH would give.
  EXPECT_EQ(j["ffprobe"]["path"], (fs::path(found).parent_path() / "ffprobe").string());
  // rfind with a start position of 0 is a starts-with test on the first version line.
  EXPECT_EQ(j["ffmpeg"]["version"].get<std::string>().rfind("ffmpeg version ", 0), 0u);
  EXPECT_EQ(j["ffprobe"]["version"].get<std::string>().rfind("ffprobe version ", 0), 0u);
  EXPECT_EQ(j["bin_dir"], fs::path(found).parent_path().string());

  // All 22 required filters are listed in the order of required_filters(), and each must be
  // present in a full ffmpeg build.
  ASSERT_EQ(j["filters"].size(), 22u);
  for (size_t i = 0; i < 22; ++i) {
    SCOPED_TRACE(required_filters()[i].name);
    EXPECT_EQ(j["filters"][i]["name"], required_filters()[i].name);
    EXPECT_EQ(j["filters"][i]["purpose"], required_filters()[i].purpose);
    EXPECT_EQ(j["filters"][i]["available"], true);
  }
  EXPECT_EQ(j["filters"][9]["name"], "colortemperature");
  EXPECT_EQ(j["filters"][9]["purpose"], "色温调整");

  EXPECT_EQ(j["watermark_dir"], nlohmann::ordered_json({{"path", (prog / "图片").string()}, {"exists", true}, {"count", 2}}));
  // With the environment left as it is, the temp folder is reported exactly as std::filesystem
  // gives it.
  EXPECT_EQ(j["temp_dir"], fs::temp_directory_path().string());
}

// The program sits eight levels below the temp folder. Walking seven levels up from prog ends at
// dir/1, so the search never leaves the test's own folder and cannot reach a system bin directory.
TEST(EnvReport, NoToolsAnywhere) {
  test::TempDir dir("env");
  const fs::path prog = dir / "1/2/3/4/5/6/7/8";
  fs::create_directories(prog);
  EnvReportInputs in;
  in.program_dir = prog;
  in.tools.program_dir = prog;
  in.tools.path_env = "";
  const auto j = env_report_json(build_env_report(in));
  // When no ffmpeg is found, the encoder and filter lists are empty arrays rather than rows marked
  // unavailable.
  EXPECT_EQ(j["encoders"], nlohmann::ordered_json::array());
  EXPECT_EQ(j["filters"], nlohmann::ordered_json::array());
  EXPECT_EQ(j["best_encoder"], "libx264");
  // dump() compares the exact serialised text, key order included. When nothing is found, the path
  // field holds the message instead of a path.
  EXPECT_EQ(j["ffmpeg"].dump(), R"({"found":false,"path":"未找到 ffmpeg（已在 exe 向上 7 层及 PATH 中查找）","version":""})");
  EXPECT_EQ(j["ffprobe"].dump(), R"({"found":false,"path":"","version":""})");
  EXPECT_EQ(j["bin_dir"], "");
  EXPECT_EQ(j["watermark_dir"]["exists"], false);
  EXPECT_EQ(j["watermark_dir"]["count"], 0);
}

// The whole binary is run with an emptied environment, so nothing leaks in from the caller's PATH
// or settings.
TEST(EnvReport, CommandThroughTheProgramWithNoToolsAnywhere) {
  // A copy of the program deep in a fresh folder, no PATH, an empty settings store.
  test::TempDir dir("env");
  const fs::path prog = dir / "1/2/3/4/5/6/7/8";
  fs::create_directories(prog);
  fs::copy_file(FISSORA_BIN, prog / "fissora");
  // An empty config folder under XDG_CONFIG_HOME gives the program an empty settings store.
  fs::create_directories(dir / "config");
  int code = -1;
  std::string err;
  // env -i clears every variable before setting these, so PATH is empty and HOME points into the
  // temp folder.
  const std::string out = test::run_program(
      "/usr/bin/env",
      {"-i", "PATH=", "XDG_CONFIG_HOME=" + (dir / "config").string(), "HOME=" + dir.path().string(),
       (prog / "fissora").string(), "invoke", "get_env_info"},
      &code, &err);
  // Finding no tools is not an error: the command still exits 0 and prints the report as JSON on
  // stdout.
  ASSERT_EQ(code, 0) << err;
  const auto j = nlohmann::ordered_json::parse(out);
  EXPECT_EQ(j["encoders"].size(), 0u);
  EXPECT_EQ(j["filters"].size(), 0u);
  EXPECT_EQ(j["best_encoder"], "libx264");
  EXPECT_EQ(j["ffmpeg"]["found"], false);
  EXPECT_EQ(j["ffmpeg"]["path"], "未找到 ffmpeg（已在 exe 向上 7 层及 PATH 中查找）");
  EXPECT_EQ(j["bin_dir"], "");
  // The machine part does not depend on the tools (the script uses absolute paths only).
  EXPECT_FALSE(j["os"].get<std::string>().empty());
  EXPECT_EQ(j["watermark_dir"]["path"], (prog / "图片").string());
}

TEST(EncoderProbe, FullFormChoosesTheFirstWorkingHardwareEncoder) {
  test::TempDir dir("probe");
  struct Case {
    const char* what;
    std::string working;   // encoders whose test exits 0
    std::string best;
    std::vector<bool> available;
  };
  const std::vector<Case> cases = {
      {"only quick sync", "h264_qsv", "h264_qsv", {false, false, true, false}},
      {"nvenc and qsv", "h264_nvenc|h264_qsv", "h264_nvenc", {true, false, true, false}},
      {"software only", "libx264", "libx264", {false, false, false, true}},
      {"nothing works", "none", "libx264", {false, false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The pointer difference is the case index, so each case gets its own script, named ffmpeg-0
    // to ffmpeg-3.
    const fs::path tool = dir / (std::string("ffmpeg-") + std::to_string(&c - cases.data()));
    // The candidate is the argument after "-c:v"; the stand-in also checks the rest of the line.
    write_script(tool,
                 "[ \"$*\" = \"-nostdin -hide_banner -loglevel error -f lavfi -i testsrc=duration=0.1:size=320x240 "
                 "-c:v ${10} -f null -\" ] || exit 3\ncase \"${10}\" in " + c.working + ") exit 0 ;; esac\nexit 1\n");
    // The script exits 3 if the command line differs in any way. ${10} is the tenth argument, the
    // one right after -c:v. The case arms are the |-separated names in working, and "none" matches
    // no candidate, so every test exits 1.
    const auto r = probe_encoders(tool);
    // best is the first working candidate in row order: nvenc and qsv both working gives
    // h264_nvenc, and when no hardware encoder works the answer falls back to libx264.
    EXPECT_EQ(r.best, c.best);
    ASSERT_EQ(r.rows.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(r.rows[i].available, c.available[i]) << r.rows[i].id;
    // The quick form agrees, except that it never tests the software encoder.
    EXPECT_EQ(probe_best_encoder(tool), c.best);
  }
  // A path that does not exist still yields four unavailable rows and libx264, unlike the full
  // report with no tools, which gives empty lists.
  const auto missing = probe_encoders(dir / "no-such-ffmpeg");
  EXPECT_EQ(missing.best, "libx264");
  ASSERT_EQ(missing.rows.size(), 4u);
  for (const auto& row : missing.rows) EXPECT_FALSE(row.available);
}

TEST(EnvReport, FilterListAndVersionLineFromStandIns) {
  test::TempDir dir("filters");
  const fs::path bin = dir / "bin";
  // A build without colortemperature; "split" only inside another filter's description.
  write_script(bin / "ffmpeg",
               "case \"$1\" in\n"
               "-version) printf 'ffmpeg version 9.9-demo  Copyright\\r\\nbuilt with gcc\\n' ;;\n"
               "-hide_banner) [ \"$2\" = -filters ] && printf ' ... scale V->V Scale.\\n ... crop V->V Crop.\\n"
               "\\t... hflip\xe3\x80\x80" "V->V flip\\n ... concat N->N Concatenate; see split\\n"
               " ... Volume A->A no exact match\\n' ;;\n"
               "*) exit 1 ;;\nesac\n");
  write_script(bin / "ffprobe", "exit 0\n");
  // Only the first line is kept and its trailing \r is dropped; the double space inside the line
  // stays.
  EXPECT_EQ(tool_version_line(bin / "ffmpeg"), "ffmpeg version 9.9-demo  Copyright");
  // A tool that prints nothing, or does not exist, gives an empty version line.
  EXPECT_EQ(tool_version_line(bin / "ffprobe"), "");
  EXPECT_EQ(tool_version_line(bin / "missing"), "");

  EnvReportInputs in;
  // path_env is not set here. The tools sit in a bin folder below the program folder, and bin_dir
  // must come out as that folder.
  in.tools.program_dir = dir.path();
  in.program_dir = dir.path();
  const auto r = build_env_report(in);
  // The filter list always has all 22 required entries; only their available flags depend on what
  // ffmpeg printed.
  ASSERT_EQ(r.filters.size(), 22u);
  std::vector<std::string> available;
  for (const auto& f : r.filters)
    if (f.available) available.push_back(f.name);
  EXPECT_EQ(available, (std::vector<std::string>{"scale", "crop", "hflip", "split"}));
  EXPECT_EQ(r.ffmpeg.version, "ffmpeg version 9.9-demo  Copyright");
  EXPECT_EQ(r.bin_dir, bin.string());
  // This ffmpeg exits 1 for every encode test, yet all four encoder rows are still present.
  EXPECT_EQ(r.encoders.size(), 4u);
}
