// The reasons a file list shows for a failed probe or encode. Every error
// text below is what Debian's ffmpeg 5.1 / ffprobe wrote (-v error) for a
// real broken file or setting: a clip cut at 20 kB with its index at the
// end, text named .mp4, a file removed, a file and a folder the user may not
// read or write, sound only in a .ts, a Matroska track whose codec id was
// overwritten, h264_nvenc / h264_qsv / h264_vaapi on a machine without them,
// an encoder name this build lacks, and an output on /dev/full.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "job/events/failure_cause.h"

namespace fissora {
namespace {

const std::string kMp4Head = std::string("\0\0\0\x20", 4) + "ftypisom";

TEST(FailureCause, RealToolOutputsGiveTheirReasonAndTheLineThatTellsIt) {
  struct Row {
    const char* what;
    std::string err;
    std::optional<std::string> head;   // the file's first bytes, when the tool could not open it
    const char* reason;
    const char* line;
  } rows[] = {
      {"index missing (cut MP4)",
       "[mov,mp4,m4a,3gp,3g2,mj2 @ 0x555e30c1c1c0] moov atom not found\ncut.mp4: Invalid data found when processing "
       "input\n",
       kMp4Head, cause::kDamaged, "moov atom not found"},
      {"the same cut MP4 at the encode (no first bytes read)",
       "[mov,mp4,m4a,3gp,3g2,mj2 @ 0x559091ab58c0] moov atom not found\ncut.mp4: Invalid data found when processing "
       "input\n",
       std::nullopt, cause::kDamaged, "moov atom not found"},
      {"text named .mp4",
       "[mov,mp4,m4a,3gp,3g2,mj2 @ 0x55bf7ccfd1c0] moov atom not found\nnotes.mp4: Invalid data found when "
       "processing input\n",
       std::string("hello\n"), cause::kNotVideo, "moov atom not found"},
      {"Matroska start, rest unreadable", "x.mkv: Invalid data found when processing input\n",
       std::string("\x1A\x45\xDF\xA3 rest"), cause::kDamaged, "x.mkv: Invalid data found when processing input"},
      {"file removed since the scan", "gone.mp4: No such file or directory\n", std::string(), cause::kVanished,
       "gone.mp4: No such file or directory"},
      {"source the user may not read", "/tmp/cap/whole.mp4: Permission denied\n", std::string(), cause::kDenied,
       "/tmp/cap/whole.mp4: Permission denied"},
      {"output folder the user may not write", "/tmp/cap/ro/o.mp4: Permission denied\n", std::nullopt,
       cause::kDenied, "/tmp/cap/ro/o.mp4: Permission denied"},
      {"sound only",
       "Stream map '0:v:0' matches no streams.\nTo ignore this, add a trailing '?' to the map.\n", std::nullopt,
       cause::kNoVideo, "Stream map '0:v:0' matches no streams."},
      {"codec this build cannot decode", "Decoder (codec none) not found for input stream #0:0\n", std::nullopt,
       cause::kCodec, "Decoder (codec none) not found for input stream #0:0"},
      {"NVENC without its driver",
       "[h264_nvenc @ 0x559169e3c900] Cannot load libcuda.so.1\nError initializing output stream 0:0 -- Error while "
       "opening encoder for output stream #0:0 - maybe incorrect parameters such as bit_rate, rate, width or "
       "height\n",
       std::nullopt, cause::kEncoder, "Cannot load libcuda.so.1"},
      {"Quick Sync without its device",
       "[h264_qsv @ 0x56338e2688c0] Error initializing an internal MFX session: unsupported (-3)\nError "
       "initializing output stream 0:0 -- Error while opening encoder for output stream #0:0 - maybe incorrect "
       "parameters such as bit_rate, rate, width or height\n",
       std::nullopt, cause::kEncoder, "Error initializing an internal MFX session: unsupported (-3)"},
      {"an encoder this build lacks", "Unknown encoder 'h264_foo'\n", std::nullopt, cause::kEncoder,
       "Unknown encoder 'h264_foo'"},
      {"disk full",
       "Could not write header for output file #0 (incorrect codec parameters ?): No space left on device\nError "
       "initializing output stream 0:0 -- \n",
       std::nullopt, cause::kDiskFull,
       "Could not write header for output file #0 (incorrect codec parameters ?): No space left on device"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const auto c = r.head ? failure_cause(r.err, std::string_view(*r.head)) : failure_cause(r.err);
    EXPECT_EQ(c.reason, r.reason);
    EXPECT_EQ(c.line, r.line);
  }
}

TEST(FailureCause, AnUnknownFailureKeepsTheToolsFirstLineAndNoReason) {
  // VAAPI on a machine without it fails in its filter set-up: no cause a person can act on by name.
  const auto c = failure_cause(
      "Impossible to convert between the formats supported by the filter 'Parsed_null_0' and the filter "
      "'auto_scale_0'\nError reinitializing filters!\n");
  EXPECT_EQ(c.reason, "");
  EXPECT_EQ(c.line,
            "Impossible to convert between the formats supported by the filter 'Parsed_null_0' and the filter "
            "'auto_scale_0'");
  EXPECT_EQ(failure_cause("").reason, "");
  EXPECT_EQ(failure_cause("\n\n").line, "");
}

TEST(FailureCause, AFailureTextSplitsIntoReasonAndDetail) {
  const std::string t = "编码器不可用（ffmpeg 退出码 1: Cannot load libcuda.so.1）";
  EXPECT_EQ(failure_reason_part(t), "编码器不可用");
  EXPECT_EQ(failure_detail_part(t), "ffmpeg 退出码 1: Cannot load libcuda.so.1");
  EXPECT_EQ(failure_reason_part("ffmpeg 退出码 187"), "ffmpeg 退出码 187");
  EXPECT_EQ(failure_detail_part("ffmpeg 退出码 187"), "");
  EXPECT_EQ(failure_detail_part("未找到视频流（只有封面图片）"), "只有封面图片");
}

}  // namespace
}  // namespace fissora
