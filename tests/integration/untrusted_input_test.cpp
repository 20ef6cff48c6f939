// The program against input made to break it, from the outside: a real
// `fissora serve` on 127.0.0.1 and the terminal commands as child processes.
// Deeply nested JSON wherever JSON enters, more event streams than the
// server has workers, and file names that carry terminal escape sequences.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "support/fissora_cli.h"
#include "support/read_until.h"
#include "support/clips.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace fissora;
using Json = nlohmann::ordered_json;

namespace {

// `levels` arrays inside each other, wrapped so that the text is valid JSON.
std::string nested_arrays(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// A `fissora serve` child with its address and token, ended with the test.
class ServeProcess {
 public:
  explicit ServeProcess(const fs::path& home) {
    platform::SpawnSpec launch;
    launch.program = "/usr/bin/env";
    launch.args = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                 "APPDATA=" + (home / "appdata").string(), FISSORA_BIN, "serve"};
    auto spawned = platform::spawn(launch);
    if (!spawned) throw std::runtime_error(spawned.error());
    child_ = std::move(spawned).value();
    out_ = child_.take_stdout();
    std::string text;
    char buf[1024];
    const std::regex address(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))");
    std::smatch m;
    while (!std::regex_search(text, m, address)) {
      const ptrdiff_t n = out_.read(buf, sizeof buf);
      if (n <= 0) throw std::runtime_error("serve printed no address: " + text);
      text.append(buf, static_cast<size_t>(n));
    }
    port_ = std::stoi(m[1]);
    token_ = m[2];
  }
  ~ServeProcess() { (void)child_.kill(); }

  int port() const { return port_; }
  const std::string& token() const { return token_; }
  bool alive() { return child_.try_wait().value() == std::nullopt; }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_connection_timeout(10);
    c.set_read_timeout(30);
    c.set_default_headers({{"X-Fissora-Token", token_}});
    return c;
  }

  // POST /__zm/invoke with `body`; the parsed answer, or null when none came.
  Json invoke(const std::string& body) const {
    auto c = client();
    auto res = c.Post("/__zm/invoke", body, "application/json");
    if (!res || res->status != 200) return nullptr;
    return Json::parse(res->body, nullptr, false);
  }

 private:
  platform::Child child_;
  platform::ReadStream out_;
  int port_ = 0;
  std::string token_;
};

// An open connection to the event stream, held by a plain socket; the first
// bytes of the answer tell whether the stream was accepted.
class RawStream {
 public:
  RawStream(int port, const std::string& token) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{20, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    const std::string req = "GET /__zm/events?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                            std::to_string(port) + "\r\nAccept: text/event-stream\r\n\r\n";
    (void)::send(fd_, req.data(), req.size(), MSG_NOSIGNAL);
  }
  ~RawStream() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawStream(const RawStream&) = delete;
  RawStream& operator=(const RawStream&) = delete;

  // The status line of the answer ("" when none arrived in time).
  std::string status_line() {
    read_until("\r\n");
    return head_.substr(0, head_.find("\r\n"));
  }
  // Everything received once `needle` has arrived (or the peer stopped sending).
  const std::string& read_until(const std::string& needle) {
    test::read_until(head_, needle, [&](char* buf, size_t size) { return ::recv(fd_, buf, size, 0); });
    return head_;
  }

 private:
  int fd_ = -1;
  std::string head_;
};

using test::fissora_cli;
using test::Ran;

}  // namespace

// 200,000 nested arrays (the 400 KB body that ended the server with a stack
// overflow) and their smaller cousins are refused with a message at every
// door; the server answers the next command as before.
TEST(NestedJson, RefusedEverywhereJsonEnters) {
  test::TempDir dir("nested");
  ServeProcess serve(dir.path());

  struct Row {
    std::string name;
    std::string body;
    bool refused;
  };
  const std::vector<Row> rows = {
      {"200,000 levels in the arguments", R"({"cmd":"is_running","args":)" + nested_arrays(200000) + "}", true},
      {"200,000 unclosed levels", R"({"cmd":"is_running","args":)" + std::string(200000, '['), true},
      {"257 levels of objects",
       R"({"cmd":"is_running","args":{"a":)" + [] {
         std::string s;
         for (int i = 0; i < 255; ++i) s += R"({"a":)";
         s += "1";
         return s + std::string(255, '}');
       }() + "}}",
       true},
      {"256 levels are fine", R"({"cmd":"is_running","args":{"x":)" + nested_arrays(254) + "}}", false},
      {"brackets inside a string do not count",
       R"({"cmd":"is_running","args":{"x":")" + std::string(5000, '[') + R"("}})", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Json answer = serve.invoke(row.body);
    ASSERT_TRUE(serve.alive()) << "the server died";
    ASSERT_TRUE(answer.is_object()) << "no answer";
    if (row.refused) {
      EXPECT_EQ(answer["ok"], false);
      EXPECT_NE(answer["error"].get<std::string>().find("nested deeper than 256 levels"), std::string::npos)
          << answer.dump();
    } else {
      EXPECT_EQ(answer, Json({{"ok", true}, {"value", false}}));
    }
  }
  // The folder browser's listing, a row of the shell's table, comes through the same door and parser.
  const Json listing = serve.invoke(R"({"cmd":"list_folders","args":{"path":)" + nested_arrays(200000) + "}}");
  ASSERT_TRUE(listing.is_object()) << "no answer";
  EXPECT_EQ(listing["ok"], false);
  EXPECT_NE(listing.value("error", "").find("nested deeper than 256 levels"), std::string::npos) << listing.dump();
  EXPECT_EQ(serve.invoke(R"({"cmd":"is_running"})"), Json({{"ok", true}, {"value", false}}));

  // The terminal doors: invoke's argument (one argument holds at most 128 KiB),
  // plan's file, run's --config and plan's standard input.
  const fs::path deep_file = dir / "deep.json";
  test::write_file(deep_file, R"({"srcDir":"a","dstDir":"b","quality":)" + nested_arrays(200000) + "}");
  struct Door {
    std::string name;
    std::vector<std::string> args;
    int code;
  };
  const std::vector<Door> doors = {
      {"invoke", {"invoke", "is_running", R"({"x":)" + nested_arrays(60000) + "}"}, 2},
      {"plan FILE", {"plan", deep_file.string()}, 2},
      {"run --config", {"run", "--config", deep_file.string()}, 2},
  };
  for (const auto& d : doors) {
    SCOPED_TRACE(d.name);
    const Ran r = fissora_cli(d.args);
    EXPECT_EQ(r.code, d.code) << r.err;
    EXPECT_NE(r.err.find("nested deeper than 256 levels"), std::string::npos) << r.err;
  }
  int code = -1;
  std::string err;
  test::run_program("/bin/sh", {"-c", "exec \"$0\" plan - < \"$1\"", FISSORA_BIN, deep_file.string()}, &code, &err);
  EXPECT_EQ(code, 2);
  EXPECT_NE(err.find("nested deeper than 256 levels"), std::string::npos) << err;
}

// Every open event stream holds a server worker for as long as it lasts.
// With more streams open than the server has workers, commands must still be
// answered; the streams past the cap are refused with a reason.
TEST(EventStreams, CommandsStayAnsweredWhateverTheNumberOfStreams) {
  test::TempDir dir("streams");
  ServeProcess serve(dir.path());
  std::vector<std::unique_ptr<RawStream>> streams;
  int accepted = 0, refused = 0;
  for (int i = 0; i < 64; ++i) {
    streams.push_back(std::make_unique<RawStream>(serve.port(), serve.token()));
    const std::string status = streams.back()->status_line();
    if (status == "HTTP/1.1 200 OK") {
      ++accepted;
    } else {
      ++refused;
      EXPECT_EQ(status, "HTTP/1.1 503 Service Unavailable");
    }
  }
  EXPECT_GE(accepted, 1);
  EXPECT_GE(refused, 1) << "64 streams were all accepted: the pool has no cap";
  // The refusal says why.
  const std::string& refusal = streams.back()->read_until("标签页");
  EXPECT_NE(refusal.find("事件通道已达上限"), std::string::npos) << refusal;
  // Commands, several at once, while every stream is held open.
  std::vector<std::thread> callers;
  std::vector<Json> answers(8);
  for (size_t i = 0; i < answers.size(); ++i)
    callers.emplace_back([&, i] { answers[i] = serve.invoke(R"({"cmd":"is_running"})"); });
  for (auto& t : callers) t.join();
  for (const auto& a : answers) EXPECT_EQ(a, Json({{"ok", true}, {"value", false}}));

  // Streams that end free their places.
  streams.clear();
  bool reopened = false;
  for (int i = 0; i < 40 && !reopened; ++i) {
    RawStream again(serve.port(), serve.token());
    reopened = again.status_line() == "HTTP/1.1 200 OK";
    if (!reopened) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  EXPECT_TRUE(reopened);
}

// A file name can carry escape sequences: a new window title, a cleared
// screen. The run log shows them escaped, on a terminal or into a pipe.
TEST(TerminalNames, ControlSequencesInNamesAreShownEscaped) {
  if (!test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg not installed";
  test::TempDir dir("names");
  const std::string name = "clip\x1b]0;pwned\a\x1b[2J.mp4";
  test::ClipSpec short_clip;
  short_clip.seconds = 0.5;
  test::make_clip(dir / "src" / name, short_clip);
  int code = -1;
  std::string err;
  const std::string out = test::run_program(
      "/usr/bin/env",
      {"APPDATA=" + (dir / "appdata").string(), "TMPDIR=" + (dir / "tmp").string(),
       "FISSORA_WATERMARK_DIR=" + (dir / "wm").string(), FISSORA_BIN, "run", (dir / "src").string(),
       (dir / "dst").string(), "--preset", "light", "--copies", "1"},
      &code, &err);
  EXPECT_EQ(code, 0) << out << err;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << "raw ESC reached the terminal";
  EXPECT_EQ(out.find('\a'), std::string::npos) << "raw BEL reached the terminal";
  EXPECT_NE(out.find("clip\\e]0;pwned\\a\\e[2J.mp4"), std::string::npos) << out;
  // The output keeps the source's own name.
  EXPECT_TRUE(fs::exists(dir / "dst" / name));
}

// Unknown words in a configuration: plan and run say once what each is read
// as, and what they print about a copy is what its graph does.
TEST(UnknownWords, PlanAndRunWarnOnceAndDescribeWhatTheGraphDoes) {
  if (!test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg not installed";
  test::TempDir dir("words");
  test::ClipSpec short_clip;
  short_clip.seconds = 0.5;
  test::make_clip(dir / "src/a.mp4", short_clip);
  test::make_clip(dir / "src/b.mp4", short_clip);
  fs::create_directories(dir / "wm");
  fs::create_directories(dir / "tmp");
  const std::vector<std::string> env = {"APPDATA=" + (dir / "appdata").string(), "TMPDIR=" + (dir / "tmp").string(),
                                        "FISSORA_WATERMARK_DIR=" + (dir / "wm").string()};
  const auto cli = [&](std::vector<std::string> args) {
    std::vector<std::string> full = env;
    full.push_back(FISSORA_BIN);
    full.insert(full.end(), args.begin(), args.end());
    Ran r;
    r.out = test::run_program("/usr/bin/env", full, &r.code, &r.err);
    return r;
  };
  const auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  const Json quality = {{"resolutionMode", "source"}, {"preset", "turbo"}, {"container", "avi"}};

  const Json fission = {{"srcDir", (dir / "src").string()},
                        {"dstDir", (dir / "dst").string()},
                        {"quality", quality},
                        {"kind",
                         {{"type", "fission"},
                          {"fission", 2},
                          {"options", {{"watermark", true}, {"wmRandomPos", false}, {"wmPos", "nowhere"}}}}}};
  test::write_file(dir / "fission.json", fission.dump());
  const Ran plan = cli({"plan", (dir / "fission.json").string()});
  ASSERT_EQ(plan.code, 0) << plan.err;
  EXPECT_EQ(count(plan.err, "警告: "), 3u) << plan.err;   // wmPos, preset, container: once each, not per copy
  EXPECT_EQ(count(plan.err, "\"nowhere\""), 1u) << plan.err;
  size_t lines = 0;
  std::istringstream in(plan.out);
  for (std::string line; std::getline(in, line);) {
    const Json j = Json::parse(line);
    ++lines;
    EXPECT_NE(j["graph"].get<std::string>().find("overlay=0:0:"), std::string::npos);
    EXPECT_NE(j["description"].get<std::string>().find("水印左上"), std::string::npos) << j["description"];
    EXPECT_EQ(fs::path(j["output"].get<std::string>()).extension(), ".mp4");   // "avi" keeps the source's
  }
  EXPECT_EQ(lines, 4u);

  const Json convert = {{"srcDir", (dir / "src").string()},
                        {"dstDir", (dir / "conv").string()},
                        {"quality", {{"preset", "fast"}}},
                        {"kind", {{"type", "convert"}, {"options", {{"mode", "mosaic"}, {"resolution", "8k"}}}}}};
  test::write_file(dir / "convert.json", convert.dump());
  const Ran run = cli({"run", "--config", (dir / "convert.json").string()});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_EQ(count(run.err, "警告: "), 2u) << run.err;
  EXPECT_EQ(count(run.out, "转换模式: 模糊背景 · 目标比例 9:16 · 长边 1080p"), 1u) << run.out;
  // The canvas is the 1080p tier's: 1080 x 1920.
  const auto facts = test::probe_file(dir / "conv/a.mp4");
  EXPECT_EQ(facts.width, 1080);
  EXPECT_EQ(facts.height, 1920);
}
