// Awkward inputs, tried from the outside with the real ffmpeg: names that are
// not UTF-8 (GBK names from Windows archives), special files and a probe that
// never returns among the sources, relative folders that look like options or
// protocols, and a caller's standard input that must stay unread. Every test
// checks that the user's files are byte for byte what they were.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>

#include "components/package_checksum.h"
#include "env/encoder_probe.h"
#include "job/runner.h"
#include "job/state/app_state.h"
#include "options/job_config.h"
#include "platform/process.h"
#include "support/clips.h"
#include "support/program_output.h"
#include "support/recording_host.h"
#include "support/temp_dir.h"
#include "unit/scoped_env.h"

namespace fs = std::filesystem;
using namespace fissora;
using fissora::test::TempDir;
using Json = nlohmann::ordered_json;

namespace {

// GBK for 测试 ("test"): not UTF-8.
const std::string kGbk = "\xB2\xE2\xCA\xD4";

test::ClipSpec tiny() {
  test::ClipSpec s;
  s.width = 64;
  s.height = 36;
  s.seconds = 0.5;
  s.fps = 10;
  return s;
}

// Every regular file below root (links not followed) with its SHA-256.
std::map<std::string, std::string> checksums(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file() || it->is_symlink()) continue;
    auto sum = sha256_file_hex(it->path());
    out[it->path().lexically_relative(root).native()] = sum ? *sum : "unreadable";
  }
  return out;
}

// Every entry below root, folders too, as native relative paths.
std::vector<std::string> entries_under(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    out.push_back(it->path().lexically_relative(root).native());
  std::sort(out.begin(), out.end());
  return out;
}

struct Ran {
  int code = -1;
  std::string out, err;
};

Ran run(const std::string& program, const std::vector<std::string>& args) {
  Ran r;
  r.out = test::run_program(program, args, &r.code, &r.err);
  return r;
}

// The job configuration `fissora run --config` reads; the folders come from the command line.
Json quick_fission(bool watermark) {
  return Json{{"srcDir", "unused"},
              {"dstDir", "unused"},
              {"quality", {{"resolutionMode", "source"}, {"preset", "fast"}}},
              {"kind", {{"type", "fission"}, {"fission", 2}, {"options", {{"watermark", watermark}}}}}};
}

void write_script(const fs::path& p, const std::string& body) {
  test::write_file(p, "#!/bin/sh\n" + body);
  fs::permissions(p, fs::perms::owner_all);
}

class InputEdges : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    test::keep_writes_below(env_, tmp.path());   // every child inherits these
  }
  test::ScopedEnv env_;

  // The program beside stand-in tools of our own: the tool locator looks in
  // the program's folder first. The stand-ins hand everything else to the
  // real tools.
  fs::path program_with_tools(const std::string& ffmpeg_body, const std::string& ffprobe_body) {
    const fs::path app = tmp / "app";
    fs::create_directories(app);
    std::error_code ec;
    fs::create_hard_link(FISSORA_BIN, app / "fissora", ec);
    if (ec) fs::copy_file(FISSORA_BIN, app / "fissora", fs::copy_options::overwrite_existing);
    write_script(app / "ffmpeg", ffmpeg_body);
    write_script(app / "ffprobe", ffprobe_body);
    return app / "fissora";
  }

  TempDir tmp{"edges"};
};

// ---------------------------------------------------------------------------
// Names that are not UTF-8

TEST_F(InputEdges, NamesThatAreNotUtf8KeepTheirBytesFromScanToOutput) {
  struct Row {
    std::string what;
    std::string src, dst;               // below tmp, as given on the command line
    std::vector<std::string> sources;   // below src
    std::string watermark;              // image name in the watermark folder, or ""
    std::vector<std::string> want;      // every entry below dst afterwards
  } const rows[] = {
      {"source file", "src", "dst", {kGbk + ".mp4"}, "", {kGbk + ".mp4", kGbk + "_2.mp4"}},
      {"source sub-folder", "src", "dst", {kGbk + "/a.mp4"}, "", {kGbk, kGbk + "/a.mp4", kGbk + "/a_2.mp4"}},
      {"source folder", "src" + kGbk, "dst", {"a.mp4"}, "", {"a.mp4", "a_2.mp4"}},
      {"output folder", "src", "dst" + kGbk, {"a.mp4"}, "", {"a.mp4", "a_2.mp4"}},
      {"watermark image", "src", "dst", {"a.mp4"}, kGbk + ".png", {"a.mp4", "a_2.mp4"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const fs::path base = tmp / ("row" + std::to_string(&row - rows));
    const fs::path src = base / row.src, dst = base / row.dst, wm = base / "wm";
    fs::create_directories(wm);
    setenv("FISSORA_WATERMARK_DIR", wm.c_str(), 1);
    for (const auto& f : row.sources) test::make_clip(src / f, tiny());
    if (!row.watermark.empty()) test::make_image(wm / row.watermark);
    const auto before = checksums(src);
    const auto wm_before = checksums(wm);
    test::write_file(base / "job.json", quick_fission(!row.watermark.empty()).dump());

    // Before, the folders aborted the program (type_error.316, exit 134) and
    // a file name reached ffmpeg as repaired text ("No such file or directory").
    const Ran r = run(FISSORA_BIN, {"run", "--config", (base / "job.json").string(), src.string(), dst.string()});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("处理完成: 成功 2, 失败 0"), std::string::npos) << r.out;
    EXPECT_EQ(entries_under(dst), row.want) << "outputs under their own names, no second folder";
    for (const auto& f : row.want) {
      if (fs::is_directory(dst / f)) continue;
      SCOPED_TRACE(f);
      EXPECT_GT(test::probe_file(dst / f).frames, 0);
    }
    EXPECT_EQ(checksums(src), before);
    EXPECT_EQ(checksums(wm), wm_before);
    // The log shows the names as text: U+FFFD where the bytes were.
    if (row.what == "source file") EXPECT_NE(r.out.find("\uFFFD\uFFFD"), std::string::npos) << r.out;
  }
}

// ---------------------------------------------------------------------------
// Special files and a probe that never returns

TEST_F(InputEdges, SpecialFilesAndLinksAmongTheSourcesAreSkippedAndNamedInTheLog) {
  test::make_clip(tmp / "src/a.mp4", tiny());
  ASSERT_EQ(::mkfifo((tmp / "src/pipe.mp4").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", tmp / "src/zero.mkv");
  fs::create_symlink(tmp / "src/a.mp4", tmp / "src/again.mp4");
  const auto before = checksums(tmp / "src");

  JobConfig c;
  c.srcDir = (tmp / "src").string();
  c.dstDir = (tmp / "dst").string();
  c.quality.resolutionMode = "source";
  c.quality.preset = "fast";
  FissionKind k;
  k.fission = 1;
  c.kind = k;
  auto state = std::make_shared<AppState>();
  auto host = std::make_shared<test::RecordingHost>();
  ASSERT_TRUE(start_job(state, host, c).ok());
  // Before, the probe of the pipe waited for a writer for ever.
  ASSERT_TRUE(host->wait_done(std::chrono::seconds(120))) << "the job hangs";
  EXPECT_EQ(host->done_payload()["success"], 1);
  EXPECT_EQ(host->done_payload()["failed"], 0);
  const auto warns = host->log_texts("warn");
  for (const char* line : {"已跳过非普通文件（管道、设备等）: pipe.mp4", "已跳过符号链接（不跟随链接）: zero.mkv",
                           "已跳过符号链接（不跟随链接）: again.mp4"}) {
    EXPECT_NE(std::find(warns.begin(), warns.end(), line), warns.end()) << line;
  }
  EXPECT_EQ(entries_under(tmp / "dst"), std::vector<std::string>{"a.mp4"});
  EXPECT_EQ(checksums(tmp / "src"), before);
  // The worker gives up the running state just after job:done; the folder
  // it works in goes away with this test.
  std::unique_lock lk(state->running_mu);
  EXPECT_TRUE(state->running_cv.wait_for(lk, std::chrono::seconds(60), [&] { return !state->running; }))
      << "the worker never ended";
}

TEST_F(InputEdges, CtrlCEndsAProbeThatNeverReturns) {
  // ffprobe stands for one reading a file on a stalled mount: it never ends
  // by itself. The first Ctrl-C must end it and the job.
  const fs::path probing = tmp / "probing";   // made once the stalled probe runs
  const fs::path fissora = program_with_tools("exec '" + test::ffmpeg_path() + "' \"$@\"\n",
                                              "case \"$*\" in *stalled*) : > '" + probing.string() +
                                                  "'; exec sleep 600 ;; esac\n"
                                              "exec '" + test::ffprobe_path() + "' \"$@\"\n");
  test::make_clip(tmp / "src/stalled.mp4", tiny());
  test::make_clip(tmp / "src/z.mp4", tiny());
  const auto before = checksums(tmp / "src");

  platform::SpawnSpec launch{fissora.string(),
                             {"run", (tmp / "src").string(), (tmp / "dst").string(), "--copies", "1", "--preset",
                              "light"}};
  auto spawned = platform::spawn(launch);
  ASSERT_TRUE(spawned.ok()) << spawned.error();
  platform::Child child = std::move(spawned).value();
  test::ProgramOutput output(child);
  ASSERT_TRUE(output.read_until("[1/2] stalled.mp4")) << output.out();
  const auto asked = std::chrono::steady_clock::now();
  while (!fs::exists(probing) && std::chrono::steady_clock::now() - asked < std::chrono::seconds(60))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(probing)) << "the stalled probe never started\n" << output.out();
  const auto sent = std::chrono::steady_clock::now();
  ::kill(static_cast<pid_t>(child.id()), SIGINT);   // one Ctrl-C only
  // Generous for a loaded machine; the program polls every 120 ms.
  std::optional<int> code;
  while (!code && std::chrono::steady_clock::now() - sent < std::chrono::seconds(30)) {
    auto state = child.try_wait();
    ASSERT_TRUE(state.ok());
    code = *state;
    if (!code) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!code) {
    (void)child.kill();   // its stand-in ffprobe dies with it
    code = child.wait().value();
    ADD_FAILURE() << "the first Ctrl-C did not end the probe and the job";
  }
  output.finish();
  const std::string& out = output.out();
  EXPECT_EQ(*code, 130) << out << output.err();
  EXPECT_NE(out.find("任务已取消"), std::string::npos) << out;
  EXPECT_EQ(out.find("[2/2]"), std::string::npos) << "the job went on after the cancel";
  EXPECT_EQ(out.find("探测失败"), std::string::npos) << "a cancelled probe is no failure of the file";
  EXPECT_EQ(checksums(tmp / "src"), before);
}

// ---------------------------------------------------------------------------
// Relative folders that look like options or protocols

TEST_F(InputEdges, RelativeFoldersThatLookLikeOptionsOrProtocolsAreFolders) {
  const fs::path work = tmp / "work";
  test::make_clip(work / "rel:src" / "a.mp4", tiny());
  const auto before = checksums(work / "rel:src");
  struct Row {
    std::string src, dst;
  } const rows[] = {{"rel:src", "-out"}, {"rel:src", "pipe:"}, {"rel:src", "-report:"}, {"rel:src", "file:o"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.dst);
    Json cfg = quick_fission(false);
    cfg["srcDir"] = row.src;
    cfg["dstDir"] = row.dst;
    test::write_file(tmp / "job.json", cfg.dump());
    // Run from the working folder, as a script would.
    const std::string cd = "cd '" + work.string() + "' && exec '" + std::string(FISSORA_BIN) + "' ";
    const Ran plan = run("/bin/sh", {"-c", cd + "plan '" + (tmp / "job.json").string() + "'"});
    ASSERT_EQ(plan.code, 0) << plan.out << plan.err;
    const auto line = Json::parse(plan.out.substr(0, plan.out.find('\n')));
    const auto args = line["args"].get<std::vector<std::string>>();
    EXPECT_EQ(args.back(), (work / row.dst / "a.mp4").string());
    EXPECT_NE(std::find(args.begin(), args.end(), (work / row.src / "a.mp4").string()), args.end());

    const Ran r = run("/bin/sh", {"-c", cd + "run --config '" + (tmp / "job.json").string() + "'"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(entries_under(work),
              (std::vector<std::string>{row.dst, row.dst + "/a.mp4", row.dst + "/a_2.mp4", "rel:src",
                                        "rel:src/a.mp4"}))
        << "nothing else written into the working folder (no report file, no stray output)";
    EXPECT_EQ(checksums(work / "rel:src"), before);
    fs::remove_all(work / row.dst);
  }
}

// ---------------------------------------------------------------------------
// The caller's standard input

TEST_F(InputEdges, EncoderDetectionLeavesTheCallersInputUnread) {
  // A stand-in ffmpeg that reads what it is given, as the real one reads
  // keyboard commands while it encodes.
  const std::string reader = "head -c 4 >/dev/null; exit 1\n";
  const fs::path fissora = program_with_tools(reader, "exit 1\n");

  // In this process: standard input is a pipe holding the next line of a script.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string pending = "next line\n";
  ASSERT_EQ(::write(fds[1], pending.data(), pending.size()), static_cast<ssize_t>(pending.size()));
  ::close(fds[1]);
  const int saved = ::dup(0);
  ::dup2(fds[0], 0);
  ::close(fds[0]);
  const std::string best = probe_best_encoder(fissora.parent_path() / "ffmpeg");
  std::string left(64, '\0');
  const ssize_t n = ::read(0, left.data(), left.size());
  ::dup2(saved, 0);
  ::close(saved);
  EXPECT_EQ(best, "libx264");
  left.resize(n > 0 ? static_cast<size_t>(n) : 0);
  EXPECT_EQ(left, pending);

  // A script piping its lines through `fissora invoke detect_encoder`.
  const Ran r = run("/bin/sh", {"-c", "printf 'one\\ntwo\\n' | { '" + fissora.string() +
                                          "' invoke detect_encoder; cat; }"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "\"libx264\"\none\ntwo\n");
}

}  // namespace
