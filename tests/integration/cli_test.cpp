// The fissora program from the outside: the built binary runs as a child
// process with the real ffmpeg on tiny generated clips, the way scripts and
// people at a terminal use it (invoke, plan, run, Ctrl-C).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "job/copy/work_file.h"
#include "platform/process.h"
#include "support/clips.h"
#include "support/fissora_cli.h"
#include "support/program_output.h"
#include "support/read_until.h"
#include "support/temp_dir.h"
#include "unit/scoped_env.h"

namespace fs = std::filesystem;
using namespace fissora;
using fissora::test::ClipSpec;
using fissora::test::read_until;
using fissora::test::TempDir;
using Json = nlohmann::ordered_json;

namespace {

using test::fissora_cli;
using test::Ran;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

std::vector<Json> json_lines(const std::string& text) {
  std::vector<Json> out;
  for (const auto& line : lines_of(text)) {
    auto j = Json::parse(line, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << "not one JSON value per line: " << line;
    out.push_back(std::move(j));
  }
  return out;
}

std::vector<std::string> keys_of(const Json& j) {
  std::vector<std::string> out;
  for (const auto& [k, v] : j.items()) out.push_back(k);
  return out;
}

std::vector<std::string> files_under(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file()) out.push_back(fs::relative(it->path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

ClipSpec clip(double seconds = 1.0) {
  ClipSpec s;
  s.seconds = seconds;
  return s;
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    test::keep_writes_below(env_, tmp.path());   // every child inherits these
  }
  test::ScopedEnv env_;

  // A fission JobConfig written by hand (not through the core's writer), with
  // quick encodes: source size, preset "fast".
  Json fission_config(uint64_t copies, const Json& options = Json::object(), const Json& quality_extra = {}) const {
    Json quality = {{"resolutionMode", "source"}, {"preset", "fast"}};
    if (quality_extra.is_object()) quality.update(quality_extra);
    return Json{{"srcDir", (tmp / "src").string()},
                {"dstDir", (tmp / "dst").string()},
                {"quality", quality},
                {"kind", {{"type", "fission"}, {"options", options}, {"fission", copies}}}};
  }

  fs::path write_config(const Json& config, const std::string& name = "job.json") const {
    const fs::path p = tmp / name;
    test::write_file(p, config.dump());
    return p;
  }

  std::string stats_text() const { return test::read_file(tmp / "appdata/Fissora/stats.json"); }

  TempDir tmp{"cli"};
};

// ---------------------------------------------------------------------------
// fissora invoke

TEST_F(CliTest, InvokeExitStatusesAndAnswers) {
  test::make_clip(tmp / "src/a.mp4");
  test::make_clip(tmp / "src/deep/b.mkv");
  const std::string src = (tmp / "src").string();
  const Json bad_config = {{"config", {{"srcDir", 1}}}};
  const Json empty_src = {{"config", fission_config(1)}};
  Json empty_src_cfg = empty_src;
  empty_src_cfg["config"]["srcDir"] = "  ";
  Json skip_word = empty_src;
  skip_word["skip_existing"] = "yes";

  struct Row {
    std::string name;
    std::vector<std::string> args;
    int code;
    std::string out;                     // exact standard output ("" to skip)
    std::vector<std::string> err_has;    // texts the error must name
  } rows[] = {
      {"is_running", {"invoke", "is_running"}, 0, "false\n", {}},
      {"scan_preview counts nested videos", {"invoke", "scan_preview", Json{{"srcDir", src}}.dump()}, 0, "2\n", {}},
      {"scan_preview of a missing folder", {"invoke", "scan_preview", R"({"srcDir": "/no/such/folder"})"}, 0, "0\n", {}},
      {"cancel_job without a job", {"invoke", "cancel_job"}, 0, "null\n", {}},
      {"unknown command", {"invoke", "no_such_command"}, 1, "", {"no_such_command"}},
      {"missing argument", {"invoke", "scan_preview", "{}"}, 1, "", {"scan_preview", "srcDir"}},
      {"start_job without config", {"invoke", "start_job", "{}"}, 1, "", {"start_job", "config"}},
      {"start_job with a config the reader rejects", {"invoke", "start_job", bad_config.dump()}, 1, "",
       {"start_job", "srcDir"}},
      {"start_job with a blank source folder", {"invoke", "start_job", empty_src_cfg.dump()}, 1, "", {"请选择素材目录"}},
      {"start_job with skip_existing not true or false", {"invoke", "start_job", skip_word.dump()}, 1, "",
       {"start_job", "skip_existing"}},
      {"malformed ARGS_JSON", {"invoke", "is_running", "{not json"}, 2, "", {}},
      {"ARGS_JSON not an object", {"invoke", "scan_preview", "[1, 2]"}, 2, "", {}},
      {"ARGS_JSON a string", {"invoke", "scan_preview", R"("x")"}, 2, "", {}},
      {"missing NAME", {"invoke"}, 2, "", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Ran r = fissora_cli(row.args);
    EXPECT_EQ(r.code, row.code) << r.out << r.err;
    if (!row.out.empty()) EXPECT_EQ(r.out, row.out);
    if (row.code != 0) {
      EXPECT_EQ(r.out, "") << "an error prints nothing on standard output";
      EXPECT_FALSE(r.err.empty());
    }
    for (const auto& t : row.err_has) EXPECT_NE(r.err.find(t), std::string::npos) << r.err;
  }
  // Nothing above may have started a job.
  EXPECT_FALSE(fs::exists(tmp / "dst"));
}

TEST_F(CliTest, InvokeStartJobPrintsEveryEventUntilDone) {
  test::make_clip(tmp / "src/a.mp4");
  test::make_clip(tmp / "src/sub/b.mp4");
  const Ran r = fissora_cli({"invoke", "start_job", Json{{"config", fission_config(2)}}.dump()});
  ASSERT_EQ(r.code, 0) << r.err;

  const auto lines = json_lines(r.out);
  ASSERT_GE(lines.size(), 3u);
  int nulls = 0;
  std::vector<std::string> logs;
  std::vector<std::string> files;
  uint64_t seq = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i].dump());
    if (lines[i].is_null()) {
      ++nulls;
      continue;
    }
    ASSERT_TRUE(lines[i].is_object());
    EXPECT_EQ(keys_of(lines[i]), (std::vector<std::string>{"event", "payload"}));
    const std::string ev = lines[i]["event"];
    EXPECT_TRUE(ev == "job:start" || ev == "job:files" || ev == "job:log" || ev == "job:progress" || ev == "job:done");
    EXPECT_EQ(ev == "job:start", seq == 0) << "job:start comes first";
    EXPECT_EQ(ev == "job:done", i + 1 == lines.size()) << "job:done comes once and last";
    // Every event is numbered, one after the other, so a page can tell what it has seen.
    EXPECT_EQ(lines[i]["payload"]["seq"], ++seq);
    if (ev == "job:log") logs.push_back(lines[i]["payload"]["text"]);
    if (ev == "job:files") files = lines[i]["payload"]["files"].get<std::vector<std::string>>();
  }
  EXPECT_EQ(nulls, 1) << "start_job answers null exactly once";
  EXPECT_EQ(files, (std::vector<std::string>{"a.mp4", "sub/b.mp4"}));
  auto done = lines.back()["payload"];
  EXPECT_TRUE(done["elapsed_ms"].is_number_unsigned());
  for (const char* k : {"job", "elapsed_ms", "seq"}) done.erase(k);
  EXPECT_EQ(done.dump(), R"({"success":4,"failed":0,"cancelled":false,"mode":"视频裂变 ×2","reason":""})");
  ASSERT_FALSE(logs.empty());
  EXPECT_EQ(logs.back(), "处理完成: 成功 4, 失败 0");
  EXPECT_EQ(files_under(tmp / "dst"), (std::vector<std::string>{"a.mp4", "a_2.mp4", "sub/b.mp4", "sub/b_2.mp4"}));
}

// A script reads the command's answer first and the job's events after it;
// the worker must not get its first event out before the answer. The race
// shows on a busy machine, so several programs run at once.
TEST_F(CliTest, InvokeStartJobAnswersBeforeTheFirstEvent) {
  fs::create_directories(tmp / "src");   // no video: the job ends right after its preamble
  const std::string args = Json{{"config", fission_config(1)}}.dump();
  for (int batch = 0; batch < 5; ++batch) {
    std::vector<platform::Child> running;
    for (int i = 0; i < 8; ++i) {
      platform::SpawnSpec launch{FISSORA_BIN, {"invoke", "start_job", args}};
      launch.err = platform::Stdio::Null;
      auto child = platform::spawn(launch);
      ASSERT_TRUE(child.ok()) << child.error();
      running.push_back(std::move(child).value());
    }
    for (size_t i = 0; i < running.size(); ++i) {
      SCOPED_TRACE("batch " + std::to_string(batch) + ", program " + std::to_string(i));
      // A few lines only: far below a pipe's buffer, so reading one after
      // the other cannot stall the others.
      auto out_stream = running[i].take_stdout();
      std::string out;
      char buf[4096];
      for (ptrdiff_t n; (n = out_stream.read(buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
      const auto code = running[i].wait();
      ASSERT_TRUE(code.ok());
      EXPECT_EQ(*code, 0);
      const auto lines = lines_of(out);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.front(), "null") << out;
      EXPECT_NE(out.find("未找到视频素材"), std::string::npos);
    }
  }
}

// ---------------------------------------------------------------------------
// fissora plan

TEST_F(CliTest, PlanPrintsOneCompleteLinePerCopyWithoutWriting) {
  test::make_clip(tmp / "src/top.mp4");
  test::make_clip(tmp / "src/sub/inner.mp4");
  const auto cfg = write_config(fission_config(3, {{"watermark", true}, {"speed", true}, {"crop", true}}));
  const Ran r = fissora_cli({"plan", cfg.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto lines = json_lines(r.out);
  ASSERT_EQ(lines.size(), 6u) << r.out;

  const std::vector<std::string> members = {"input", "output", "width", "height", "variant", "graph",
                                            "audio_selector", "args", "description", "expected_us"};
  const std::vector<std::string> variant_members = {"speed",    "rotation", "audio_bitrate", "wm_position",
                                                    "shift_x", "shift_y",  "wm_image"};
  // The scan's order is byte-wise by component: "sub" before "top.mp4".
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"sub/inner.mp4", "sub/inner.mp4"}, {"sub/inner.mp4", "sub/inner_2.mp4"}, {"sub/inner.mp4", "sub/inner_3.mp4"},
      {"top.mp4", "top.mp4"},             {"top.mp4", "top_2.mp4"},             {"top.mp4", "top_3.mp4"}};
  for (size_t i = 0; i < lines.size(); ++i) {
    const Json& l = lines[i];
    SCOPED_TRACE(l.dump());
    EXPECT_EQ(keys_of(l), members);
    EXPECT_EQ(keys_of(l["variant"]), variant_members);
    const std::string input = (tmp / "src" / expected[i].first).string();
    const std::string output = (tmp / "dst" / expected[i].second).string();
    EXPECT_EQ(l["input"], input);
    EXPECT_EQ(l["output"], output);
    EXPECT_EQ(l["width"], 320);
    EXPECT_EQ(l["height"], 180);
    // No image in the folder: the job would download one; a plan only says so.
    EXPECT_EQ(l["variant"]["wm_image"], "download");
    EXPECT_TRUE(l["audio_selector"].is_string());
    EXPECT_TRUE(l["description"].is_string() && !l["description"].get<std::string>().empty());
    // The 1 s clip at the copy's speed: what the progress of `fissora exec` is measured against.
    const double speed = l["variant"]["speed"].get<double>();
    EXPECT_NEAR(l["expected_us"].get<double>(), 1e6 / speed, 0.1e6);

    const auto args = l["args"].get<std::vector<std::string>>();
    const std::vector<std::string> head = {"-y", "-hide_banner", "-loglevel", "warning", "-nostats",
                                           "-progress", "pipe:1", "-i", input};
    ASSERT_GT(args.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + head.size()), head);
    // The graph travels as one argument after -filter_complex.
    const auto fc = std::find(args.begin(), args.end(), "-filter_complex");
    ASSERT_NE(fc, args.end());
    ASSERT_NE(fc + 1, args.end());
    EXPECT_EQ(*(fc + 1), l["graph"].get<std::string>());
    // The file ffmpeg writes comes last: the output, or a work file beside it
    // with the same extension (renamed onto the output after a good encode).
    const fs::path written = args.back();
    EXPECT_EQ(written.parent_path(), fs::path(output).parent_path());
    EXPECT_EQ(written.extension(), fs::path(output).extension());
    EXPECT_NE(written.filename().string().find(fs::path(output).stem().string()), std::string::npos);
    EXPECT_EQ(std::count(args.begin(), args.end(), input), 1);
  }
  EXPECT_FALSE(fs::exists(tmp / "dst")) << "a plan writes nothing";
  EXPECT_FALSE(fs::exists(tmp / "appdata/Fissora/stats.json"));
}

TEST_F(CliTest, PlanTakesTheWatermarkImageFromTheFolder) {
  test::make_clip(tmp / "src/a.mp4");
  test::make_image(tmp / "wm/logo.png");
  const auto cfg = write_config(fission_config(2, {{"watermark", true}}));
  const Ran r = fissora_cli({"plan", cfg.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto lines = json_lines(r.out);
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& l : lines) {
    SCOPED_TRACE(l.dump());
    const std::string image = (tmp / "wm/logo.png").string();
    EXPECT_EQ(l["variant"]["wm_image"], image);
    const auto args = l["args"].get<std::vector<std::string>>();
    // The picture is the second input.
    std::vector<std::string> inputs;
    for (size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == "-i") inputs.push_back(args[i + 1]);
    EXPECT_EQ(inputs, (std::vector<std::string>{(tmp / "src/a.mp4").string(), image}));
  }
}

TEST_F(CliTest, PlanReportsAProbeFailureAndGoesOn) {
  test::write_file(tmp / "src/a_broken.mp4", "this is not a video");
  test::make_clip(tmp / "src/b.mp4");
  const auto cfg = write_config(fission_config(2));
  const Ran r = fissora_cli({"plan", cfg.string()});
  EXPECT_EQ(r.code, 1) << r.err;
  const auto lines = json_lines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(keys_of(lines[0]), (std::vector<std::string>{"input", "error"}));
  EXPECT_EQ(lines[0]["input"], (tmp / "src/a_broken.mp4").string());
  EXPECT_FALSE(lines[0]["error"].get<std::string>().empty());
  EXPECT_EQ(lines[1]["output"], (tmp / "dst/b.mp4").string());
  EXPECT_EQ(lines[2]["output"], (tmp / "dst/b_2.mp4").string());
}

TEST_F(CliTest, PlanOfAConversionHasNoVariant) {
  test::make_clip(tmp / "src/wide.mp4");
  Json c = fission_config(1);
  c["kind"] = {{"type", "convert"}, {"options", {{"direction", "toPortrait"}, {"mode", "blur"}, {"resolution", "720p"}}}};
  const Ran r = fissora_cli({"plan", write_config(c).string()});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto lines = json_lines(r.out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0]["variant"].is_null());
  EXPECT_EQ(lines[0]["width"], 720);
  EXPECT_EQ(lines[0]["height"], 1280);
  EXPECT_EQ(lines[0]["output"], (tmp / "dst/wide.mp4").string());
}

TEST_F(CliTest, PlanRefusesConfigsTheReaderRejects) {
  test::make_clip(tmp / "src/a.mp4");
  Json wrong_type = fission_config(1);
  wrong_type["kind"]["options"]["crop"] = "yes";
  Json no_kind = fission_config(1);
  no_kind.erase("kind");
  Json unknown_kind = fission_config(1);
  unknown_kind["kind"]["type"] = "explode";
  Json negative_count = fission_config(1);
  negative_count["kind"]["fission"] = -2;
  struct Row {
    std::string name, text, err_has;
  } rows[] = {
      {"not JSON", "{\"srcDir\": ", ""},
      {"not an object", "[1, 2, 3]", ""},
      {"wrong member type", wrong_type.dump(), "crop"},
      {"missing kind", no_kind.dump(), "kind"},
      {"unknown kind", unknown_kind.dump(), "explode"},
      {"negative copy count", negative_count.dump(), "fission"},
      {"duplicate member", R"({"srcDir": "a", "srcDir": "b", "dstDir": "c", "quality": {}, "kind": {"type": "fission", "options": {}, "fission": 1}})",
       "srcDir"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path p = tmp / "bad.json";
    test::write_file(p, row.text);
    for (const char* cmd : {"plan", "run"}) {
      SCOPED_TRACE(cmd);
      const Ran r = std::string(cmd) == "plan" ? fissora_cli({"plan", p.string()})
                                               : fissora_cli({"run", "--config", p.string()});
      EXPECT_EQ(r.code, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_FALSE(r.err.empty());
      if (!row.err_has.empty()) EXPECT_NE(r.err.find(row.err_has), std::string::npos) << r.err;
    }
  }
  const Ran missing = fissora_cli({"plan", (tmp / "no_such.json").string()});
  EXPECT_EQ(missing.code, 2);
  EXPECT_NE(missing.err.find("no_such.json"), std::string::npos) << missing.err;
  EXPECT_FALSE(fs::exists(tmp / "dst"));
}

TEST_F(CliTest, PlanReadsTheConfigFromStandardInput) {
  test::make_clip(tmp / "src/a.mp4");
  const auto cfg = write_config(fission_config(2));
  // The shell here only feeds the file to standard input; the path travels as
  // a positional parameter, never inside the script text.
  int code = -1;
  std::string err;
  const std::string out =
      test::run_program("/bin/sh", {"-c", "exec \"$0\" plan - < \"$1\"", FISSORA_BIN, cfg.string()}, &code, &err);
  ASSERT_EQ(code, 0) << err;
  const auto lines = json_lines(out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]["output"], (tmp / "dst/a_2.mp4").string());
}

// ---------------------------------------------------------------------------
// fissora run

TEST_F(CliTest, PathsWithBlanksQuotesAndChineseReachFfmpegIntact) {
  const std::string folder = "a b'c\"中文 $HOME `x`";
  const std::string name = "片 段 'x\" ; *.mp4";
  test::make_clip(tmp / "src" / folder / name);
  const auto cfg = write_config(fission_config(2, {{"speed", true}}));

  const Ran plan = fissora_cli({"plan", cfg.string()});
  ASSERT_EQ(plan.code, 0) << plan.err;
  const auto lines = json_lines(plan.out);
  ASSERT_EQ(lines.size(), 2u);
  const std::string input = (tmp / "src" / folder / name).string();
  const auto args = lines[0]["args"].get<std::vector<std::string>>();
  EXPECT_EQ(std::count(args.begin(), args.end(), input), 1) << "the input is one argument, byte for byte";
  EXPECT_EQ(lines[1]["output"], (tmp / "dst" / folder / "片 段 'x\" ; *_2.mp4").string());

  const Ran r = fissora_cli({"run", "--config", cfg.string()});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(files_under(tmp / "dst"),
            (std::vector<std::string>{folder + "/" + name, folder + "/片 段 'x\" ; *_2.mp4"}));
  for (const auto& f : files_under(tmp / "dst")) {
    SCOPED_TRACE(f);
    const auto facts = test::probe_file(tmp / "dst" / f);
    EXPECT_TRUE(facts.has_video && facts.has_audio);
    EXPECT_GT(facts.frames, 0);
  }
  EXPECT_TRUE(fs::exists(input)) << "the source stays";
}

TEST_F(CliTest, RunExitStatuses) {
  test::make_clip(tmp / "src/a.mp4");
  test::make_clip(tmp / "src/sub/b.mp4");
  const auto good = write_config(fission_config(2, {{"watermark", true}}));
  test::make_image(tmp / "wm/logo.png");
  const auto bad_encoder = write_config(fission_config(1, Json::object(), {{"encoder", "no_such_encoder"}}), "enc.json");
  const std::string src = (tmp / "src").string(), dst = (tmp / "dst").string();

  struct Row {
    std::string name;
    std::vector<std::string> args;
    int code;
    std::vector<std::string> out_has, err_has;
    std::vector<std::string> files;   // the destination afterwards
  } rows[] = {
      {"every copy succeeds",
       {"run", "--config", good.string()},
       0,
       {"处理完成: 成功 4, 失败 0", "[2/2] sub/b.mp4", "  -> 裂变 2/2: b_2.mp4 ("},
       {},
       {"a.mp4", "a_2.mp4", "sub/b.mp4", "sub/b_2.mp4"}},
      {"a copy fails", {"run", "--config", bad_encoder.string()}, 1, {"处理完成: 成功 0, 失败 2", "     失败: "}, {}, {}},
      {"unreadable config", {"run", "--config", (tmp / "missing.json").string()}, 2, {}, {"missing.json"}, {}},
      {"unknown preset", {"run", src, dst, "--preset", "gentle"}, 2, {}, {"未知预设", "gentle"}, {}},
      {"unknown conversion", {"run", src, dst, "--convert", "sideways"}, 2, {}, {"--convert"}, {}},
      {"mode without conversion", {"run", src, dst, "--mode", "blur"}, 2, {}, {"--mode"}, {}},
      {"no folders", {"run"}, 2, {}, {"SRC DST"}, {}},
      {"destination is the source", {"run", src, src, "--copies", "1"}, 2, {}, {"成品目录不能与素材目录相同"}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(tmp / "dst");
    const Ran r = fissora_cli(row.args);
    EXPECT_EQ(r.code, row.code) << r.out << r.err;
    for (const auto& t : row.out_has) EXPECT_NE(r.out.find(t), std::string::npos) << t << "\n" << r.out;
    for (const auto& t : row.err_has) EXPECT_NE(r.err.find(t), std::string::npos) << t << "\n" << r.err;
    // Standard output is a pipe here: plain text, no colour codes.
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_EQ(files_under(tmp / "dst"), row.files);
  }
  EXPECT_EQ(files_under(tmp / "src"), (std::vector<std::string>{"a.mp4", "sub/b.mp4"}));
}

TEST_F(CliTest, RunOnATerminalShowsColoursAndALiveProgressLine) {
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "script(1) not installed";
  test::make_clip(tmp / "src/a.mp4");
  const auto cfg = write_config(fission_config(2, Json::object(), {{"encoder", "no_such_encoder"}}));
  const auto ok_cfg = write_config(fission_config(1), "ok.json");
  // script(1) gives the program a pseudo-terminal; the temporary paths hold
  // no quote, so single quotes keep them whole inside its command line.
  auto on_tty = [&](const fs::path& config) {
    Ran r;
    r.out = test::run_program(
        "/usr/bin/script",
        {"-qec", "'" + std::string(FISSORA_BIN) + "' run --config '" + config.string() + "'", "/dev/null"}, &r.code,
        &r.err);
    return r;
  };

  const Ran failed = on_tty(cfg);
  EXPECT_EQ(failed.code, 1) << failed.out;
  EXPECT_NE(failed.out.find("\x1b[1;36m岚栖软件"), std::string::npos) << "banner in colour";
  EXPECT_NE(failed.out.find("\x1b[31m     失败: "), std::string::npos) << "errors in red";
  EXPECT_NE(failed.out.find("处理完成: 成功 0, 失败 2\x1b[0m"), std::string::npos);

  const Ran ok = on_tty(ok_cfg);
  EXPECT_EQ(ok.code, 0) << ok.out;
  EXPECT_NE(ok.out.find("\x1b[32m     完成\x1b[0m"), std::string::npos) << "success in green";
  // The live line is redrawn in place and names file, copy, stage and time left.
  EXPECT_NE(ok.out.find("\r\x1b[2K"), std::string::npos);
  EXPECT_NE(ok.out.find("[100.0%] 素材 1/1 · 第 1/1 份 · 已完成 · 剩余 00:00"), std::string::npos) << ok.out;
  // It is gone once the job is over: the last thing written clears it.
  const auto last_clear = ok.out.rfind("\r\x1b[2K");
  ASSERT_NE(last_clear, std::string::npos);
  EXPECT_EQ(ok.out.substr(last_clear + std::string("\r\x1b[2K").size()), "") << ok.out.substr(last_clear);
}

TEST_F(CliTest, RunDryRunPrintsThePlanOnly) {
  test::make_clip(tmp / "src/a.mp4");
  struct Row {
    std::string name;
    std::vector<std::string> args;
    size_t lines;
  } rows[] = {
      {"page defaults, 3 copies",
       {"run", (tmp / "src").string(), (tmp / "dst").string(), "--copies", "3", "--dry-run"},
       3},
      {"conversion", {"run", (tmp / "src").string(), (tmp / "dst").string(), "--convert", "to-portrait", "--mode", "crop", "--dry-run"}, 1},
      {"config", {"run", "--config", write_config(fission_config(2)).string(), "--dry-run"}, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Ran r = fissora_cli(row.args);
    ASSERT_EQ(r.code, 0) << r.err;
    const auto lines = json_lines(r.out);
    ASSERT_EQ(lines.size(), row.lines) << r.out;
    for (const auto& l : lines) {
      EXPECT_EQ(l["input"], (tmp / "src/a.mp4").string());
      EXPECT_TRUE(l["args"].is_array());
    }
    EXPECT_EQ(lines.back()["output"], (tmp / (row.lines > 1 ? "dst/a_" + std::to_string(row.lines) + ".mp4" : "dst/a.mp4")).string());
    EXPECT_FALSE(fs::exists(tmp / "dst"));
  }
}

// ---------------------------------------------------------------------------
// Ctrl-C during an encode

// Processes whose parent is `pid` and whose program name is `comm`.
std::vector<int> children_named(int pid, const std::string& comm) {
  std::vector<int> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(e.path() / "status");
    std::string line, got_name;
    int ppid = -1;
    while (std::getline(status, line)) {
      if (line.rfind("Name:", 0) == 0) got_name = line.substr(line.find_first_not_of(" \t", 5));
      if (line.rfind("PPid:", 0) == 0) ppid = std::atoi(line.c_str() + 5);
    }
    if (ppid == pid && got_name == comm) out.push_back(std::stoi(name));
  }
  return out;
}

// Still running: exists and not a zombie.
bool process_alive(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// The ffmpeg children of `pid` once there is one (none after 5 s).
std::vector<int> encoders_started_by(int pid) {
  std::vector<int> encoders;
  for (int i = 0; i < 500 && encoders.empty(); ++i) {
    encoders = children_named(pid, "ffmpeg");
    if (encoders.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return encoders;
}

// True once `pid` has ended, looking for a second at the most.
bool ends_soon(int pid) {
  for (int i = 0; i < 100; ++i) {
    if (!process_alive(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class CliInterruptTest : public CliTest {
 protected:
  static void SetUpTestSuite() {
    if (!test::have_ffmpeg()) return;
    long_clip_dir = new TempDir("cli-long");
    // Long enough that the encode is surely still running when the signal comes.
    test::make_clip(long_clip_dir->path() / "long.mp4", clip(20));
  }
  static void TearDownTestSuite() {
    delete long_clip_dir;
    long_clip_dir = nullptr;
  }
  static TempDir* long_clip_dir;
};
TempDir* CliInterruptTest::long_clip_dir = nullptr;

TEST_F(CliInterruptTest, CtrlCDuringAnEncodeEndsTheJobAndItsEncoder) {
  fs::create_directories(tmp / "src");
  fs::copy_file(long_clip_dir->path() / "long.mp4", tmp / "src/long.mp4");
  const auto cfg = write_config(fission_config(2, Json::object(), {{"preset", "slow"}}));

  const std::vector<std::string> run = {"run", "--config", cfg.string()};
  const std::vector<std::string> invoke = {
      "invoke", "start_job", Json{{"config", Json::parse(test::read_file(cfg))}}.dump()};
  struct Row {
    std::string name;
    std::vector<std::string> args;
    bool whole_group;   // a terminal's Ctrl-C reaches ffmpeg too
    int signals;        // a second Ctrl-C quits at once
    int code;
  } rows[] = {
      {"run: signal to fissora only", run, false, 1, 130},
      {"run: signal to the process group, as a terminal sends it", run, true, 1, 130},
      {"run: second Ctrl-C", run, false, 2, 130},
      {"invoke start_job: Ctrl-C sends cancel_job", invoke, false, 1, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(tmp / "dst");
    platform::SpawnSpec launch;
    if (row.whole_group) {
      // setsid makes fissora the leader of its own process group (it does not
      // fork when its caller is no group leader), so the group id is its pid.
      launch.program = "/usr/bin/setsid";
      launch.args = row.args;
      launch.args.insert(launch.args.begin(), FISSORA_BIN);
    } else {
      launch.program = FISSORA_BIN;
      launch.args = row.args;
    }
    auto spawned = platform::spawn(launch);
    ASSERT_TRUE(spawned.ok()) << spawned.error();
    platform::Child child = std::move(spawned).value();
    const int pid = static_cast<int>(child.id());
    test::ProgramOutput output(child);

    // Wait for the first copy's line, then for its ffmpeg.
    output.read_until("  -> ");
    const std::vector<int> encoders = encoders_started_by(pid);
    EXPECT_EQ(encoders.size(), 1u) << output.out();

    for (int s = 0; s < row.signals; ++s) {
      // The signal is POSIX's own business here: nothing in the program sends one.
      ::kill(row.whole_group ? -pid : pid, SIGINT);
      if (s + 1 < row.signals) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    output.finish();
    const auto code = child.wait();
    const std::string& out = output.out();
    ASSERT_TRUE(code.ok());
    EXPECT_EQ(*code, row.code) << out << output.err();

    // No encoder outlives the program.
    for (int e : encoders) EXPECT_TRUE(ends_soon(e)) << "ffmpeg " << e << " still runs";
    // No file carries a final output name.
    EXPECT_FALSE(fs::exists(tmp / "dst/long.mp4"));
    EXPECT_FALSE(fs::exists(tmp / "dst/long_2.mp4"));
    if (row.signals == 1) {
      // A clean cancel: the work file is gone too, and the summary says so.
      EXPECT_EQ(files_under(tmp / "dst"), std::vector<std::string>{});
      EXPECT_NE(out.find("     已取消"), std::string::npos) << out;
      EXPECT_NE(out.find("处理完成: 成功 0, 失败 0"), std::string::npos) << out;
    }
    if (row.args == invoke) {
      const auto lines = json_lines(out);
      ASSERT_FALSE(lines.empty());
      auto last = lines.back();
      for (const char* k : {"job", "elapsed_ms", "seq"}) last["payload"].erase(k);
      EXPECT_EQ(last.dump(),
                R"({"event":"job:done","payload":{"success":0,"failed":0,"cancelled":true,"mode":"视频裂变 ×2","reason":""}})");
    }
    // A job cancelled while encoding counts as a use (with no copy made); one
    // quit at once ends before anything is written.
    const fs::path stats = tmp / "appdata/Fissora/stats.json";
    if (row.signals == 1) {
      ASSERT_TRUE(fs::exists(stats));
      const Json s = Json::parse(test::read_file(stats));
      EXPECT_EQ(s["totalJobs"], 1);
      EXPECT_EQ(s["totalCopies"], 0);
    } else {
      EXPECT_FALSE(fs::exists(stats));
    }
    fs::remove(stats);
    // The job's whole log is kept in the data folder, up to the cancel.
    const auto logs = files_under(tmp / "appdata/Fissora/logs");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(test::read_file(tmp / "appdata/Fissora/logs" / logs[0]).find("  -> "), std::string::npos);
    fs::remove_all(tmp / "appdata/Fissora/logs");
    EXPECT_TRUE(fs::exists(tmp / "src/long.mp4"));
  }
}

// ---------------------------------------------------------------------------
// fissora exec

// Fission options without a random draw (no speed, tilt, shift or watermark;
// fixed audio bitrate), so a plan and a job of the same configuration make
// the very same argument lists.
Json fixed_options() {
  return {{"hflip", true}, {"eq", true}, {"audioBitrateRandom", false}, {"wmRandomPos", false}};
}

Json with_dirs(Json config, const fs::path& src, const fs::path& dst) {
  config["srcDir"] = src.string();
  config["dstDir"] = dst.string();
  return config;
}

// The job:copy payloads of a report file, by plan line number.
std::map<uint64_t, Json> report_rows(const fs::path& report) {
  std::map<uint64_t, Json> rows;
  for (const auto& row : json_lines(test::read_file(report))) {
    const uint64_t line = row["line"].get<uint64_t>();
    EXPECT_EQ(rows.count(line), 0u) << "line " << line << " reported twice";
    rows[line] = row;
  }
  return rows;
}

std::vector<std::string> statuses(const std::map<uint64_t, Json>& rows) {
  std::vector<std::string> out;
  for (const auto& [line, row] : rows) out.push_back(row["status"].get<std::string>());
  return out;
}

TEST_F(CliTest, ExecSplitOverTwoParallelWorkersWritesWhatOneRunWrites) {
  test::make_clip(tmp / "src/a.mp4");
  test::make_clip(tmp / "src/sub/b.mp4", ClipSpec{180, 320, 1.0});
  const Json base = fission_config(3, fixed_options());
  const auto run_cfg = write_config(with_dirs(base, tmp / "src", tmp / "dst-run"), "run.json");
  const auto exec_cfg = write_config(with_dirs(base, tmp / "src", tmp / "dst-exec"), "exec.json");

  const Ran planned = fissora_cli({"plan", exec_cfg.string()});
  ASSERT_EQ(planned.code, 0) << planned.err;
  const fs::path plan = tmp / "plan.jsonl";
  test::write_file(plan, planned.out);
  ASSERT_EQ(json_lines(planned.out).size(), 6u);

  // Two workers at the same time, each with its share of the one plan.
  std::vector<platform::Child> workers;
  for (int i = 0; i < 2; ++i) {
    auto w = platform::spawn(platform::SpawnSpec{
        FISSORA_BIN,
        {"exec", "--slice", std::to_string(i) + "/2", "--json", "--report",
         (tmp / ("report-" + std::to_string(i) + ".jsonl")).string(), plan.string()},
        platform::Stdio::Null, platform::Stdio::Null, platform::Stdio::Null});
    ASSERT_TRUE(w.ok()) << w.error();
    workers.push_back(std::move(w).value());
  }
  for (auto& w : workers) {
    auto code = w.wait();
    ASSERT_TRUE(code.ok());
    EXPECT_EQ(*code, 0);
  }
  const Ran run = fissora_cli({"run", "--config", run_cfg.string()});
  ASSERT_EQ(run.code, 0) << run.out << run.err;

  // Every output once, nothing else (no work file, no lock), complete, and
  // byte for byte what the job wrote: the same argument lists.
  const std::vector<std::string> names = {"a.mp4", "a_2.mp4", "a_3.mp4", "sub/b.mp4", "sub/b_2.mp4", "sub/b_3.mp4"};
  EXPECT_EQ(files_under(tmp / "dst-exec"), names);
  EXPECT_EQ(files_under(tmp / "dst-run"), names);
  for (const auto& n : names) {
    SCOPED_TRACE(n);
    const auto facts = test::probe_file(tmp / "dst-exec" / n);
    EXPECT_TRUE(facts.has_video && facts.has_audio);
    EXPECT_GT(facts.duration, 0.9);
    EXPECT_TRUE(test::read_file(tmp / "dst-exec" / n) == test::read_file(tmp / "dst-run" / n))
        << "exec and run wrote different files";
  }
  // Each worker reported exactly its own lines, all written.
  const auto first = report_rows(tmp / "report-0.jsonl"), second = report_rows(tmp / "report-1.jsonl");
  EXPECT_EQ(statuses(first), std::vector<std::string>(3, "ok"));
  EXPECT_EQ(statuses(second), std::vector<std::string>(3, "ok"));
  std::vector<uint64_t> lines;
  for (const auto* rows : {&first, &second})
    for (const auto& [line, row] : *rows) {
      lines.push_back(line);
      EXPECT_EQ(row["plan"], json_lines(planned.out).at(line - 1));
    }
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<uint64_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(CliTest, ExecReportsEveryLineAndARerunTakesOnlyTheFailedOrMissing) {
  test::make_clip(tmp / "src/a.mp4");
  const auto cfg = write_config(fission_config(3, fixed_options()));
  const Ran planned = fissora_cli({"plan", cfg.string()});
  ASSERT_EQ(planned.code, 0) << planned.err;
  const fs::path plan = tmp / "plan.jsonl";
  test::write_file(plan, planned.out);
  // The third copy cannot be renamed onto its name: a folder is in the way.
  fs::create_directories(tmp / "dst/a_3.mp4");

  Ran first = fissora_cli({"exec", "--report", (tmp / "first.jsonl").string(), plan.string()});
  EXPECT_EQ(first.code, 1) << first.out << first.err;
  const auto rows = report_rows(tmp / "first.jsonl");
  EXPECT_EQ(statuses(rows), (std::vector<std::string>{"ok", "ok", "failed"}));
  EXPECT_NE(rows.at(3)["message"].get<std::string>().find("无法写入成品文件"), std::string::npos) << rows.at(3);
  EXPECT_NE(first.out.find("处理完成: 成功 2, 失败 1"), std::string::npos) << first.out;

  // Then: the first output cut short by something else, the second intact,
  // the third's way cleared. Only the cut and the missing one are encoded.
  const std::string second_bytes = test::read_file(tmp / "dst/a_2.mp4");
  fs::resize_file(tmp / "dst/a.mp4", 200);
  fs::remove(tmp / "dst/a_3.mp4");
  const auto second_time = fs::last_write_time(tmp / "dst/a_2.mp4");
  Ran again = fissora_cli({"exec", "--skip-existing", "--json", "--report", (tmp / "again.jsonl").string(),
                           plan.string()});
  EXPECT_EQ(again.code, 0) << again.out << again.err;
  EXPECT_EQ(statuses(report_rows(tmp / "again.jsonl")), (std::vector<std::string>{"ok", "skipped", "ok"}));
  EXPECT_EQ(fs::last_write_time(tmp / "dst/a_2.mp4"), second_time);
  EXPECT_EQ(test::read_file(tmp / "dst/a_2.mp4"), second_bytes);
  EXPECT_TRUE(test::probe_file(tmp / "dst/a.mp4").has_video);
  EXPECT_EQ(files_under(tmp / "dst"), (std::vector<std::string>{"a.mp4", "a_2.mp4", "a_3.mp4"}));
  // --json: the same outcomes as events, and the job's end.
  std::vector<std::string> copy_events;
  for (const auto& e : json_lines(again.out))
    if (e["event"] == "job:copy") copy_events.push_back(e["payload"]["status"]);
  EXPECT_EQ(copy_events, (std::vector<std::string>{"ok", "skipped", "ok"}));
  EXPECT_EQ(json_lines(again.out).back().dump(),
            R"({"event":"job:done","payload":{"success":2,"failed":0,"cancelled":false,"mode":"执行计划","reason":""}})");
}

// `run --skip-existing` (through start_job's skip_existing): a finished job's
// outputs stay as they are, and only the missing copy is encoded.
TEST_F(CliTest, RunSkipExistingEncodesOnlyTheMissingCopies) {
  test::make_clip(tmp / "src/a.mp4");
  const auto cfg = write_config(fission_config(2, fixed_options()));
  const Ran first = fissora_cli({"run", "--config", cfg.string()});
  ASSERT_EQ(first.code, 0) << first.out << first.err;
  const auto kept_time = fs::last_write_time(tmp / "dst/a.mp4");
  fs::remove(tmp / "dst/a_2.mp4");

  const Ran again = fissora_cli({"run", "--config", cfg.string(), "--skip-existing"});
  EXPECT_EQ(again.code, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("成品已存在且完整，跳过: " + (tmp / "dst/a.mp4").string()), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("处理完成: 成功 1, 失败 0, 跳过 1"), std::string::npos) << again.out;
  EXPECT_EQ(fs::last_write_time(tmp / "dst/a.mp4"), kept_time);
  EXPECT_TRUE(test::probe_file(tmp / "dst/a_2.mp4").has_video);
}

TEST_F(CliTest, ExecNeverWritesOntoASourceAndRewritesMovedPaths) {
  test::make_clip(tmp / "a/src/a.mp4");
  test::make_clip(tmp / "a/src/b.mp4");
  const auto cfg = write_config(with_dirs(fission_config(1, fixed_options()), tmp / "a/src", tmp / "a/dst"));
  const Ran planned = fissora_cli({"plan", cfg.string()});
  ASSERT_EQ(planned.code, 0) << planned.err;
  auto lines = json_lines(planned.out);
  ASSERT_EQ(lines.size(), 2u);
  // A hand-edited line whose output is the other input.
  const std::string victim = (tmp / "a/src/a.mp4").string();
  lines[1]["output"] = victim;
  lines[1]["args"].back() = victim;
  std::string text;
  for (const auto& l : lines) text += l.dump() + "\n";
  // The whole tree moves; the plan still names the old place.
  fs::rename(tmp / "a", tmp / "b");
  const std::string before = test::read_file(tmp / "b/src/a.mp4");
  test::write_file(tmp / "plan.jsonl", text);

  // Rules may be repeated (the first that matches applies), and the last one
  // stands right before the plan file, as a job script passes it.
  const Ran r = fissora_cli({"exec", "--report", (tmp / "report.jsonl").string(), "--map-prefix",
                             "/no/such/mount=/elsewhere", "--map-prefix",
                             (tmp / "a").string() + "=" + (tmp / "b").string(), (tmp / "plan.jsonl").string()});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  const auto rows = report_rows(tmp / "report.jsonl");
  EXPECT_EQ(statuses(rows), (std::vector<std::string>{"ok", "failed"}));
  EXPECT_EQ(rows.at(1)["output"], (tmp / "b/dst/a.mp4").string());
  EXPECT_NE(rows.at(2)["message"].get<std::string>().find("输出文件与素材文件相同"), std::string::npos) << rows.at(2);
  EXPECT_EQ(test::read_file(tmp / "b/src/a.mp4"), before);
  EXPECT_EQ(files_under(tmp / "b/dst"), std::vector<std::string>{"a.mp4"});
  EXPECT_FALSE(fs::exists(tmp / "a"));

  // Bad arguments and a plan that is not one: a clear message, nothing run.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"exec", "--slice", "2/2", (tmp / "plan.jsonl").string()},
           {"exec", "--map-prefix", "nothing", (tmp / "plan.jsonl").string()},
           {"exec", cfg.string()},
           {"exec", (tmp / "missing.jsonl").string()}}) {
    const Ran bad = fissora_cli(args);
    EXPECT_EQ(bad.code, 2) << args[1];
    EXPECT_FALSE(bad.err.empty());
  }
}

// The README's recipes: GNU Parallel with several job slots on this machine,
// and the Slurm array script run as its array tasks would run it.
TEST_F(CliTest, ExecRecipesForGnuParallelAndASlurmArray) {
  test::make_clip(tmp / "src/a.mp4");
  test::make_clip(tmp / "src/b.mp4");
  const auto cfg = write_config(fission_config(2, fixed_options()));
  const Ran planned = fissora_cli({"plan", cfg.string()});
  ASSERT_EQ(planned.code, 0) << planned.err;
  test::write_file(tmp / "plan.jsonl", planned.out);
  const std::vector<std::string> names = {"a.mp4", "a_2.mp4", "b.mp4", "b_2.mp4"};
  const std::string bin_dir = fs::path(FISSORA_BIN).parent_path().string();
  const std::string path = bin_dir + ":" + std::getenv("PATH");

  int code = -1;
  std::string out, err;
  if (fs::exists("/usr/bin/parallel")) {
    out = test::run_program("/usr/bin/env",
                            {"PATH=" + path, "/usr/bin/parallel", "--will-cite", "-j", "3", "fissora", "exec",
                             "--slice", "{}/3", "--skip-existing", "--report", (tmp / "par-{}.jsonl").string(),
                             (tmp / "plan.jsonl").string(), ":::", "0", "1", "2"},
                            &code, &err);
    EXPECT_EQ(code, 0) << out << err;
    EXPECT_EQ(files_under(tmp / "dst"), names);
    size_t reported = 0;
    for (int i = 0; i < 3; ++i) reported += report_rows(tmp / ("par-" + std::to_string(i) + ".jsonl")).size();
    EXPECT_EQ(reported, 4u);
    fs::remove_all(tmp / "dst");
  } else {
    ADD_FAILURE() << "GNU Parallel is not installed (scripts/install-deps installs it)";
  }

  // The Slurm array script: each task takes its share by its task number.
  const std::string script = std::string(FISSORA_SOURCE_DIR) + "/scripts/slurm-exec-array.sbatch";
  for (int task = 0; task < 3; ++task) {
    out = test::run_program("/usr/bin/env",
                            {"PATH=" + path, "SLURM_ARRAY_TASK_ID=" + std::to_string(task), "SLURM_ARRAY_TASK_COUNT=3",
                             "SLURM_ARRAY_TASK_MIN=0", "FISSORA_PLAN=" + (tmp / "plan.jsonl").string(),
                             "FISSORA_REPORT_DIR=" + tmp.path().string(), "/bin/bash", script},
                            &code, &err);
    EXPECT_EQ(code, 0) << out << err;
  }
  EXPECT_EQ(files_under(tmp / "dst"), names);
  size_t reported = 0;
  for (int task = 0; task < 3; ++task)
    reported += report_rows(tmp / ("exec-report-" + std::to_string(task) + ".jsonl")).size();
  EXPECT_EQ(reported, 4u);
}

// The libraries a process has mapped whose file names contain one of `names`.
std::vector<std::string> libraries_of(int pid, const std::vector<std::string>& names) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> found;
  for (std::string line; std::getline(maps, line);)
    for (const auto& lib : names)
      if (line.find(lib) != std::string::npos) found.insert(line.substr(line.find('/')));
  return {found.begin(), found.end()};
}

// The window's (GTK, WebKitGTK and the window library itself) and the HTTP
// parts' (the library, cpp-httplib and the OpenSSL it brings).
const std::vector<std::string> kWindowLibraries = {"libgtk-3", "libwebkit2gtk", "libjavascriptcoregtk",
                                                   "libfissora-window"};
const std::vector<std::string> kHttpLibraries = {"libfissora-http", "libcpp-httplib", "libssl", "libcrypto"};

// A terminal job runs without the window's libraries and without HTTP, the
// loopback server without the window's: looked at while the job encodes and
// while the server serves.
TEST_F(CliInterruptTest, TerminalCommandsAndServeDoNotLoadWhatTheyDoNotUse) {
  fs::create_directories(tmp / "src");
  fs::copy_file(long_clip_dir->path() / "long.mp4", tmp / "src/long.mp4");
  const auto cfg = write_config(fission_config(1, Json::object(), {{"preset", "slow"}}));
  std::vector<std::string> window_or_http = kWindowLibraries;
  window_or_http.insert(window_or_http.end(), kHttpLibraries.begin(), kHttpLibraries.end());
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* ready;                  // printed once the command is at work
    std::vector<std::string> unused;    // libraries it must not have mapped
  } rows[] = {
      {"run", {"run", "--config", cfg.string()}, "  -> ", window_or_http},
      {"serve", {"serve", "--port", "0"}, "http://127.0.0.1:", kWindowLibraries},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(tmp / "dst");
    auto spawned = platform::spawn(platform::SpawnSpec{FISSORA_BIN, row.args, platform::Stdio::Null});
    ASSERT_TRUE(spawned.ok()) << spawned.error();
    platform::Child child = std::move(spawned).value();
    auto out_stream = child.take_stdout();
    const std::string out = read_until(out_stream, row.ready);
    ASSERT_NE(out.find(row.ready), std::string::npos) << out;
    EXPECT_EQ(libraries_of(static_cast<int>(child.id()), row.unused), std::vector<std::string>{});
    // Destroying the child ends it (and its encoder with it).
  }
}

TEST_F(CliInterruptTest, CtrlCDuringExecEndsItsEncodeAndReportsTheRest) {
  fs::create_directories(tmp / "src");
  fs::copy_file(long_clip_dir->path() / "long.mp4", tmp / "src/long.mp4");
  const auto cfg = write_config(fission_config(2, fixed_options(), {{"preset", "slow"}}));
  const Ran planned = fissora_cli({"plan", cfg.string()});
  ASSERT_EQ(planned.code, 0) << planned.err;
  test::write_file(tmp / "plan.jsonl", planned.out);

  auto spawned = platform::spawn(platform::SpawnSpec{
      FISSORA_BIN, {"exec", "--report", (tmp / "report.jsonl").string(), (tmp / "plan.jsonl").string()},
      platform::Stdio::Null});
  ASSERT_TRUE(spawned.ok()) << spawned.error();
  platform::Child child = std::move(spawned).value();
  auto out_stream = child.take_stdout();
  std::string out = read_until(out_stream, "  -> ");
  ASSERT_NE(out.find("  -> "), std::string::npos) << out;
  const std::vector<int> encoders = encoders_started_by(static_cast<int>(child.id()));
  ::kill(static_cast<int>(child.id()), SIGINT);
  out += read_until(out_stream, "\x01");   // to the end
  const auto code = child.wait();
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(*code, 130) << out;
  for (int e : encoders) EXPECT_TRUE(ends_soon(e)) << "ffmpeg " << e << " still runs";
  EXPECT_EQ(statuses(report_rows(tmp / "report.jsonl")), (std::vector<std::string>{"cancelled", "not_run"}));
  EXPECT_EQ(files_under(tmp / "dst"), std::vector<std::string>{});
  EXPECT_NE(out.find("     已取消"), std::string::npos) << out;
}

}  // namespace

// ---------------------------------------------------------------------------
// fissora run: two programs, one output folder

namespace {

// Names of the work files (not the lock) in a folder.
std::vector<std::string> work_files_in(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (is_work_file_name(name)) out.push_back(name);
  }
  return out;
}

// Starts `fissora run` with the arguments, its output thrown away.
platform::Child start_run(const std::vector<std::string>& args) {
  platform::SpawnSpec launch{FISSORA_BIN, args};
  launch.out = platform::Stdio::Null;
  launch.err = platform::Stdio::Null;
  auto spawned = platform::spawn(launch);
  if (!spawned) throw std::runtime_error(spawned.error());
  return std::move(spawned).value();
}

// Waits until the job is writing a work file and stops the program there
// (SIGSTOP: it cannot finish or let go of anything until continued). False
// when the job ended first.
bool stop_while_writing(platform::Child& child, const fs::path& dst) {
  const int pid = static_cast<int>(child.id());
  for (int i = 0; i < 60000; ++i) {
    auto ended = child.try_wait();
    if (!ended || ended->has_value()) return false;
    if (!work_files_in(dst).empty()) {
      ::kill(pid, SIGSTOP);
      if (!work_files_in(dst).empty()) return true;
      ::kill(pid, SIGCONT);   // it moved on in between; wait for the next copy
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

TEST_F(CliTest, ASecondRunIntoAnOutputFolderInUseIsRefusedAndTheFirstFinishesIntact) {
  ClipSpec long_clip = clip(6.0);
  test::make_clip(tmp / "src/long.mp4", long_clip);
  const auto sources = test::checksums(tmp / "src");
  const std::string src = (tmp / "src").string(), dst = (tmp / "dst").string();

  platform::Child first = start_run({"run", src, dst, "--copies", "3", "--preset", "light"});
  ASSERT_TRUE(stop_while_writing(first, tmp / "dst"));
  const auto first_work = work_files_in(tmp / "dst");

  // The same job again, while the first is in the middle of a copy.
  const Ran second = fissora_cli({"run", src, dst, "--copies", "3", "--preset", "light"});
  EXPECT_EQ(second.code, 1) << second.out << second.err;
  EXPECT_NE(second.out.find("成品目录正被另一个任务使用，请等该任务结束或换一个成品目录: " + dst), std::string::npos)
      << second.out;
  EXPECT_EQ(second.out.find("  -> "), std::string::npos) << "the second job must not start a copy";
  EXPECT_EQ(work_files_in(tmp / "dst"), first_work) << "the second job touched the first one's work file";

  ::kill(static_cast<int>(first.id()), SIGCONT);
  const auto code = first.wait();
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(files_under(tmp / "dst"), (std::vector<std::string>{"long.mp4", "long_2.mp4", "long_3.mp4"}));
  for (const auto& f : files_under(tmp / "dst")) {
    SCOPED_TRACE(f);
    const auto facts = test::probe_file(tmp / "dst" / f);
    EXPECT_TRUE(facts.has_video);
    EXPECT_NEAR(facts.duration, 6.0, 0.5);
  }
  EXPECT_EQ(test::checksums(tmp / "src"), sources);

  // With the first one gone, the folder takes a new job.
  const Ran third = fissora_cli({"run", src, dst, "--copies", "1", "--preset", "light"});
  EXPECT_EQ(third.code, 0) << third.out << third.err;
}

TEST_F(CliTest, AKilledRunLocksNothingAndTheNextRunSweepsOnlyItsWorkFile) {
  test::make_clip(tmp / "src/long.mp4", clip(6.0));
  test::make_clip(tmp / "src/sub/short.mp4", clip(0.5));
  test::write_file(tmp / "dst/notes.txt", "the user's");
  test::write_file(tmp / "dst/.long.fissora-partial.mp4", "older naming: not provably ours");
  test::write_file(tmp / "dst/.fissora-0123456789abcdef.txt", "not a video");
  const auto sources = test::checksums(tmp / "src");
  const std::string src = (tmp / "src").string(), dst = (tmp / "dst").string();

  platform::Child killed = start_run({"run", src, dst, "--copies", "2", "--preset", "light"});
  ASSERT_TRUE(stop_while_writing(killed, tmp / "dst"));
  ::kill(static_cast<int>(killed.id()), SIGKILL);
  (void)killed.wait();
  const auto stale = work_files_in(tmp / "dst");
  ASSERT_EQ(stale.size(), 1u);
  EXPECT_TRUE(fs::exists(tmp / "dst/.fissora-job.lock")) << "the killed program's lock file stays, unheld";
  auto kept = test::checksums(tmp / "dst");
  kept.erase(stale[0]);
  kept.erase(".fissora-job.lock");

  const Ran next = fissora_cli({"run", src, dst, "--copies", "2", "--preset", "light"});
  EXPECT_EQ(next.code, 0) << next.out << next.err;
  EXPECT_TRUE(work_files_in(tmp / "dst").empty());
  EXPECT_FALSE(fs::exists(tmp / "dst/.fissora-job.lock"));
  auto after = test::checksums(tmp / "dst");
  for (const auto& [name, sum] : kept)
    if (name != "long.mp4" && name != "long_2.mp4") EXPECT_EQ(after[name], sum) << name;
  for (const char* out : {"long.mp4", "long_2.mp4", "sub/short.mp4", "sub/short_2.mp4"})
    EXPECT_TRUE(test::probe_file(tmp / "dst" / out).has_video) << out;
  EXPECT_EQ(test::checksums(tmp / "src"), sources);
}

}  // namespace
