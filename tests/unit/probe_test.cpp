// The inputs of a job: the folder scan (names, order, links, unreadable
// folders) and the ffprobe report, both as text and through the real ffprobe.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "job/input/probe.h"
#include "platform/paths.h"
#include "support/clips.h"
#include "support/system.h"
#include "support/temp_dir.h"

using namespace fissora;
using fissora::test::TempDir;
using fissora::test::write_file;
namespace fs = std::filesystem;

namespace {

// A named pipe in the file system (POSIX only): opening it for reading
// blocks until a writer comes, like a stalled mount.
bool make_fifo(const fs::path& p) {
#ifdef _WIN32
  (void)p;
  // Without named pipes the helper reports failure, so a caller's ASSERT_TRUE stops its test
  // instead of probing a file that was never made.
  return false;
#else
  // Mode 0600 gives the owner read and write; mkfifo returns 0 only when the pipe was created, so
  // an existing name also counts as failure.
  return ::mkfifo(p.c_str(), 0600) == 0;
#endif
}

// Turns scan results into '/'-separated texts below root so the expected lists compare the same on
// every platform, keeping the scan's order; for example root /tmp/x and /tmp/x/a/10.mp4 give
// "a/10.mp4".
std::vector<std::string> relative(const fs::path& root, const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.lexically_relative(root).generic_string());
  return out;
}

}  // namespace

// ---------------------------------------------------------------- report text

TEST(ProbeReport, Cases) {
  // One ffprobe report text with the facts parse_probe_report must draw from it; the name is shown
  // by SCOPED_TRACE when a row fails.
  struct Row {
    const char* name;
    const char* json;
    // Expected facts when ok.
    const char* codec;
    // Whole microseconds: a duration text of "12.5" seconds is expected as 12'500'000.
    int64_t duration_us;
    int32_t width, height, sample_rate;
    bool has_audio;
  };
  // Worked cases: "1.0000009" s is 1'000'000.9 µs and is cut to 1'000'000; "1e300" s would
  // overflow int64_t and is held at its maximum; a duration given as a JSON number rather than
  // text counts as none and yields 0.
  const Row rows[] = {
      {"format duration N/A, stream 12.5",
       R"({"streams":[{"codec_type":"video","codec_name":"h264","width":320,"height":180,"duration":"12.5"}],
           "format":{"duration":"N/A"}})",
       "h264", 12'500'000, 320, 180, 0, false},
      {"no duration anywhere",
       R"({"streams":[{"codec_type":"video","codec_name":"h264","width":320,"height":180}],"format":{}})",
       "h264", 0, 320, 180, 0, false},
      {"container duration wins over the stream's",
       R"({"streams":[{"codec_type":"video","codec_name":"vp9","width":2,"height":4,"duration":"12.5"}],
           "format":{"duration":"3.000000"}})",
       "vp9", 3'000'000, 2, 4, 0, false},
      {"zero container duration falls back to the stream's",
       R"({"streams":[{"codec_type":"video","codec_name":"h264","width":8,"height":8,"duration":"2.25"}],
           "format":{"duration":"0.000000"}})",
       "h264", 2'250'000, 8, 8, 0, false},
      {"duration as a number (not text) is none",
       R"({"streams":[{"codec_type":"video","codec_name":"h264","width":8,"height":8,"duration":2.5}],
           "format":{"duration":4}})",
       "h264", 0, 8, 8, 0, false},
      {"microseconds cut toward zero",
       R"({"streams":[{"codec_type":"video","codec_name":"h264","width":8,"height":8}],
           "format":{"duration":"1.0000009"}})",
       "h264", 1'000'000, 8, 8, 0, false},
      {"huge duration held within 64 bits",
       R"({"streams":[{"codec_type":"video","codec_name":"h264","width":8,"height":8}],
           "format":{"duration":"1e300"}})",
       "h264", std::numeric_limits<int64_t>::max(), 8, 8, 0, false},
      {"two audio streams: the first readable rate",
       R"({"streams":[{"codec_type":"audio","sample_rate":"N/A"},
                      {"codec_type":"audio","sample_rate":"22050"},
                      {"codec_type":"audio","sample_rate":"48000"},
                      {"codec_type":"video","codec_name":"h264","width":640,"height":360}]})",
       "h264", 0, 640, 360, 22050, true},
      {"two audio streams: the first one when both are readable",
       R"({"streams":[{"codec_type":"video","codec_name":"h264","width":640,"height":360},
                      {"codec_type":"audio","sample_rate":"44100"},
                      {"codec_type":"audio","sample_rate":"48000"}]})",
       "h264", 0, 640, 360, 44100, true},
      {"audio stream without a rate still counts as audio",
       R"({"streams":[{"codec_type":"video","codec_name":"h264","width":640,"height":360},
                      {"codec_type":"audio","sample_rate":44100}]})",
       "h264", 0, 640, 360, 0, true},
      {"a video stream without width does not stop a later one",
       R"({"streams":[{"codec_type":"video","codec_name":"mjpeg","duration":"9.0"},
                      {"codec_type":"video","codec_name":"hevc","width":1920,"height":1080,"duration":"4.0"}]})",
       "hevc", 4'000'000, 1920, 1080, 0, false},
      {"the first video stream with a width decides",
       R"({"streams":[{"codec_type":"video","codec_name":"h264","width":1280,"height":720},
                      {"codec_type":"video","codec_name":"png","width":64,"height":64}]})",
       "h264", 0, 1280, 720, 0, false},
      {"codec missing",
       R"({"streams":[{"codec_type":"video","width":320,"height":240}]})", "unknown", 0, 320, 240, 0, false},
      {"codec not text",
       R"({"streams":[{"codec_type":"video","codec_name":7,"width":320,"height":240}]})", "unknown", 0, 320,
       240, 0, false},
      {"height missing is 0",
       R"({"streams":[{"codec_type":"video","codec_name":"h264","width":320}]})", "h264", 0, 320, 0, 0, false},
      {"streams without codec_type and other types skipped",
       R"({"streams":[{"codec_name":"x","width":99,"height":99},{"codec_type":"data","width":98},
                      {"codec_type":"subtitle"},
                      {"codec_type":"video","codec_name":"h264","width":320,"height":180}]})",
       "h264", 0, 320, 180, 0, false},
  };
  // Every row is parsed on its own; an ASSERT failure returns from the whole test, so rows after
  // the first unparsed one go unchecked.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto res = parse_probe_report(r.json);
    ASSERT_TRUE(res.ok()) << res.error();
    // A codec name that is missing or not a JSON string is reported as "unknown" rather than
    // failing the parse.
    EXPECT_EQ(res->codec_name, r.codec);
    EXPECT_EQ(res->duration_us, r.duration_us);
    EXPECT_EQ(res->width, r.width);
    EXPECT_EQ(res->height, r.height);
    EXPECT_EQ(res->sample_rate, r.sample_rate);
    EXPECT_EQ(res->has_audio, r.has_audio);
  }
}

TEST(ProbeReport, NoVideoStream) {
  // Each case lacks a usable video stream: audio only, no width, width as text, fractional width,
  // streams as an object instead of an array, an empty array, no streams key, a top-level array
  // and a bare number; width must be a JSON integer to count.
  const char* cases[] = {
      R"({"streams":[{"codec_type":"audio","codec_name":"aac","sample_rate":"44100"}],"format":{"duration":"1.0"}})",
      R"({"streams":[{"codec_type":"video","codec_name":"h264"}]})",
      R"({"streams":[{"codec_type":"video","codec_name":"h264","width":"320","height":"180"}]})",
      R"({"streams":[{"codec_type":"video","codec_name":"h264","width":320.5,"height":180}]})",
      R"({"streams":{"codec_type":"video","width":320}})",
      R"({"streams":[]})",
      R"({})",
      R"([])",
      R"(42)",
  };
  for (const char* json : cases) {
    SCOPED_TRACE(json);
    auto res = parse_probe_report(json);
    ASSERT_FALSE(res.ok());
    // The exact text is compared, so changing the parser's message means changing every test that
    // expects it.
    EXPECT_EQ(res.error(), "未找到视频流");
  }
}

TEST(ProbeReport, InvalidJsonGivesTheReadersText) {
  // Malformed JSON, including empty text and text after a complete object.
  const char* cases[] = {"", "{", "{\"streams\":[}", "not json", "{} trailing"};
  for (const char* json : cases) {
    SCOPED_TRACE(json);
    auto res = parse_probe_report(json);
    ASSERT_FALSE(res.ok());
    EXPECT_FALSE(res.error().empty());
    // The reader's own message must come through and differ from the no-video text, so a broken
    // report stays distinguishable from a file without video.
    EXPECT_NE(res.error(), "未找到视频流");
  }
}

TEST(ProbeReport, Orientation) {
  // landscape() holds only when width is strictly greater than height, so a square 1080 by 1080
  // frame is not landscape.
  ProbeInfo square;
  square.width = square.height = 1080;
  EXPECT_FALSE(square.landscape());
  ProbeInfo wide;
  wide.width = 1920;
  wide.height = 1080;
  EXPECT_TRUE(wide.landscape());
  ProbeInfo tall;
  tall.width = 1080;
  tall.height = 1920;
  EXPECT_FALSE(tall.landscape());
}

// ---------------------------------------------------------------- names

TEST(VideoFileName, Extensions) {
  struct Row {
    const char* name;
    bool video;
  };
  // The extension test folds ASCII case only: a name that is just ".mp4" has no extension but
  // "..mp4" does, a trailing space or a suffix after the extension spoils it, and audio or image
  // extensions are refused.
  const Row rows[] = {
      {"clip.mp4", true},       {"clip.MP4", true},      {"clip.Mp4", true},     {"a.avi", true},
      {"a.mov", true},          {"a.mkv", true},         {"a.flv", true},        {"a.wmv", true},
      {"a.webm", true},         {"a.m4v", true},         {"a.mpg", true},        {"a.MPEG", true},
      {"a.ts", true},           {"a.3GP", true},         {"clip.mp4.bak", false}, {"clip", false},
      {".mp4", false},          {"clip.", false},        {"clip.mp 4", false},   {"clip.m4a", false},
      {"clip.gif", false},      {"a.b.mkv", true},       {"..mp4", true},        {"clip.mp4 ", false},
      {"clip.\xef\xbd\x8d\x70\x34", false},  // full-width m: not folded
      {"clip.\xff", false},                  // not valid text
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(is_video_file_name(r.name), r.video);
    // The answer is the same with a folder in front, so only the last component decides.
    EXPECT_EQ(is_video_file_name(fs::path("some/dir") / r.name), r.video);
  }
}

TEST(PathOrder, ComponentByComponentInByteOrder) {
  struct Row {
    const char* a;
    const char* b;
    bool less;
  };
  // Bytes compared unsigned and per component: "10" comes before "2" since '1' (0x31) is below '2'
  // (0x32); "a" before "a-b" as a prefix, though in the whole text '-' (0x2D) is below '/' (0x2F);
  // 'B' (0x42) before 'a' (0x61); 'z' (0x7A) before 0xC3.
  const Row rows[] = {
      {"r/a/10.mp4", "r/a/2.mp4", true},
      {"r/a/2.mp4", "r/b.mp4", true},
      {"r/a/x.mp4", "r/a-b/x.mp4", true},   // as whole texts "a-b" would come first
      {"r/a-b/x.mp4", "r/a.mp4", true},
      {"r/a/x.mp4", "r/a.mp4", true},
      {"r/B.mp4", "r/a.mp4", true},          // case-sensitive, upper case first
      {"r/z.mp4", "r/\xc3\xa9.mp4", true},   // bytes compared unsigned
      {"r/a", "r/a/b", true},                // a prefix comes first
      {"r/a/b", "r/a", false},
      {"r/a.mp4", "r/a.mp4", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.a) + " < " + r.b);
    EXPECT_EQ(path_less(r.a, r.b), r.less);
  }
}

// ---------------------------------------------------------------- scan

TEST(ScanVideos, NamesAndOrder) {
  TempDir t("scan");
  // Names that differ only in case are one file where names ignore case.
  std::vector<const char*> names = {"a/2.mp4", "a/10.mp4", "b.mp4", "a-b/x.mp4", "a.mp4", "B.MKV", "clip.MP4",
                                    "clip.mp4.bak", "clip", ".mp4", "notes.txt", "deep/er/still/v.ts", "dir.mp4/inner.mov"};
  // Expected order by path_less: the folder a comes before a-b, and "a-b" before "a.mp4" because
  // '-' (0x2D) is below '.' (0x2E); non-video names drop out, and the folder dir.mp4 is walked
  // though its own name looks like a video.
  std::vector<std::string> want = {"B.MKV", "a/10.mp4", "a/2.mp4", "a-b/x.mp4", "a.mp4", "b.mp4", "clip.MP4",
                                   "deep/er/still/v.ts", "dir.mp4/inner.mov"};
  if (!test::kWindows) {
    names.push_back("clip.Mp4");
    // Index 7 places clip.Mp4 right after clip.MP4, since 'P' (0x50) is below 'p' (0x70), and
    // before the deep path.
    want.insert(want.begin() + 7, "clip.Mp4");
  }
  for (const char* rel : names) write_file(t / rel, "x");
  // Results are full paths in path_less order, not texts relative to the folder.
  const auto found = scan_videos(t.path());
  EXPECT_EQ(relative(t.path(), found), want);
  // The folder as given, joined with the entry's path below it.
  ASSERT_FALSE(found.empty());
  // Index 1 is a/10.mp4 in the order above.
  EXPECT_EQ(found[1], t.path() / "a" / "10.mp4");
}

TEST(ScanVideos, MissingOrNotAFolderGivesNothing) {
  TempDir t("scan");
  write_file(t / "file.mp4", "x");
  // A missing path, a regular file and an empty path each yield an empty list rather than an
  // error.
  EXPECT_TRUE(scan_videos(t / "missing").empty());
  EXPECT_TRUE(scan_videos(t / "file.mp4").empty());
  EXPECT_TRUE(scan_videos("").empty());
  fs::create_directories(t / "empty");
  EXPECT_TRUE(scan_videos(t / "empty").empty());
}

TEST(ScanVideos, SymbolicLinksAreNotFollowed) {
  // Skipped where symbolic links cannot be created.
  FISSORA_SKIP_UNDER_WINE("no symbolic links");
  TempDir t("scan");
  write_file(t / "outside" / "far.mp4", "x");
  write_file(t / "src" / "real.mp4", "x");
  fs::create_symlink(t / "src" / "real.mp4", t / "src" / "link.mp4");
  fs::create_directory_symlink(t / "outside", t / "src" / "linkdir");
  // The loop link points at its own parent folder.
  fs::create_directory_symlink(t / "src", t / "src" / "loop");  // would never end if followed
  const auto found = scan_videos(t / "src");
  // The file link link.mp4 is left out as well as the folder links, although it points at a real
  // video inside the folder.
  EXPECT_EQ(relative(t / "src", found), std::vector<std::string>{"real.mp4"});
}

TEST(ScanVideos, SourceFolderGivenThroughALinkIsScanned) {
  // Only links below the folder are skipped; the folder itself may be one.
  FISSORA_SKIP_UNDER_WINE("no symbolic links");
  TempDir t("scan");
  write_file(t / "real" / "sub" / "v.mp4", "x");
  fs::create_directory_symlink(t / "real", t / "alias");
  const auto found = scan_videos(t / "alias");
  ASSERT_EQ(found.size(), 1u);
  // Results keep the alias prefix the caller gave; the link is not resolved to the real folder.
  EXPECT_EQ(found[0], t / "alias" / "sub" / "v.mp4");
}

TEST(ScanVideos, UnreadableFolderIsSkippedAndTheWalkGoesOn) {
  FISSORA_SKIP_ON_WINDOWS("no POSIX folder modes");
  // Permission bits do not stop root, which would list the locked folder and find hidden.mp4.
  if (test::running_as_root()) GTEST_SKIP() << "root reads every folder";
  TempDir t("scan");
  write_file(t / "a.mp4", "x");
  write_file(t / "locked" / "hidden.mp4", "x");
  write_file(t / "z" / "after.mp4", "x");
  // With no permissions the folder can be neither listed nor entered.
  fs::permissions(t / "locked", fs::perms::none);
  const auto found = scan_videos(t.path());
  // Restored straight after the scan and before any check, so the tree is listable again whatever
  // the checks find.
  fs::permissions(t / "locked", fs::perms::owner_all);
  // z/after.mp4 sorts after locked, so finding it shows the walk went on past the unreadable
  // folder.
  EXPECT_EQ(relative(t.path(), found), (std::vector<std::string>{"a.mp4", "z/after.mp4"}));
}

TEST(ScanSources, OnlyRegularFilesAndEverySkipIsReported) {
  // A pipe or a device named like a video blocks whoever opens it; a link is
  // never followed. Each is left out, and the job can say why.
  FISSORA_SKIP_ON_WINDOWS("no named pipes or device files in folders");
  TempDir t("scan");
  write_file(t / "src" / "real.mp4", "x");
  write_file(t / "src" / "notes.txt", "x");
  write_file(t / "outside" / "far.mp4", "x");
  ASSERT_TRUE(make_fifo(t / "src" / "pipe.mp4"));
  ASSERT_TRUE(make_fifo(t / "src" / "pipe.txt"));   // not named like a video: not worth a line
  // A link named like a video is reported as a link even when it points at a device, not as a
  // special file.
  fs::create_symlink("/dev/null", t / "src" / "device.mkv");
  fs::create_symlink(t / "src" / "real.mp4", t / "src" / "link.mp4");
  fs::create_symlink(t / "src" / "notes.txt", t / "src" / "link.txt");   // neither video nor folder
  fs::create_directory_symlink(t / "outside", t / "src" / "linkdir");
  // scan_sources gives the kept files plus one skip record per left-out entry, each with its path,
  // a reason and, for unreadable folders, an error text.
  const auto r = scan_sources(t / "src");
  EXPECT_EQ(relative(t / "src", r.files), std::vector<std::string>{"real.mp4"});
  struct Want {
    const char* name;
    ScanSkip::Reason reason;
  } const want[] = {
      {"device.mkv", ScanSkip::Reason::Link},
      {"link.mp4", ScanSkip::Reason::Link},
      {"linkdir", ScanSkip::Reason::Link},
      {"pipe.mp4", ScanSkip::Reason::Special},
  };
  std::vector<std::pair<std::string, ScanSkip::Reason>> got;
  // Sorted by name then reason, because only the set of skips is checked, not their order; '.'
  // (0x2E) is below 'd' (0x64), so link.mp4 precedes linkdir.
  for (const auto& s : r.skipped) got.emplace_back(s.path.lexically_relative(t / "src").string(), s.reason);
  std::sort(got.begin(), got.end());
  ASSERT_EQ(got.size(), std::size(want));
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(got[i].first, want[i].name);
    EXPECT_EQ(got[i].second, want[i].reason);
  }
  // scan_videos agrees with the file list of scan_sources for the same folder.
  EXPECT_EQ(scan_videos(t / "src"), r.files);
}

TEST(ScanSources, UnreadableFolderIsReportedWithTheSystemText) {
  FISSORA_SKIP_ON_WINDOWS("no POSIX folder modes");
  if (test::running_as_root()) GTEST_SKIP() << "root reads every folder";
  TempDir t("scan");
  write_file(t / "locked" / "hidden.mp4", "x");
  fs::permissions(t / "locked", fs::perms::none);
  const auto r = scan_sources(t.path());
  fs::permissions(t / "locked", fs::perms::owner_all);
  ASSERT_EQ(r.skipped.size(), 1u);
  EXPECT_EQ(r.skipped[0].path, t / "locked");
  EXPECT_EQ(r.skipped[0].reason, ScanSkip::Reason::Unreadable);
  // 13 is the POSIX EACCES code; the system's message must carry it in this form.
  EXPECT_NE(r.skipped[0].error.find("(os error 13)"), std::string::npos) << r.skipped[0].error;
}

// ---------------------------------------------------------------- ffprobe

class ProbeMedia : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp skips the test body, so every ProbeMedia test needs ffmpeg and ffprobe.
    if (!test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not on PATH";
  }
  // Each test gets a new temporary folder.
  TempDir dir_{"probe"};
};

TEST_F(ProbeMedia, GeneratedClips) {
  struct Row {
    const char* name;
    test::ClipSpec shape;
  };
  // Clips differ in shape, container, audio presence and sample rate; each is expected to come out
  // as h264 of about one second.
  const Row rows[] = {
      {"wide.mp4", {320, 180, 1.0, true, 44100, 15}},
      {"tall.mkv", {180, 320, 1.0, false, 44100, 15}},
      {"other_rate.mov", {160, 160, 1.0, true, 22050, 15}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path clip = dir_.path() / r.name;
    test::make_clip(clip, r.shape);
    auto res = probe_media(test::ffprobe_path(), clip);
    ASSERT_TRUE(res.ok()) << res.error();
    EXPECT_EQ(res->codec_name, "h264");
    EXPECT_EQ(res->width, r.shape.width);
    EXPECT_EQ(res->height, r.shape.height);
    EXPECT_EQ(res->has_audio, r.shape.audio);
    // Without audio the sample rate is 0, so tall.mkv expects 0 although its spec holds 44100.
    EXPECT_EQ(res->sample_rate, r.shape.audio ? r.shape.sample_rate : 0);
    // Encoded length is not exact, so 150'000 µs of slack either side of one second is allowed.
    EXPECT_NEAR(static_cast<double>(res->duration_us), 1'000'000.0, 150'000.0);
  }
}

TEST_F(ProbeMedia, AudioOnlyFileHasNoVideoStream) {
  // An MPEG-TS file with sound only: named like a video, found by the scan,
  // refused by the probe.
  const fs::path ts = dir_.path() / "sound.ts";
  int code = -1;
  std::string err;
  // ffmpeg writes half a second of a 440 Hz tone as AAC, choosing the container from the .ts name.
  test::run_program(test::ffmpeg_path(),
                    {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.5", "-c:a", "aac",
                     platform::path_text(ts)},
                    &code, &err);
  ASSERT_EQ(code, 0) << err;
  // The scan goes by name only, so the sound-only file is listed.
  EXPECT_EQ(scan_videos(dir_.path()), std::vector<fs::path>{ts});
  auto res = probe_media(test::ffprobe_path(), ts);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error(), "未找到视频流");
}

TEST_F(ProbeMedia, TextFileNamedTsIsScannedButFfprobeRefusesIt) {
  // ffprobe cannot open plain text as MPEG-TS and exits with 1: the cause in
  // words, then ffprobe's exit code and its last line without the path.
  const fs::path ts = dir_.path() / "x.ts";
  write_file(ts, "hello, this is not a video\n");
  EXPECT_EQ(scan_videos(dir_.path()), std::vector<fs::path>{ts});
  auto res = probe_media(test::ffprobe_path(), ts);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error(), "不是视频文件（ffprobe 退出码 1: Invalid data found when processing input）");
}

TEST_F(ProbeMedia, MissingInputHasVanished) {
  auto res = probe_media(test::ffprobe_path(), dir_.path() / "missing.mp4");
  ASSERT_FALSE(res.ok());
  // A missing input gets its own cause text, though ffprobe exits with 1 here just as for the text
  // file.
  EXPECT_EQ(res.error(), "文件已不存在（ffprobe 退出码 1: No such file or directory）");
}

TEST(ProbeMediaStart, MissingProgramGivesTheSystemText) {
  TempDir t("probe");
  write_file(t / "clip.mp4", "x");
  auto res = probe_media(t / "no-such-ffprobe", t / "clip.mp4");
  ASSERT_FALSE(res.ok());
  // 2 is the POSIX ENOENT code; the program never ran, so the error has no exit-code part.
  const std::string suffix = "(os error 2)";
  ASSERT_GE(res.error().size(), suffix.size()) << res.error();
  EXPECT_EQ(res.error().substr(res.error().size() - suffix.size()), suffix) << res.error();
  EXPECT_EQ(res.error().find("ffprobe 退出码"), std::string::npos);
}

TEST(ProbeMediaStart, ProgramExitCodeIsReportedSigned) {
  // A stand-in ffprobe that exits with a chosen code.
  FISSORA_SKIP_ON_WINDOWS("the stand-ins are /bin/sh scripts");
  TempDir t("probe");
  const fs::path fake = t / "ffprobe";
  write_file(fake, "#!/bin/sh\nexit 3\n");
  // owner_all makes the script executable by its owner.
  fs::permissions(fake, fs::perms::owner_all);
  auto res = probe_media(fake, t / "clip.mp4");
  ASSERT_FALSE(res.ok());
  // The script prints nothing, so the message carries only the exit code, with no colon and last
  // line.
  EXPECT_EQ(res.error(), "不是视频文件（ffprobe 退出码 3）");

  // A stand-in that prints a report: the arguments arrive in their order.
  const fs::path echo = t / "echo-probe";
  // The script writes each argument followed by '|' into a file beside itself, then prints a
  // minimal valid report.
  write_file(echo, "#!/bin/sh\nprintf '%s|' \"$@\" > \"$0.args\"\n"
                   "echo '{\"streams\":[{\"codec_type\":\"video\",\"codec_name\":\"h264\",\"width\":2,\"height\":2}]}'\n");
  fs::permissions(echo, fs::perms::owner_all);
  // A space in the name checks that the path arrives as one argument.
  auto ok = probe_media(echo, t / "in put.mp4");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->width, 2);
  // Arguments come in a fixed order with the input path last.
  EXPECT_EQ(test::read_file(t / "echo-probe.args"),
            "-v|error|-show_streams|-show_format|-of|json|" + platform::path_text(t / "in put.mp4") + "|");
}

TEST_F(ProbeMedia, AnInputThatNeverAnswersEndsByTimeLimitOrCancel) {
  // A pipe stands for any file whose reading never returns (a stalled
  // mount): ffprobe waits in open() for ever unless it is ended.
  const fs::path fifo = dir_.path() / "stalled.mp4";
  ASSERT_TRUE(make_fifo(fifo));
  struct Row {
    const char* what;
    std::chrono::milliseconds limit;
    int cancel_after_ms;   // < 0: never
    std::string error;
  } const rows[] = {
      {"time limit", std::chrono::milliseconds(1500), -1, "ffprobe 在 1.5 秒内未结束，已终止"},
      {"cancel", kProbeTimeLimit, 300, kProbeCancelled},
  };
  // First row: a 1500 ms limit gives the message with 1.5 seconds; second: the default limit, with
  // cancelling after 300 ms giving kProbeCancelled.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // A new flag for each row, so the second row does not start cancelled.
    std::atomic<bool> cancel{false};
    std::thread canceller;
    if (r.cancel_after_ms >= 0) {
      // The thread holds r and cancel by reference; it is joined below while both are still alive.
      canceller = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(r.cancel_after_ms));
        cancel = true;
      });
    }
    ProbeLimits limits;
    limits.time_limit = r.limit;
    // The probe reads the flag set by the other thread through this callback.
    limits.cancelled = [&] { return cancel.load(); };
    const auto start = std::chrono::steady_clock::now();
    auto res = probe_media(test::ffprobe_path(), fifo, limits);
    const auto took = std::chrono::steady_clock::now() - start;
    // Joined before any ASSERT, since returning with a joinable std::thread destroys it and calls
    // std::terminate.
    if (canceller.joinable()) canceller.join();
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error(), r.error);
    // A loose bound; it only catches a probe that was never ended.
    EXPECT_LT(took, std::chrono::seconds(20)) << "the probe was not ended";
  }
}

TEST_F(ProbeMedia, NamesThatAreNotTextOrLookLikeOptionsReachFfprobe) {
  // Relative names are handed over in a form ffprobe cannot read as an
  // option or a protocol; names that are not UTF-8 keep their bytes.
  test::make_clip(dir_.path() / "clip.mp4", {64, 36, 0.5, false, 44100, 10});
  const fs::path old_cwd = fs::current_path();
  // Names below are relative, so the working folder must be the test folder.
  fs::current_path(dir_.path());
  struct Row {
    const char* name;
  } const rows[] = {{"-report.mp4"}, {"pipe:1.mp4"}, {"rel:clip.mp4"}, {"\xB2\xE2.mp4"}, {"-i/clip.mp4"}};
  // Names that start with '-', contain a protocol-like prefix, hold bytes that are not UTF-8, or
  // sit in a folder named "-i".
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path rel(r.name);
    // "-i/clip.mp4" needs its folder "-i" first.
    if (rel.has_parent_path()) fs::create_directories(rel.parent_path());
    fs::copy_file("clip.mp4", rel, fs::copy_options::overwrite_existing);
    auto res = probe_media(test::ffprobe_path(), rel);
    // EXPECT rather than ASSERT, so the working folder is still restored below when a row fails.
    EXPECT_TRUE(res.ok()) << (res.ok() ? "" : res.error());
    if (res.ok()) EXPECT_EQ(res->width, 64);
  }
  // No report file of "-report" landed in the working folder.
  for (const auto& e : fs::directory_iterator(dir_.path()))
    EXPECT_EQ(e.path().filename().string().rfind("ffprobe-", 0), std::string::npos) << e.path();
  // Restores the process's working folder for the tests that run after this one.
  fs::current_path(old_cwd);
}
