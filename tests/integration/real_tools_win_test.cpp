// The Windows ffmpeg.exe / ffprobe.exe built from Debian's sources
// (scripts/build-win-ffmpeg), packed as the component package
// (scripts/package-win-components) and installed the way a user gets them:
// the package served on the loopback, the installer run by `fissora.exe
// components install` with the address and checksum from the service
// library. Then the installed set is checked against everything the plan
// builders can ask of it. scripts/test-win names the package in
// FISSORA_WIN_COMPONENTS; without it the tests skip and say so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <stdexcept>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "env/encoder_probe.h"
#include "env/env_report.h"
#include "filter/convert_graph.h"
#include "filter/diversity.h"
#include "filter/fission_graph.h"
#include "filter/rendition.h"
#include "filter/variant.h"
#include "job/input/probe.h"
#include "options/choices.h"
#include "options/job_config.h"
#include "options/presets.h"
#include "platform/paths.h"
#include "support/clips.h"
#include "support/http_server.h"
#include "support/system.h"
#include "support/temp_dir.h"
#include "unit/scoped_env.h"

namespace fs = std::filesystem;
using namespace fissora;

namespace {

fs::path u8(const std::string& s) { return platform::text_path(s); }

// The filters a -filter_complex text names: each filter's name is what stands
// after its input labels and before '=', '@', its output labels or the next
// ',' / ';'. Arguments are skipped with FFmpeg's quoting ('...') and
// backslash escapes, so a comma inside an expression ends nothing.
std::set<std::string> filter_names(const std::string& graph) {
  std::set<std::string> names;
  size_t i = 0;
  const size_t n = graph.size();
  while (i < n) {
    while (i < n && (graph[i] == '[' || graph[i] == ' ' || graph[i] == '\n')) {
      if (graph[i] == '[') i = graph.find(']', i) == std::string::npos ? n : graph.find(']', i) + 1;
      else ++i;
    }
    size_t start = i;
    while (i < n && (std::isalnum(static_cast<unsigned char>(graph[i])) || graph[i] == '_')) ++i;
    if (i > start) names.insert(graph.substr(start, i - start));
    bool quoted = false;
    for (; i < n; ++i) {
      const char c = graph[i];
      if (c == '\\' && i + 1 < n) { ++i; continue; }
      if (c == '\'') quoted = !quoted;
      if (!quoted && (c == ',' || c == ';' || c == '[')) break;
    }
    while (i < n && graph[i] == '[') i = graph.find(']', i) == std::string::npos ? n : graph.find(']', i) + 1;
    if (i < n && (graph[i] == ',' || graph[i] == ';')) ++i;
  }
  return names;
}

FissionOptions with_bools(FissionOptions base, const std::function<bool(const std::string&, bool)>& pick) {
  auto j = to_json(base);
  for (auto it = j.begin(); it != j.end(); ++it)
    if (it->is_boolean()) *it = pick(it.key(), it->get<bool>());
  auto read = read_fission_options(j);
  if (!read) throw std::runtime_error(read.error());
  return read.value();
}

// Every filter the fission and conversion builders put in a graph: every
// switch alone, all of them together, all but one, with drawn variants over
// many seeds (diversity on), at several frame shapes, plus the geometry
// graph verify sets beside a copy, and every conversion mode both ways.
std::set<std::string> filters_the_builders_emit() {
  std::set<std::string> all;
  auto add = [&](const std::string& g) {
    for (auto& f : filter_names(g)) all.insert(f);
  };
  FissionOptions bare = page_fission_defaults();
  apply_preset(bare, Preset{});
  std::vector<FissionOptions> options;
  std::vector<std::string> switches;
  const auto bare_json = to_json(bare);
  for (auto it = bare_json.begin(); it != bare_json.end(); ++it)
    if (it->is_boolean()) switches.push_back(it.key());
  options.push_back(with_bools(bare, [](const std::string& k, bool) { return k != "audioRemove"; }));
  for (const auto& s : switches) {
    options.push_back(with_bools(bare, [&](const std::string& k, bool v) { return k == s ? true : v; }));
    options.push_back(with_bools(bare, [&](const std::string& k, bool) { return k != s && k != "audioRemove"; }));
  }
  for (const auto& p : presets()) {
    FissionOptions o = page_fission_defaults();
    apply_preset(o, p);
    options.push_back(o);
  }
  struct Shape {
    int32_t w, h, rate;
    int64_t us;
  } shapes[] = {{320, 180, 44100, 2000000}, {180, 320, 48000, 2000000}, {320, 180, 0, 0}};
  for (const auto& o : options) {
    for (const auto& s : shapes) {
      for (uint64_t seed = 1; seed <= 12; ++seed) {
        Rng rng(seed);
        const DiversityPlan plan = draw_diversity_plan(rng);
        CopyVariant v = draw_variant(o, s.w, s.h, rng, plan, seed % 3 + 1);
        v.wm_image = u8("wm.png");
        FissionGraphInput in{s.w, s.h, true, s.rate, s.us, s.w, s.h};
        add(build_fission_graph(o, in, v).graph);
        add(build_geometry_graph(o, in, v, rendition_size(s.w, s.h)));
      }
    }
  }
  for (const char* direction : {"toPortrait", "toLandscape"}) {
    for (const auto& mode : choices::convert_mode().choices) {
      ConvertOptions c = page_convert_defaults(direction);
      c.mode = std::string(mode.id);
      add(build_conversion_graph(c).graph);
    }
  }
  // Verify's own comparisons and the encoder test use these by fixed text.
  for (const char* f : {"split", "setpts", "hflip", "scale", "setsar", "format", "ssim", "signature", "testsrc"})
    all.insert(f);
  for (const auto& row : required_filters()) all.insert(row.name);
  return all;
}

// The words of a "-filters" / "-encoders" listing's rows: the second column.
std::set<std::string> listed(const std::string& program, const std::string& what) {
  int code = -1;
  const std::string out = test::run_program(program, {"-hide_banner", what}, &code);
  std::set<std::string> names;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string flags, name;
    if (words >> flags >> name) names.insert(name);
  }
  return names;
}

class RealTools : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const auto package = platform::get_env("FISSORA_WIN_COMPONENTS");
    if (!package || package->empty()) return;
    dir_ = std::make_unique<test::TempDir>("realtools");
    // The program and the service library in a folder of their own with a
    // Chinese name; the installer puts the tools in its "bin".
    program_dir_ = dir_->path() / u8("岚栖 程序");
    fs::create_directories(program_dir_);
    fs::copy_file(FISSORA_BIN, program_dir_ / "fissora.exe");
    fs::copy_file(ZENMO_MEMBER_LIB, program_dir_ / "zenmo_member.dll");
    const fs::path served = dir_->path() / "served";
    fs::create_directories(served);
    fs::copy_file(u8(*package), served / "components.7z");
    sha256_ = test::read_file(u8(*package + ".sha256"));
    while (!sha256_.empty() && (sha256_.back() == '\n' || sha256_.back() == '\r')) sha256_.pop_back();
    server_ = std::make_unique<test::HttpServer>(served);
    env_ = std::make_unique<test::ScopedEnv>();
    env_->set("ZENMO_FFMPEGURL", server_->url("/components.7z"));
    env_->set("ZENMO_FFMPEGSHA256", sha256_);
    env_->set("APPDATA", platform::path_text(dir_->path() / u8("数据")));
    env_->set("FISSORA_SETTINGS_KEY", "SOFTWARE\\fissora-tests\\" + platform::path_text(dir_->path().filename()));
    // Nothing else to find: the tools come from the package or not at all.
    env_->set("PATH", "C:\\windows\\system32;C:\\windows");
    install_out_ = test::run_program(program(), {"components", "install"}, &install_code_, &install_err_);
  }
  static void TearDownTestSuite() {
    server_.reset();
    env_.reset();
    dir_.reset();
  }
  void SetUp() override {
    if (!dir_) GTEST_SKIP() << "FISSORA_WIN_COMPONENTS names no component package (scripts/test-win sets it)";
  }

  static std::string program() { return platform::path_text(program_dir_ / "fissora.exe"); }
  static std::string tool(const char* name) { return platform::path_text(program_dir_ / "bin" / name); }

  static inline std::unique_ptr<test::TempDir> dir_;
  static inline std::unique_ptr<test::HttpServer> server_;
  static inline std::unique_ptr<test::ScopedEnv> env_;
  static inline fs::path program_dir_;
  static inline std::string sha256_, install_out_, install_err_;
  static inline int install_code_ = -1;
};

}  // namespace

TEST(GraphFilterNames, ReadsNamesPastLabelsArgumentsAndQuotes) {
  EXPECT_EQ(filter_names("[0:v]scale=320:-2,setsar=1[a];[a][1:v]overlay=(W-w)/2:'if(gt(t\\,1),10,20)'[vout];"
                         "[0:a]atempo=1.1,ssim@p0=shortest=1"),
            (std::set<std::string>{"scale", "setsar", "overlay", "atempo", "ssim"}));
  EXPECT_EQ(filter_names("hflip"), std::set<std::string>{"hflip"});
}

TEST_F(RealTools, InstallerYieldsAWorkingSet) {
  ASSERT_EQ(install_code_, 0) << install_out_ << install_err_;
  const auto installed = nlohmann::json::parse(install_out_);
  EXPECT_EQ(installed["source"], "已下载") << install_out_;
  EXPECT_EQ(installed["binDir"], platform::path_text(program_dir_ / "bin")) << install_out_;
  // The work folder under the temporary folder is gone again.
  int code = -1;
  const auto status = nlohmann::json::parse(test::run_program(program(), {"components", "status"}, &code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(status["ffmpeg"], tool("ffmpeg.exe")) << status;
  EXPECT_EQ(status["ffprobe"], tool("ffprobe.exe")) << status;
  EXPECT_EQ(status["source"], "本地") << status;

  const std::string best = test::run_program(program(), {"invoke", "detect_encoder"}, &code);
  EXPECT_EQ(code, 0);
  EXPECT_NE(best.find("libx264"), std::string::npos) << best;

  const auto report = nlohmann::json::parse(test::run_program(program(), {"invoke", "get_env_info"}, &code));
  ASSERT_EQ(code, 0);
  const auto& data = report.contains("data") ? report["data"] : report;
  EXPECT_EQ(data["best_encoder"], "libx264") << data.dump(1);
  bool x264 = false;
  for (const auto& row : data["encoders"]) {
    // The hardware encoders were left out of the build: their rows are there, not available.
    EXPECT_EQ(row["available"].get<bool>(), row["id"] == "libx264") << row;
    x264 = x264 || row["id"] == "libx264";
  }
  EXPECT_TRUE(x264) << data.dump(1);
  ASSERT_FALSE(data["filters"].empty());
  for (const auto& f : data["filters"]) EXPECT_TRUE(f["available"].get<bool>()) << f;
  EXPECT_NE(data["ffmpeg"]["version"].get<std::string>().find("ffmpeg version"), std::string::npos) << data.dump(1);
}

TEST_F(RealTools, OffersEveryFilterEncoderAndContainerThePlansUse) {
  const auto filters = listed(tool("ffmpeg.exe"), "-filters");
  for (const auto& f : filters_the_builders_emit()) EXPECT_TRUE(filters.count(f)) << "filter " << f;

  const auto encoders = listed(tool("ffmpeg.exe"), "-encoders");
  std::set<std::string> wanted = {"libx264",   // the software row of the encoder choice
                                  "ffv1",      // verify's renditions
                                  "mjpeg",     // the preview frame
                                  "wrapped_avframe", "pcm_s16le"};   // what "-f null" encodes to
  for (const auto& c : choices::audio_codec().choices)
    if (c.id != "none") wanted.insert(std::string(c.id));
  for (const auto& e : wanted) EXPECT_TRUE(encoders.count(e)) << "encoder " << e;

  // Every container a job can write ("keep" writes the source's own) is
  // written by this ffmpeg and read back by this ffprobe, as the job does.
  test::TempDir out("containers");
  for (const auto& ext : video_extensions()) {
    SCOPED_TRACE(ext);
    const fs::path file = out.path() / u8("样片 " + ext + "." + ext);
    int code = -1;
    std::string err;
    test::run_program(tool("ffmpeg.exe"),
                      {"-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                       "testsrc=duration=0.2:size=64x48:rate=10", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                       platform::path_text(file)},
                      &code, &err);
    EXPECT_EQ(err.find("Unable to find a suitable output format"), std::string::npos) << err;
    if (code != 0) {
      // Only what FFmpeg refuses everywhere: H.264 in WebM or MPEG-PS.
      EXPECT_TRUE(ext == "webm" || ext == "mpg" || ext == "mpeg") << err;
      continue;
    }
    const std::string probed = test::run_program(
        tool("ffprobe.exe"), {"-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0",
                              platform::path_text(file)},
        &code, &err);
    EXPECT_EQ(code, 0) << err;
    EXPECT_NE(probed.find("h264"), std::string::npos) << probed << err;
  }
}
