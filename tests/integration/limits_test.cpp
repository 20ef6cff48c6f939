// Counts, sizes and inputs the program cannot hold, through every entry of
// the real program: huge and negative counts, members that do not exist, a
// lock that cannot be taken, watermark images that no copy could read or
// that would cost minutes per copy, and the serve mode against slow bodies
// and a stop request in the middle of a command.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "platform/sha256.h"
#include "support/clips.h"
#include "support/fissora_cli.h"
#include "support/temp_dir.h"
#include "unit/scoped_env.h"

namespace fs = std::filesystem;
using fissora::test::fissora_cli;
using fissora::test::Ran;
using fissora::test::TempDir;
using Json = nlohmann::ordered_json;
using namespace fissora;
using namespace std::chrono_literals;

namespace {

// sha256 of every regular file below root, by relative path.
std::map<std::string, std::string> sha256_tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    const std::string bytes = test::read_file(e.path());
    platform::Sha256 h;
    h.update(bytes.data(), bytes.size());
    auto d = h.finish();
    std::string hex;
    for (unsigned char c : d.value()) {
      static const char* digits = "0123456789abcdef";
      hex += digits[c >> 4];
      hex += digits[c & 15];
    }
    out[fs::relative(e.path(), root).string()] = hex;
  }
  return out;
}

std::vector<std::string> outputs_in(const fs::path& dst) {
  std::vector<std::string> out;
  if (!fs::exists(dst)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dst))
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dst).string());
  std::sort(out.begin(), out.end());
  return out;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class LimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    test::keep_writes_below(env_, tmp.path());
    // No image server: a job that would need one learns so at once.
    env_.set("FISSORA_WATERMARK_BASE", "http://127.0.0.1:9/");
    test::ClipSpec clip;
    clip.width = 160;
    clip.height = 96;
    test::make_clip(tmp / "src/a.mp4", clip);
    before_ = sha256_tree(tmp / "src");
  }
  void TearDown() override {
    if (!before_.empty()) EXPECT_EQ(sha256_tree(tmp / "src"), before_) << "a source changed";
  }

  Json config(Json copies, const Json& options = Json::object(), const Json& quality = Json::object()) const {
    Json q = {{"resolutionMode", "source"}, {"preset", "fast"}};
    q.update(quality);
    return Json{{"srcDir", (tmp / "src").string()},
                {"dstDir", (tmp / "dst").string()},
                {"quality", q},
                {"kind", {{"type", "fission"}, {"options", options}, {"fission", copies}}}};
  }
  std::string write(const Json& j, const std::string& name = "job.json") const {
    test::write_file(tmp / name, j.dump());
    return (tmp / name).string();
  }

  TempDir tmp{"limits"};
  test::ScopedEnv env_;
  std::map<std::string, std::string> before_;
};

}  // namespace

// A count no one can mean is refused on every entry, named with its range,
// before anything is planned or written; nothing is wrapped.
TEST_F(LimitsTest, HugeAndNegativeCountsAreRefusedOnEveryEntry) {
  const std::string src = (tmp / "src").string(), dst = (tmp / "dst").string();
  const std::string copies_range = "expected a whole number in 1 … 99 for `kind.fission`";
  const std::string seed_range = "expected a whole number in 0 … 9007199254740991 for `kind.options.seed`";
  const std::string width_range = "expected a whole number in 2 … 7680 for `quality.customW`";
  const Json billion = config(1000000000);
  const Json wide = config(1, Json::object(), {{"resolutionMode", "custom"}, {"customW", 16000}});
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::vector<std::string> err_has;
  } rows[] = {
      {"run --copies -1", {"run", src, dst, "--copies", "-1"}, 2, {"integer `-1`", copies_range}},
      {"run --copies -1 --dry-run", {"run", src, dst, "--copies", "-1", "--dry-run"}, 2, {"integer `-1`", copies_range}},
      {"run --copies 100", {"run", src, dst, "--copies", "100"}, 2, {"integer `100`", copies_range}},
      {"run --copies 2^64 - 1", {"run", src, dst, "--copies", "18446744073709551615"}, 2, {copies_range}},
      {"run --copies many", {"run", src, dst, "--copies", "many"}, 2, {"--copies 需要一个整数"}},
      {"run --seed -1", {"run", src, dst, "--seed", "-1"}, 2, {"integer `-1`", seed_range}},
      {"plan --seed -1", {"plan", write(config(1), "one.json"), "--seed", "-1"}, 2, {"integer `-1`", seed_range}},
      {"run --config", {"run", "--config", write(billion, "billion.json")}, 2, {"integer `1000000000`", copies_range}},
      {"run --config --dry-run", {"run", "--config", write(billion, "billion.json"), "--dry-run"}, 2, {copies_range}},
      {"plan", {"plan", write(billion, "billion.json")}, 2, {copies_range}},
      {"plan of a custom width of 16000", {"plan", write(wide, "wide.json")}, 2, {"integer `16000`", width_range}},
      {"invoke start_job", {"invoke", "start_job", Json{{"config", config(-1)}}.dump()}, 1, {"integer `-1`", copies_range}},
      {"invoke job_preview", {"invoke", "job_preview", Json{{"config", billion}}.dump()}, 1, {copies_range}},
      {"invoke preview_frame", {"invoke", "preview_frame", Json{{"config", wide}}.dump()}, 1, {width_range}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto started = std::chrono::steady_clock::now();
    const Ran r = fissora_cli(row.args);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_EQ(r.code, row.code) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    for (const auto& t : row.err_has) EXPECT_TRUE(has(r.err, t)) << r.err;
    EXPECT_FALSE(has(r.err, "18446744073709551615") && row.args.back() == "-1") << r.err;
  }
  EXPECT_EQ(outputs_in(tmp / "dst"), std::vector<std::string>{});

  // The ends of the range run.
  const Ran ok = fissora_cli({"run", src, dst, "--copies", "1", "--seed", "9007199254740991", "--preset", "light"});
  EXPECT_EQ(ok.code, 0) << ok.out << ok.err;
  EXPECT_TRUE(has(ok.out, "随机种子: 9007199254740991")) << ok.out;
  EXPECT_EQ(outputs_in(tmp / "dst"), std::vector<std::string>{"a.mp4"});
}

// Members that no record has and sliders past their range: one warning each,
// on the terminal and in the job's own log, and the job runs.
TEST_F(LimitsTest, UnknownMembersAndHeldSlidersAreWarnedOnceAndTheJobRuns) {
  Json c = config(1, {{"watermak", true}, {"crop", true}, {"cropPercent", 15}});
  const std::string unknown = "警告: 选项 kind.options.watermak 不存在，已忽略（最接近的已知选项: watermark）";
  const std::string held = "警告: 选项 kind.options.cropPercent 的取值 15 超出范围（0.5 … 10），按 10 处理";

  const Ran plan = fissora_cli({"plan", write(c)});
  ASSERT_EQ(plan.code, 0) << plan.err;
  EXPECT_EQ(plan.err.find(unknown), plan.err.rfind(unknown)) << plan.err;
  EXPECT_TRUE(has(plan.err, unknown)) << plan.err;
  EXPECT_TRUE(has(plan.err, held)) << plan.err;
  EXPECT_TRUE(has(plan.out, "crop=")) << plan.out;   // the watermark stays off, the crop is held to 10 %
  EXPECT_FALSE(has(plan.out, "[1:v]")) << plan.out;

  const Ran invoke = fissora_cli({"invoke", "start_job", Json{{"config", c}}.dump()});
  ASSERT_EQ(invoke.code, 0) << invoke.err;
  size_t unknown_lines = 0, held_lines = 0;
  for (size_t at = 0; (at = invoke.out.find("\"job:log\"", at)) != std::string::npos; ++at) {
    const std::string line = invoke.out.substr(at, invoke.out.find('\n', at) - at);
    unknown_lines += has(line, "kind.options.watermak 不存在");
    held_lines += has(line, "kind.options.cropPercent 的取值 15");
  }
  EXPECT_EQ(unknown_lines, 1u) << invoke.out;
  EXPECT_EQ(held_lines, 1u) << invoke.out;
  EXPECT_TRUE(has(invoke.out, "\"success\":1")) << invoke.out;
}

// A lock that cannot be taken refuses the job with the reason, and nothing is written.
TEST_F(LimitsTest, AnOutputLockThatCannotBeTakenRefusesTheJob) {
  fs::create_directories(tmp / "dst/.fissora-job.lock");
  const Ran r = fissora_cli({"run", "--config", write(config(2))});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "无法锁定成品目录，任务未开始: " + (tmp / "dst").string())) << r.out;
  EXPECT_FALSE(has(r.out, "  -> ")) << "no copy may start: " << r.out;
  EXPECT_TRUE(fs::is_directory(tmp / "dst/.fissora-job.lock"));
  EXPECT_EQ(outputs_in(tmp / "dst"), std::vector<std::string>{});
}

// Unreadable images are left out once, by name; a "%d" name is one picture;
// a huge image is left out with its size; copies all succeed with a real overlay.
TEST_F(LimitsTest, WatermarkImagesAreCheckedOnceAndOnlyUsableOnesAreDrawn) {
  const fs::path wm = tmp / "wm";
  test::make_image(tmp / "good.png", 48, 48);
  const std::string png = test::read_file(tmp / "good.png");
  test::write_file(wm / "p%d.png", png);
  test::write_file(wm / "p%03d.png", png);
  test::write_file(wm / "badsig.png", "\x89PNX" + png.substr(4));
  test::write_file(wm / "truncated.png", png.substr(0, png.find("IDAT") + 12));
  test::make_image(wm / "big.png", 4200, 64);

  const Json options = {{"watermark", true}, {"wmScale", 50}, {"wmOpacity", 1}};
  // The images that passed are remembered by the first job: the second
  // reads only the ones that failed, and shows and writes the same; an image
  // changed since it passed is read again, and now left out.
  const auto run = [&](const std::vector<std::string>& left_out, const std::vector<std::string>& kept) {
    fs::remove_all(tmp / "dst");
    const auto started = std::chrono::steady_clock::now();
    const Ran r = fissora_cli({"run", "--config", write(config(4, options))});
    EXPECT_LT(std::chrono::steady_clock::now() - started, 120s);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    size_t skipped_lines = 0;
    std::string skipped;
    for (size_t at = 0; (at = r.out.find("水印图片已跳过: ", at)) != std::string::npos; ++at) {
      ++skipped_lines;
      skipped = r.out.substr(at, r.out.find('\n', at) - at);
    }
    EXPECT_EQ(skipped_lines, 1u) << r.out;
    for (const auto& name : left_out) EXPECT_TRUE(has(skipped, name)) << skipped;
    for (const auto& name : kept) EXPECT_FALSE(has(skipped, name)) << skipped;
    EXPECT_TRUE(has(r.out, "处理完成: 成功 4, 失败 0")) << r.out;
    for (const auto& name : outputs_in(tmp / "dst")) {
      const auto facts = test::probe_file(tmp / "dst" / name);
      EXPECT_TRUE(facts.has_video) << name;
      EXPECT_EQ(facts.width, 160) << name;
      EXPECT_GT(facts.frames, 10) << name;
    }
    EXPECT_EQ(outputs_in(tmp / "dst").size(), 4u);
  };
  const std::vector<std::string> bad = {"badsig.png（无法读取", "truncated.png（无法读取", "big.png（图片过大: 4200x64"};
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    run(bad, {"p%d.png", "p%03d.png"});
  }
  test::write_file(wm / "p%d.png", "\x89PNX" + png.substr(4));
  {
    SCOPED_TRACE("an image changed since it passed");
    auto now_bad = bad;
    now_bad.push_back("p%d.png（无法读取");
    run(now_bad, {"p%03d.png"});
  }

  // Only unreadable images and no image server: the job stops with the message it always gave.
  fs::remove(wm / "p%d.png");
  fs::remove(wm / "p%03d.png");
  fs::remove_all(tmp / "dst");
  const Ran none = fissora_cli({"run", "--config", write(config(2, options))});
  EXPECT_EQ(none.code, 1) << none.out << none.err;
  EXPECT_TRUE(has(none.out, "水印图片不可用")) << none.out;
  EXPECT_EQ(outputs_in(tmp / "dst"), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------
// serve

namespace {

struct Serving {
  platform::Child child;
  int port = 0;
  std::string token;
};

Serving start_serve() {
  Serving s;
  auto spawned = platform::spawn(platform::SpawnSpec{FISSORA_BIN, {"serve", "--port", "0"}, platform::Stdio::Null});
  if (!spawned) throw std::runtime_error(spawned.error());
  s.child = std::move(spawned).value();
  auto out = s.child.take_stdout();
  std::string text;
  char buf[1024];
  while (!has(text, "\n按 Ctrl+C")) {
    const ptrdiff_t n = out.read(buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  const auto at = text.find("http://127.0.0.1:");
  if (at == std::string::npos) throw std::runtime_error("no address: " + text);
  s.port = std::stoi(text.substr(at + 17));
  s.token = text.substr(text.find("token=", at) + 6, 64);
  return s;
}

int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  timeval tv{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

std::string request_head(const Serving& s, size_t body_size) {
  return "POST /__zm/invoke HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port) +
         "\r\nX-Fissora-Token: " + s.token + "\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body_size) + "\r\n\r\n";
}

void send_all(int fd, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// A whole command; its answer's body.
std::string invoke(const Serving& s, const Json& body) {
  const int fd = connect_to(s.port);
  if (fd < 0) return "";
  const std::string text = body.dump();
  send_all(fd, request_head(s, text.size()) + text);
  std::string answer;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) {
    answer.append(buf, static_cast<size_t>(n));
    const auto end = answer.find("\r\n\r\n");
    if (end == std::string::npos) continue;
    const auto len_at = answer.find("Content-Length: ");
    if (len_at != std::string::npos && answer.size() >= end + 4 + std::stoul(answer.substr(len_at + 16))) break;
  }
  ::close(fd);
  const auto end = answer.find("\r\n\r\n");
  return end == std::string::npos ? "" : answer.substr(end + 4);
}

std::vector<int> children_of(int pid) {
  std::vector<int> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid == pid) out.push_back(std::stoi(name));
  }
  return out;
}

}  // namespace

// 40 clients that hold the token and send their bodies a byte at a time
// cannot keep the commands from answering: each body has a deadline.
TEST_F(LimitsTest, SlowRequestBodiesEndAndCommandsKeepAnswering) {
  Serving s = start_serve();
  std::vector<std::thread> slow;
  std::atomic<int> ended_early{0};
  std::atomic<int64_t> longest_ms{0};
  for (int i = 0; i < 40; ++i) {
    slow.emplace_back([&] {
      const int fd = connect_to(s.port);
      if (fd < 0) return;
      const auto began = std::chrono::steady_clock::now();
      const std::string body = R"({"cmd":"is_running","args":{}})";
      send_all(fd, request_head(s, body.size()));
      // One byte every 3 s would take 90 s for this body.
      for (size_t at = 0; at < body.size(); ++at) {
        if (::send(fd, body.data() + at, 1, MSG_NOSIGNAL) <= 0) {
          ++ended_early;
          break;
        }
        char c;
        timeval tv{3, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        if (::recv(fd, &c, 1, 0) >= 0) {   // an answer or the end of the connection: the server gave up on us
          ++ended_early;
          break;
        }
      }
      ::close(fd);
      const int64_t ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
      for (int64_t seen = longest_ms.load(); ms > seen && !longest_ms.compare_exchange_weak(seen, ms);) {
      }
    });
  }
  std::this_thread::sleep_for(1s);
  const auto asked = std::chrono::steady_clock::now();
  const std::string answer = invoke(s, {{"cmd", "is_running"}, {"args", Json::object()}});
  const auto waited = std::chrono::steady_clock::now() - asked;
  EXPECT_TRUE(has(answer, "false")) << answer;
  EXPECT_LT(waited, 15s);
  for (auto& t : slow) t.join();
  EXPECT_EQ(ended_early.load(), 40);
  // Each ended by its deadline (5 s, and 2 s at most for a read), not after the 90 s its body would take.
  EXPECT_LT(longest_ms.load(), 12000);
}

// A stop request ends serve within a second although a command is at work;
// the command's child processes end with it.
TEST_F(LimitsTest, ServeEndsOnSigtermWithinASecondDuringALongCommand) {
  // Two long clips to compare: verify_outputs decodes both with signatures.
  test::ClipSpec longer;
  longer.width = 640;
  longer.height = 360;
  longer.seconds = 30;
  longer.fps = 30;
  test::make_clip(tmp / "vsrc/long.mp4", longer);
  fs::create_directories(tmp / "vdst");
  fs::copy_file(tmp / "vsrc/long.mp4", tmp / "vdst/long.mp4");

  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    Serving s = start_serve();
    const int pid = static_cast<int>(s.child.id());
    std::thread command([&] {
      invoke(s, {{"cmd", "verify_outputs"},
                 {"args", {{"srcDir", (tmp / "vsrc").string()}, {"dstDir", (tmp / "vdst").string()}}}});
    });
    // Wait until the command runs its tools.
    std::vector<int> kids;
    for (int i = 0; i < 200 && kids.empty(); ++i) {
      std::this_thread::sleep_for(50ms);
      kids = children_of(pid);
    }
    ASSERT_FALSE(kids.empty()) << "the command started no tool";
    const auto asked = std::chrono::steady_clock::now();
    ::kill(pid, signal);
    auto code = s.child.wait();
    const auto waited = std::chrono::steady_clock::now() - asked;
    EXPECT_TRUE(code.ok());
    EXPECT_LT(waited, 1500ms);
    command.join();
    std::this_thread::sleep_for(200ms);
    for (int kid : kids) {
      std::ifstream st("/proc/" + std::to_string(kid) + "/stat");
      std::string line;
      std::getline(st, line);
      const bool zombie_or_gone = line.empty() || line.substr(line.rfind(')') + 2, 1) == "Z";
      EXPECT_TRUE(zombie_or_gone) << "tool " << kid << " still runs: " << line;
    }
  }
}
