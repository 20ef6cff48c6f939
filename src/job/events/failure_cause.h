// Why ffprobe or ffmpeg gave up on a file, in the few words a person reads
// in the file list. The tool's own line stays beside it (in the run log and
// behind the reason), so nothing of what the tool said is lost.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fissora {

namespace cause {
inline constexpr const char* kEmpty = "空文件";
inline constexpr const char* kDamaged = "文件不完整或已损坏";
inline constexpr const char* kNotVideo = "不是视频文件";
inline constexpr const char* kNoVideo = "未找到视频流";
inline constexpr const char* kCodec = "不支持的视频编码";
inline constexpr const char* kEncoder = "编码器不可用";
inline constexpr const char* kDiskFull = "磁盘空间不足";
inline constexpr const char* kDenied = "没有读写权限";
inline constexpr const char* kVanished = "文件已不存在";
inline constexpr const char* kUnreadable = "无法读取";
}  // namespace cause

struct FailureCause {
  std::string reason;   // one of cause::k…, "" when the output names no known cause
  std::string line;     // the tool's line that tells it (the first non-empty line when none does)
};

// The cause from a tool's error output. `head` holds the file's first bytes
// when the tool could not open the file at all: the tool guesses the format
// from the file's name, so only they tell a broken video ("文件不完整或已损坏")
// from a file that never was one ("不是视频文件"); without them (an encode of
// a file that was probed fine) an unreadable container is a damaged one.
FailureCause failure_cause(std::string_view tool_err, std::optional<std::string_view> head = std::nullopt);

// A failure text "reason（tool 退出码 N: line）" split in two: the reason
// before the full-width bracket, and what stands inside it ("" when none).
std::string failure_reason_part(std::string_view failure);
std::string failure_detail_part(std::string_view failure);

}  // namespace fissora
