// What the page asks before a start: the job's inputs and the outputs it
// would replace (job_preview), and one frame of the first input with the
// settings applied (preview_frame), with the real ffmpeg.
#include <gtest/gtest.h>

#include <cstdlib>

#include "job/copy/output_guard.h"
#include "job/preview/frame_preview.h"
#include "job/preview/job_preview.h"
#include "options/job_config.h"
#include "support/clips.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace fissora;
using fissora::test::TempDir;

namespace {

// Builds a fission job config with the given copy count and container setting, and fixes the
// resolution mode at "source"; srcDir and dstDir take the paths' plain string() text.
JobConfig fission_config(const fs::path& src, const fs::path& dst, uint64_t copies, const std::string& container) {
  JobConfig c;
  c.srcDir = src.string();
  c.dstDir = dst.string();
  c.quality.container = container;
  c.quality.resolutionMode = "source";
  FissionKind k;
  k.fission = copies;
  c.kind = k;
  return c;
}

TEST(JobPreview, ListsInputsAndTheOutputsItWouldReplace) {
  TempDir tmp{"preview"};
  // Names only matter here; the files need not be real videos.
  test::write_file(tmp / "src/b.mp4", "x");
  test::write_file(tmp / "src/a.mov", "x");
  test::write_file(tmp / "src/子目录/c.mkv", "x");
  test::write_file(tmp / "src/notes.txt", "not a video");
  // Each older output matches a name that one case would write: a_2.mov for a second copy kept as
  // .mov, a.mp4 for an mp4 output, and 子目录/c.mkv for a first copy kept as .mkv.
  test::write_file(tmp / "dst/a_2.mov", "older");
  test::write_file(tmp / "dst/a.mp4", "older");
  test::write_file(tmp / "dst/子目录/c.mkv", "older");
  // Outputs are copies times 3 inputs, so 2 × 3 = 6 and 1 × 3 = 3. The expected names show the
  // first copy keeping the source name and the second gaining "_2". Under "keep", a.mov's second
  // copy collides with a_2.mov, while dst/a.mp4 only counts when the setting turns a.mov into
  // a.mp4.
  struct Case {
    const char* name;
    uint64_t copies;
    const char* container;
    uint64_t outputs;
    std::vector<std::string> existing;
  } cases[] = {
      {"two copies, names kept", 2, "keep", 6, {"a_2.mov", "子目录/c.mkv"}},
      {"one copy, all mp4", 1, "mp4", 3, {"a.mp4"}},
      {"one copy, all mkv", 1, "mkv", 3, {"子目录/c.mkv"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = preview_job(fission_config(tmp / "src", tmp / "dst", c.copies, c.container));
    // Files come back sorted by relative path, with the subfolder kept in the name, whatever the
    // copy count or container.
    EXPECT_EQ(p.files, (std::vector<std::string>{"a.mov", "b.mp4", "子目录/c.mkv"}));
    EXPECT_EQ(p.outputs, c.outputs);
    EXPECT_EQ(p.existing, c.existing);
    EXPECT_EQ(p.existing_total, c.existing.size());
  }
  // A source folder that does not exist gives an empty preview rather than an error. The JSON form
  // keeps this key order, with busy as an empty string.
  const auto none = preview_job(fission_config(tmp / "missing", tmp / "dst", 2, "keep"));
  EXPECT_EQ(job_preview_json(none).dump(),
            R"({"files":[],"outputs":0,"existing_total":0,"existing":[],"busy":""})");

  // An output folder another job holds: the preview says so (and takes nothing from that job).
  {
    bool busy = false;
    // While this lock is held, busy reads as kErrOutputBusy followed by the folder path.
    auto held = lock_output_folder(tmp / "dst", &busy);
    ASSERT_TRUE(held.ok());
    const auto p = preview_job(fission_config(tmp / "src", tmp / "dst", 1, "keep"));
    EXPECT_EQ(p.busy, std::string(kErrOutputBusy) + (tmp / "dst").string());
    EXPECT_TRUE(fs::exists(tmp / "dst" / kOutputLockName)) << "the holder's lock file stays";
  }
  // Once held is destroyed at the end of the block, the folder reads as free again.
  EXPECT_EQ(preview_job(fission_config(tmp / "src", tmp / "dst", 1, "keep")).busy, "");
  EXPECT_FALSE(fs::exists(tmp / "dst" / kOutputLockName)) << "the preview's own try leaves nothing behind";
  // An output folder that does not exist yet counts as free.
  EXPECT_EQ(preview_job(fission_config(tmp / "src", tmp / "not-yet", 1, "keep")).busy, "");
  EXPECT_FALSE(fs::exists(tmp / "not-yet")) << "a folder that is not there is not made";
}

class FramePreviewTest : public ::testing::Test {
 protected:
  // Skips when ffmpeg is missing. The watermark folder and TMPDIR are pointed inside tmp, so the
  // tests decide which images exist and can look for leftover work files.
  void SetUp() override {
    if (!test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    setenv("FISSORA_WATERMARK_DIR", (tmp / "图片").c_str(), 1);
    setenv("TMPDIR", (tmp / "tmp").c_str(), 1);
    fs::create_directories(tmp / "tmp");
  }
  void TearDown() override {
    // Unset again so later tests in the same process do not inherit paths into this test's temp
    // folder.
    unsetenv("FISSORA_WATERMARK_DIR");
    unsetenv("TMPDIR");
  }
  TempDir tmp{"frame"};
};

TEST_F(FramePreviewTest, OneFrameOfTheFirstInputWithOrWithoutTheWatermark) {
  test::ClipSpec clip;
  clip.width = 320;
  clip.height = 180;
  test::make_clip(tmp / "src/a.mp4", clip);
  JobConfig c = fission_config(tmp / "src", tmp / "dst", 2, "keep");
  // Watermark and hflip are on, with no image in the watermark folder yet. The first call
  // therefore takes the note path, and the second, after make_image, takes the overlay path.
  std::get<FissionKind>(c.kind).options.watermark = true;
  std::get<FissionKind>(c.kind).options.hflip = true;

  // No image in the folder: the preview never downloads, it says what it left out.
  auto bare = preview_frame(c);
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(bare->file, "a.mp4");
  // 320x180 is the source size, which the "source" resolution mode leaves unchanged.
  EXPECT_EQ(bare->width, 320);
  EXPECT_EQ(bare->height, 180);
  EXPECT_EQ(bare->jpeg.substr(0, 3), std::string("\xFF\xD8\xFF"));
  EXPECT_NE(bare->note.find("预览未叠加水印"), std::string::npos) << bare->note;

  test::make_image(tmp / "图片/logo.png", 40, 20);
  auto marked = preview_frame(c);
  ASSERT_TRUE(marked) << marked.error();
  EXPECT_EQ(marked->note, "");
  EXPECT_EQ(marked->jpeg.substr(0, 3), std::string("\xFF\xD8\xFF"));
  const std::string json = frame_preview_json(*marked).dump();
  // The JSON carries the frame as a base64 data URL under "image".
  EXPECT_NE(json.find(R"("image":"data:image/jpeg;base64,/9j/)"), std::string::npos);

  // Nothing is written to the output folder, and the work file is gone.
  EXPECT_FALSE(fs::exists(tmp / "dst"));
  // TMPDIR points at tmp/tmp since SetUp, so an empty folder shows the work file was removed.
  EXPECT_TRUE(fs::is_empty(tmp / "tmp"));
}

TEST_F(FramePreviewTest, ClearMessagesWhenThereIsNothingToShow) {
  fs::create_directories(tmp / "empty");
  // An empty source folder fails with the no-videos message instead of a frame.
  auto none = preview_frame(fission_config(tmp / "empty", tmp / "dst", 1, "keep"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "素材目录里没有视频");
  test::write_file(tmp / "broken/x.mp4", "not a video");
  auto broken = preview_frame(fission_config(tmp / "broken", tmp / "dst", 1, "keep"));
  ASSERT_FALSE(broken);
  // rfind(prefix, 0) == 0 is a starts-with test: the error opens with the probe-failure prefix and
  // then carries the probe's own detail.
  EXPECT_EQ(broken.error().rfind("探测失败: ", 0), 0u) << broken.error();
}

}  // namespace
