/*
 * Finds a job's video inputs and reads their facts through ffprobe. scan_sources walks the tree
 * with an explicit stack without following links, keeps regular files with a listed extension,
 * records what it skipped and sorts the files with path_less; scan_videos keeps only the files.
 * probe_media runs ffprobe with JSON output under a time limit and a cancel callback, and
 * parse_probe_report takes the first video stream's size and codec, whether any audio exists, the
 * first audio sample rate and the duration.
 */
#include "job/probe.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "filter/encode_args.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "text/json_depth.h"
#include "text/text.h"

namespace fissora {

namespace fs = std::filesystem;

namespace {
constexpr std::array<const char*, 12> kVideoExtensions = {"mp4", "avi", "mov", "mkv", "flv", "wmv",
                                                          "webm", "m4v", "mpg", "mpeg", "ts", "3gp"};

// ffprobe reports durations as strings; a missing, non-string, unparsable or NaN value gives 0,
// and "12.5" gives 12.5.
double duration_field(const nlohmann::json& obj) {
  const auto it = obj.find("duration");
  if (it == obj.end() || !it->is_string()) return 0;
  const auto v = text::parse_double(it->get<std::string>());
  return (v && !std::isnan(*v)) ? *v : 0;
}

// A non-integer value, or one outside int32, gives 0 rather than a truncated number.
int32_t int_field(const nlohmann::json& obj, const char* key) {
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_integer()) return 0;
  const auto v = it->get<int64_t>();
  if (v < INT32_MIN || v > INT32_MAX) return 0;
  return static_cast<int32_t>(v);
}
}  // namespace

const std::vector<std::string>& video_extensions() {
  static const std::vector<std::string> all(kVideoExtensions.begin(), kVideoExtensions.end());
  return all;
}

// rfind takes the last suffix, so "a.tar.mp4" gives "mp4"; a leading dot only, as in ".mp4",
// counts as no extension.
bool is_video_file_name(const fs::path& name) {
  const std::string file = platform::path_text(name.filename());
  const auto dot = file.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string ext = file.substr(dot + 1);
  if (!text::is_valid_utf8(ext)) return false;
  const std::string lower = text::ascii_lower(ext);
  return std::find(kVideoExtensions.begin(), kVideoExtensions.end(), lower) != kVideoExtensions.end();
}

// Component order differs from plain string order: "a/b" sorts before "a.b", because "a" is a
// prefix of "a.b", whereas byte order would put '.' before '/'.
bool path_less(const fs::path& a, const fs::path& b) {
  auto ia = a.begin(), ib = b.begin();
  for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
    const int c = ia->native().compare(ib->native());  // char_traits<char> compares as unsigned
    if (c != 0) return c < 0;
  }
  // All shared components are equal: a is less only when it is the shorter path, so equal paths
  // are never less.
  return ia == a.end() && ib != b.end();
}

ScanResult scan_sources(const fs::path& folder) {
  ScanResult r;
  std::error_code ec;
  // A missing or unreadable root gives an empty result with no skip recorded.
  if (!fs::is_directory(folder, ec)) return r;
  // An explicit stack instead of recursion: the worker's stack is small and
  // a tree may be deep.
  std::vector<fs::path> pending{folder};
  while (!pending.empty()) {
    const fs::path dir = std::move(pending.back());
    pending.pop_back();
    std::error_code lec;
    auto it = fs::directory_iterator(dir, lec);
    for (; !lec && it != fs::directory_iterator(); it.increment(lec)) {
      const auto& entry = *it;
      std::error_code sec;
      const auto st = entry.symlink_status(sec);
      if (sec) continue;   // vanished while listing
      if (fs::is_directory(st)) {
        pending.push_back(entry.path());
      } else if (fs::is_symlink(st)) {
        std::error_code tec;
        // is_directory here follows the link. Links that neither look like videos nor lead to
        // folders are dropped without a record.
        if (is_video_file_name(entry.path()) || fs::is_directory(entry.path(), tec))
          r.skipped.push_back({entry.path(), ScanSkip::Reason::Link, {}});
      } else if (is_video_file_name(entry.path())) {
        // A pipe, device or socket named like a video is recorded as Special, never kept; other
        // non-video names are ignored.
        if (fs::is_regular_file(st)) r.files.push_back(entry.path());
        else r.skipped.push_back({entry.path(), ScanSkip::Reason::Special, {}});
      }
    }
    if (lec) r.skipped.push_back({dir, ScanSkip::Reason::Unreadable, platform::os_error_text(lec.value())});
  }
  // Directory listing order is unspecified and the stack is taken LIFO, so the sort alone gives
  // the job its stable input order.
  std::sort(r.files.begin(), r.files.end(), path_less);
  return r;
}

std::vector<fs::path> scan_videos(const fs::path& folder) { return scan_sources(folder).files; }

Result<ProbeInfo> parse_probe_report(std::string_view json_text) {
  // Nesting depth is checked before parsing, so an overly deep report is refused without recursing
  // into it.
  if (auto at = text::json_too_deep_at(json_text)) return make_error(text::json_too_deep_message(*at));
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(json_text);
  } catch (const nlohmann::json::exception& e) {
    return make_error(e.what());
  }
  ProbeInfo info;
  double stream_duration = 0;
  if (j.is_object()) {
    const auto streams = j.find("streams");
    if (streams != j.end() && streams->is_array()) {
      for (const auto& s : *streams) {
        if (!s.is_object()) continue;
        const auto type = s.find("codec_type");
        if (type == s.end() || !type->is_string()) continue;
        const auto& t = type->get_ref<const std::string&>();
        if (t == "video") {
          // Only the first video stream with a nonzero width counts; a video stream whose width is
          // missing leaves width at 0, so a later video stream takes its place.
          if (info.width != 0) continue;
          info.width = int_field(s, "width");
          info.height = int_field(s, "height");
          const auto codec = s.find("codec_name");
          info.codec_name = (codec != s.end() && codec->is_string()) ? codec->get<std::string>() : "unknown";
          stream_duration = duration_field(s);
        } else if (t == "audio") {
          info.has_audio = true;
          // has_audio is set for every audio stream, but the rate comes from the first stream
          // whose rate parses to a nonzero value.
          if (info.sample_rate != 0) continue;
          const auto sr = s.find("sample_rate");
          if (sr != s.end() && sr->is_string()) info.sample_rate = text::parse_i32(sr->get<std::string>()).value_or(0);
        }
      }
    }
  }
  if (info.width == 0) return make_error("未找到视频流");
  double container = 0;
  if (j.is_object()) {
    const auto format = j.find("format");
    if (format != j.end() && format->is_object()) container = duration_field(*format);
  }
  // The container's duration wins; the video stream's is the fallback when the container's is
  // missing or 0. 12.5 s becomes 12,500,000 µs, saturated on overflow.
  const double seconds = container > 0 ? container : stream_duration;
  info.duration_us = text::trunc_sat_i64(seconds * 1'000'000.0);
  return info;
}

std::string probe_timeout_text(std::chrono::milliseconds limit) {
  // 60000 ms prints as "60"; a non-whole count goes through text::fixed with 1, as in 1500 ms.
  const std::string seconds = limit.count() % 1000 == 0 ? std::to_string(limit.count() / 1000)
                                                        : text::fixed(static_cast<double>(limit.count()) / 1000.0, 1);
  return "ffprobe 在 " + seconds + " 秒内未结束，已终止";
}

Result<ProbeInfo> probe_media(const fs::path& ffprobe, const fs::path& input, const ProbeLimits& limits) {
  platform::SpawnSpec launch{platform::path_arg(ffprobe),
                             {"-v", "error", "-show_streams", "-show_format", "-of", "json", tool_file_arg(input)}};
  // A null stdin keeps ffprobe from waiting on input.
  launch.in = platform::Stdio::Null;
  launch.no_window = true;
  platform::CaptureLimits until;
  until.time_limit = limits.time_limit;
  until.stop = limits.cancelled;
  auto run = platform::run_capture(launch, until);
  if (!run) return make_error(run.error());
  // The cancel is checked before the timeout and the exit code, so a run the cancel ended reports
  // kProbeCancelled and not the exit code from the kill.
  if (run->stopped) return make_error(kProbeCancelled);
  if (run->timed_out) return make_error(probe_timeout_text(limits.time_limit));
  if (run->exit_code != 0) return make_error("ffprobe 退出码 " + std::to_string(run->exit_code));
  return parse_probe_report(run->out);
}

}  // namespace fissora
