// What a job decides per file and copy before ffmpeg runs: output names and
// paths mirroring the source tree, the run-log texts (mode, enabled options,
// conversion mode, copy description) and the progress percentage.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "filter/encode_args.h"
#include "filter/variant.h"
#include "job/copy/copy_plan.h"
#include "job/events/events.h"
#include "job/input/probe.h"
#include "options/job_config.h"
#include "platform/paths.h"
#include "support/fission_options.h"
#include "support/system.h"
#include "support/temp_dir.h"

using namespace fissora;
using fissora::test::nothing_on;
using fissora::test::TempDir;
using fissora::test::write_file;
namespace fs = std::filesystem;

namespace {

// A fission job over /src into /dst making the given number of copies. Every other JobConfig
// member keeps its default.
JobConfig fission_job(uint64_t copies) {
  JobConfig c;
  c.srcDir = "/src";
  c.dstDir = "/dst";
  FissionKind k;
  k.fission = copies;
  c.kind = k;
  return c;
}

// A conversion job with only the direction set; its folders stay empty.
JobConfig convert_job(const std::string& direction) {
  JobConfig c;
  ConvertKind k;
  k.options.direction = direction;
  c.kind = k;
  return c;
}

}  // namespace

// ---------------------------------------------------------------- names and paths

TEST(CopyPlan, OutputFileNames) {
  struct Row {
    const char* input;
    const char* ext;
    uint64_t copy;
    const char* want;
  };
  // Copy 1 keeps the bare stem, and each later copy adds _n before the extension. In every row the
  // extension comes from ext, so clip.MOV becomes clip.mkv.
  const Row rows[] = {
      {"/src/clip.mp4", "mp4", 1, "clip.mp4"},
      {"/src/clip.mp4", "mp4", 2, "clip_2.mp4"},
      {"/src/clip.mp4", "mp4", 3, "clip_3.mp4"},
      {"/src/sub/clip.MOV", "mkv", 1, "clip.mkv"},
      {"/src/a.b.c.avi", "avi", 2, "a.b.c_2.avi"},        // only the last extension goes
      {"/src/clip", "mp4", 1, "clip.mp4"},                // no extension
      {"/src/clip", "mp4", 12, "clip_12.mp4"},
      {"/src/视频 一.ts", "ts", 2, "视频 一_2.ts"},
#ifndef _WIN32
      {"/src/bad\xff.mp4", "mp4", 1, "bad\xff.mp4"},      // a stem that is not text keeps its bytes
      {"/src/\xb2\xe2.mp4", "mp4", 2, "\xb2\xe2_2.mp4"},   // GBK, as copied from a Windows archive
#endif
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.input) + " #" + std::to_string(r.copy));
    // Both sides go through text_path, so names are compared as paths built the same way on each
    // platform.
    EXPECT_EQ(output_file_name(platform::text_path(r.input), r.ext, r.copy), platform::text_path(r.want));
  }
}

TEST(CopyPlan, InputWithoutExtensionKeepsContainerAsMp4) {
  struct Row {
    const char* input;
    const char* container;
    const char* want;
  };
  // With "keep" the input's own extension is used, and an input that has none gets mp4. Any other
  // container names the extension directly.
  const Row rows[] = {
      {"/src/clip", "keep", "mp4"},
      {"/src/clip.mov", "keep", "mov"},
      {"/src/clip.mov", "mp4", "mp4"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.input) + " " + r.container);
    EXPECT_EQ(output_extension(r.input, r.container), r.want);
  }
  // The same through the per-input plan of a fission job.
  JobConfig c = fission_job(3);
  // Only the probed size is filled in. The plan is checked here only for its extension and
  // relative name.
  ProbeInfo probe;
  probe.width = 320;
  probe.height = 180;
  const InputPlan in = plan_input(c, "/src/sub/clip", probe);
  EXPECT_EQ(in.ext, "mp4");
  // rel_name is the input's path below srcDir, written with the system's separator.
  EXPECT_EQ(in.rel_name, test::native_seps("sub/clip"));
  std::vector<std::string> names;
  // Each copy's file name, built from the plan's own input and extension.
  for (uint64_t i = 1; i <= 3; ++i) names.push_back(platform::path_text(output_file_name(in.input, in.ext, i)));
  EXPECT_EQ(names, (std::vector<std::string>{"clip.mp4", "clip_2.mp4", "clip_3.mp4"}));
}

TEST(CopyPlan, RelativeNames) {
  struct Row {
    const char* src;
    const char* input;
    const char* want;
  };
  // Trailing separators and . segments in the folder are ignored. "/srcx" shows the match is by
  // whole path component, not by text prefix. An input equal to the folder counts as outside it.
  const Row rows[] = {
      {"/src", "/src/clip.mp4", "clip.mp4"},
      {"/src", "/src/a/b/clip.mp4", "a/b/clip.mp4"},
      {"/src/", "/src/a/b/clip.mp4", "a/b/clip.mp4"},    // the folder written with a separator
      {"/src//", "/src/a/clip.mp4", "a/clip.mp4"},
      {"rel", "rel/a/clip.mp4", "a/clip.mp4"},
      {"./rel", "./rel/a/clip.mp4", "a/clip.mp4"},
      {"rel/.", "rel/./a/clip.mp4", "a/clip.mp4"},
      {"/src", "/other/clip.mp4", "/other/clip.mp4"},    // outside: the whole path
      {"/src", "/srcx/clip.mp4", "/srcx/clip.mp4"},
      {"/src/a", "/src/clip.mp4", "/src/clip.mp4"},
      {"/src", "/src", "/src"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.src) + " | " + r.input);
    // Names below the folder are shown with the system's separator; a path
    // outside it is shown as it was written.
    const std::string want = r.want[0] == '/' ? std::string(r.want) : test::native_seps(r.want);
    EXPECT_EQ(relative_name(r.src, r.input), want);
  }
}

TEST(CopyPlan, OutputPathsMirrorTheSourceTree) {
  struct Row {
    const char* dst;
    const char* rel;
    const char* file;
    const char* want;
  };
  // The output is dst, joined with rel's parent folders and then the copy's file name. An absolute
  // rel, from an input outside the source, adds no folders.
  const Row rows[] = {
      {"/dst", "clip.mp4", "clip_2.mp4", "/dst/clip_2.mp4"},
      {"/dst", "a/b/clip.mp4", "clip_3.mp4", "/dst/a/b/clip_3.mp4"},
      {"/dst/", "a/clip.mp4", "clip.mp4", "/dst/a/clip.mp4"},
      {"/dst", "/other/clip.mp4", "clip.mp4", "/dst/clip.mp4"},   // outside the source: no sub-folder
#ifndef _WIN32
      {"/dst", "\xb2\xe2/clip.mp4", "clip.mp4", "/dst/\xb2\xe2/clip.mp4"},   // a folder name that is not text
#endif
      {"/成品", "横屏/样片.mp4", "样片_2.mp4", "/成品/横屏/样片_2.mp4"},
#ifdef _WIN32
      // Rooted without being absolute, or on another drive: never joined.
      {"C:\\dst", "D:\\other\\clip.mp4", "clip.mp4", "C:\\dst\\clip.mp4"},
      {"C:\\dst", "D:a\\clip.mp4", "clip.mp4", "C:\\dst\\clip.mp4"},
      {"C:\\dst", "\\\\server\\share\\clip.mp4", "clip.mp4", "C:\\dst\\clip.mp4"},
#endif
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.dst) + " | " + r.rel);
    // Only the result is normalized, so a separator doubled by a "/dst/" destination is not
    // counted as a difference.
    EXPECT_EQ(output_path(platform::text_path(r.dst), platform::text_path(r.rel), platform::text_path(r.file))
                  .lexically_normal(),
              platform::text_path(r.want));
  }
}

TEST(CopyPlan, ScannedTreeMapsOntoTheDestination) {
  // The scan, the relative name and the output path together, with the
  // source folder written in the ways a user may pick it.
  TempDir t("plan");
  // One file at the top and one two levels down. The .mov one must come out as .mp4, because "mp4"
  // is passed as the extension below.
  write_file(t / "src" / "top.mp4", "x");
  write_file(t / "src" / "a" / "b" / "deep.mov", "x");
  std::vector<fs::path> want = {t / "dst" / "a" / "b" / "deep_2.mp4", t / "dst" / "top_2.mp4"};
#ifndef _WIN32
  // A folder and a file named in GBK: the outputs keep those bytes, so no
  // second folder under a repaired name appears. (Windows names are UTF-16.)
  write_file(t / "src" / "\xb2\xe2" / "\xca\xd3.mp4", "x");
  want.push_back(t / "dst" / "\xb2\xe2" / "\xca\xd3_2.mp4");
#endif
  // The source folder written plain and with a trailing "/". Both spellings must give the same
  // outputs.
  const std::vector<std::string> spellings = {platform::path_ref(t / "src"), platform::path_ref(t / "src") + "/"};
  for (const auto& src : spellings) {
    SCOPED_TRACE(src);
    const fs::path src_dir = platform::text_path(src);
    const auto files = scan_videos(src_dir);
    // ASSERT ends this spelling before the outputs are compared if the scan found a different
    // number of files.
    ASSERT_EQ(files.size(), want.size());
    std::vector<fs::path> outputs;
    for (const auto& f : files) {
      const fs::path rel = relative_path(src_dir, f);
      // For every scanned file, relative_name is the text form of relative_path.
      EXPECT_EQ(relative_name(src_dir, f), platform::path_text(rel));
      outputs.push_back(output_path(t / "dst", rel, output_file_name(f, "mp4", 2)).lexically_normal());
    }
    // Both lists are sorted, so the check does not depend on the order in which scan_videos
    // returns files.
    std::sort(outputs.begin(), outputs.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(outputs, want);
  }
}

TEST(CopyPlan, TargetAndItsKeyAreDecidedOnceAndTheArgumentsWriteIt) {
  JobConfig c = fission_job(2);
  const std::string root = test::kWindows ? "C:\\" : "/";
  c.srcDir = root + "src";
  // The destination is spelled with . and .. segments, which cancel out. The key is expected in
  // normal form, dst/sub/clip_2.mov.
  c.dstDir = root + "dst/./x/..";
  ProbeInfo probe;
  probe.width = 320;
  probe.height = 180;
  const InputPlan in = plan_input(c, platform::text_path(root + "src/sub/clip.mov"), probe);
  const CopyTarget t = plan_target(c, in, 2);
  EXPECT_EQ(t.output_name, "clip_2.mov");
  // The key equals both the lexically normal output path and path_key of that path.
  EXPECT_EQ(t.key, platform::text_path(root + "dst/sub/clip_2.mov").lexically_normal());
  EXPECT_EQ(t.key, path_key(platform::text_path(root + "dst/sub/clip_2.mov")));
  // The input's plan holds every copy's target; the copy's plan writes there.
  ASSERT_EQ(in.targets.size(), 2u);
  EXPECT_EQ(in.targets[1].output, t.output);
  EXPECT_EQ(in.targets[1].key, t.key);
  EXPECT_EQ(in.targets[0].output_name, "clip.mov");
  // A fixed seed keeps the plan repeatable. plan.ok() is asserted before any dereference.
  Rng rng(7);
  auto plan = plan_copy(c, "libx264", in, 2, rng, {});
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(plan->output, t.output);
  EXPECT_EQ(plan->key, t.key);
  // The file ffmpeg writes is the last argument; a run puts its work file
  // there. (Windows hands ffmpeg the full path in its normal form.)
  const fs::path written = platform::arg_path(plan->args.back());
  if (test::kWindows)
    EXPECT_EQ(written.lexically_normal(), t.output.lexically_normal());
  else
    EXPECT_EQ(written, t.output);
}

// ---------------------------------------------------------------- run-log texts

TEST(CopyPlan, ModeLabelAndCopiesPerFile) {
  struct Row {
    const char* name;
    JobConfig config;
    const char* label;
    uint64_t copies;
  };
  // The label shows the copy count as given, even 0, while copies_per_file turns 0 into 1. Each
  // conversion row makes one copy. A direction other than exactly "toLandscape" is labelled as a
  // turn to portrait.
  const Row rows[] = {
      {"count 0", fission_job(0), "视频裂变 ×0", 1},
      {"count 1", fission_job(1), "视频裂变 ×1", 1},
      {"count 3", fission_job(3), "视频裂变 ×3", 3},
      {"to landscape", convert_job("toLandscape"), "竖屏转横屏", 1},
      {"to portrait", convert_job("toPortrait"), "横屏转竖屏", 1},
      {"direction compared exactly", convert_job("tolandscape"), "横屏转竖屏", 1},
      {"unknown direction", convert_job(""), "横屏转竖屏", 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(mode_label(r.config), r.label);
    EXPECT_EQ(copies_per_file(r.config), r.copies);
  }
}

TEST(CopyPlan, EnabledLine) {
  // With no listed option on, the line names re-encoding alone.
  EXPECT_EQ(enabled_line(nothing_on()), "已启用: 仅重编码");

  FissionOptions some = nothing_on();
  some.gop = true;
  some.watermark = true;
  some.scale = true;
  some.audioRemove = true;
  some.trim = true;
  some.audioReencode = true;   // not one of the listed options
  some.faststart = true;       // nor this
  // Labels follow a fixed order, not the order the flags were set: gop is set first yet comes
  // last.
  EXPECT_EQ(enabled_line(some), "已启用: 统一分辨率 + 首尾裁剪 + 图片水印 + 移除音轨 + 关键帧调整");

  FissionOptions all = nothing_on();
  // All 30 listed flags are turned on, and the expected text has one label per flag in that fixed
  // order.
  for (bool* b : {&all.scale, &all.crop, &all.zoom, &all.shift, &all.rotate, &all.hflip, &all.vflip, &all.border,
                  &all.eq, &all.hue, &all.temp, &all.gamma, &all.sharpen, &all.blur, &all.noise, &all.vignette,
                  &all.denoise, &all.deband, &all.grayscale, &all.sepia, &all.trim, &all.speed, &all.fps,
                  &all.watermark, &all.audioVolume, &all.audioPitch, &all.audioSamplerate, &all.audioRemove,
                  &all.stripMetadata, &all.gop})
    *b = true;
  EXPECT_EQ(enabled_line(all),
            "已启用: 统一分辨率 + 中心裁剪 + 缩放抖动 + 画面平移 + 随机旋转 + 水平镜像 + 垂直镜像 + 边框填充 + "
            "色彩微调 + 色相偏移 + 色温调整 + 伽马校正 + 锐化 + 轻微模糊 + 噪点颗粒 + 暗角 + 视频降噪 + 去色带 + "
            "黑白 + 怀旧色调 + 首尾裁剪 + 随机变速 + 帧率调整 + 图片水印 + 音量微调 + 音调微调 + 采样率调整 + "
            "移除音轨 + 清除元数据 + 关键帧调整");
}

TEST(CopyPlan, ConversionLine) {
  struct Row {
    const char* mode;
    const char* ratio;
    const char* resolution;
    const char* want;
  };
  // An unrecognized mode, "Blur" included, is described as blur background, as the graph treats
  // it. The ratio text is printed as given, even "custom" or empty.
  const Row rows[] = {
      {"blur", "9:16", "1080p", "转换模式: 模糊背景 · 目标比例 9:16 · 长边 1080p"},
      {"color", "3:4", "720p", "转换模式: 纯色背景 · 目标比例 3:4 · 长边 720p"},
      // An unknown tier is shown as the one the graph uses instead.
      {"crop", "16:9", "1440p", "转换模式: 居中裁剪铺满 · 目标比例 16:9 · 长边 1080p"},
      {"crop", "16:9", "2k", "转换模式: 居中裁剪铺满 · 目标比例 16:9 · 长边 2k"},
      {"stretch", "9:16", "1080p", "转换模式: 拉伸铺满 · 目标比例 9:16 · 长边 1080p"},
      {"rotate", "9:16", "1080p", "转换模式: 旋转 90° · 目标比例 9:16 · 长边 1080p"},
      {"Blur", "9:16", "1080p", "转换模式: 模糊背景 · 目标比例 9:16 · 长边 1080p"},
      {"whatever", "custom", "4k", "转换模式: 模糊背景 · 目标比例 custom · 长边 1080p"},
      {"", "", "", "转换模式: 模糊背景 · 目标比例  · 长边 1080p"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.mode);
    ConvertOptions o;
    o.mode = r.mode;
    o.ratio = r.ratio;
    o.resolution = r.resolution;
    EXPECT_EQ(conversion_line(o), r.want);
  }
}

TEST(CopyPlan, CopyDescription) {
  struct Row {
    const char* name;
    FissionOptions o;
    CopyVariant v;
    uint64_t copy, copies;
    const char* want;
  };
  // opts starts from nothing_on and turns on whatever the lambda sets. variant fills only the four
  // CopyVariant members these rows vary.
  auto opts = [](auto set) {
    FissionOptions o = nothing_on();
    set(o);
    return o;
  };
  auto variant = [](double speed, double rotation, const char* pos, const char* bitrate) {
    CopyVariant v;
    v.speed = speed;
    v.rotation = rotation;
    v.wm_position = pos;
    v.audio_bitrate = bitrate;
    return v;
  };
  // Parts come in the order speed, tilt, watermark, audio, count, each only when its option is on.
  // The "nothing" row has values but yields no text. Speed has two decimals and tilt one. The
  // count appears only when copies exceeds 1.
  const Row rows[] = {
      {"example", opts([](FissionOptions& o) { o.speed = o.watermark = o.audioReencode = true; }),
       variant(0.97, 0, "br", "112k"), 2, 3, "变速0.97 水印右下 音频112k 第2/3份"},
      {"every item", opts([](FissionOptions& o) { o.speed = o.rotate = o.watermark = o.audioReencode = true; }),
       variant(1.03, -1.5, "tl", "128k"), 1, 2, "变速1.03 倾斜-1.5° 水印左上 音频128k 第1/2份"},
      {"nothing", nothing_on(), variant(1.0, 0, "tl", "128k"), 1, 1, ""},
      {"single copy has no count", opts([](FissionOptions& o) { o.speed = true; }), variant(1.0, 0, "", ""), 1, 1,
       "变速1.00"},
      {"removal wins over re-encoding", opts([](FissionOptions& o) { o.audioRemove = o.audioReencode = true; }),
       variant(1.0, 0, "", "96k"), 3, 3, "去音轨 第3/3份"},
      {"rotation one decimal", opts([](FissionOptions& o) { o.rotate = true; }), variant(1.0, 2.0, "", ""), 1, 1,
       "倾斜2.0°"},
      {"tr", opts([](FissionOptions& o) { o.watermark = true; }), variant(1, 0, "tr", ""), 1, 1, "水印右上"},
      {"bl", opts([](FissionOptions& o) { o.watermark = true; }), variant(1, 0, "bl", ""), 1, 1, "水印左下"},
      {"center", opts([](FissionOptions& o) { o.watermark = true; }), variant(1, 0, "center", ""), 1, 1, "水印居中"},
      // The graph places an unknown position at the top left; the description says so.
      {"unknown position", opts([](FissionOptions& o) { o.watermark = true; }), variant(1, 0, "BR", ""), 1, 1,
       "水印左上"},
      {"core default position", opts([](FissionOptions& o) { o.watermark = true; }), variant(1, 0, "random", ""), 1,
       1, "水印左上"},
      {"count only", nothing_on(), variant(1, 0, "", ""), 2, 2, "第2/2份"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(copy_description(r.o, r.v, r.copy, r.copies), r.want);
  }
}

TEST(CopyPlan, ProgressPercent) {
  struct Row {
    const char* name;
    uint64_t done, current, total;
    double want;
  };
  // The expected values follow (done + current/10000) / total × 100, capped at 100, with a total
  // of 0 taken as 1. The first row gives (2 + 5000/10000) / 4 × 100 = 62.5.
  const Row rows[] = {
      {"half of the first copy of the second file, 2x2", 2, 5000, 4, 62.5},
      {"nothing yet", 0, 0, 4, 0.0},
      {"all done", 4, 0, 4, 100.0},
      {"done plus a running copy is capped", 4, 10000, 4, 100.0},
      {"more done than total is capped", 7, 0, 4, 100.0},
      {"zero total counts as one", 0, 2500, 0, 25.0},
      {"one of three", 1, 0, 3, 100.0 / 3.0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_DOUBLE_EQ(progress_percent(r.done, r.current, r.total), r.want);
  }
}

// Each separator is 52 box-drawing characters: U+2500 for the thin line and U+2550 for the double
// one.
TEST(CopyPlan, Separators) {
  std::string thin, dbl;
  for (int i = 0; i < 52; ++i) {
    thin += "\u2500";
    dbl += "\u2550";
  }
  EXPECT_EQ(thin_separator(), thin);
  EXPECT_EQ(double_separator(), dbl);
}

// ---------------------------------------------------------------- notes per input

// A conversion that finds its clip already lying as wanted says what it does
// with it: rotate mode leaves the turn out, every other mode re-encodes it.
TEST(CopyPlan, ConversionOfAClipAlreadyInTheTargetOrientationIsNoted) {
  // A square 1080x1080 clip counts as already portrait. A clip lying the other way gets no note in
  // either list.
  struct Row {
    const char* direction;
    const char* mode;
    int w, h;
    const char* file_note;   // "" for none
    const char* log_line;
  } rows[] = {
      {"toPortrait", "blur", 720, 1280, "已是竖屏，仍重新编码", "已是竖屏，仍按目标尺寸 1080x1920 重新编码"},
      {"toPortrait", "crop", 1080, 1080, "已是竖屏，仍重新编码", "已是竖屏，仍按目标尺寸 1080x1920 重新编码"},
      {"toPortrait", "rotate", 720, 1280, "已是竖屏，未旋转", "已是竖屏，不做 90° 旋转，按居中裁剪铺满"},
      {"toPortrait", "blur", 1280, 720, "", ""},
      {"toLandscape", "color", 1280, 720, "已是横屏，仍重新编码", "已是横屏，仍按目标尺寸 1920x1080 重新编码"},
      {"toLandscape", "stretch", 720, 1280, "", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.direction) + " " + r.mode + " " + std::to_string(r.w) + "x" + std::to_string(r.h));
    JobConfig c;
    c.srcDir = "/src";
    c.dstDir = "/dst";
    ConvertKind k;
    k.options.direction = r.direction;
    k.options.mode = r.mode;
    k.options.resolution = "1080p";
    // The ratio matches the direction, so at 1080p the log line's target size is 1080x1920 or
    // 1920x1080.
    k.options.ratio = std::string(r.direction) == "toLandscape" ? "16:9" : "9:16";
    c.kind = k;
    ProbeInfo p;
    p.width = r.w;
    p.height = r.h;
    p.codec_name = "h264";
    // The probed size reaches input_notes only through the input plan. notes.file holds the short
    // per-file note and notes.log the longer run-log line.
    const auto notes = input_notes(c, plan_input(c, "/src/a.mp4", p));
    EXPECT_EQ(notes.file, std::string(r.file_note).empty() ? std::vector<std::string>{}
                                                           : std::vector<std::string>{r.file_note});
    EXPECT_EQ(notes.log, std::string(r.log_line).empty() ? std::vector<std::string>{}
                                                         : std::vector<std::string>{r.log_line});
  }
}
