/*
 * Finds the video files of a folder tree and turns ffprobe's JSON report on one of them into a
 * ProbeInfo. scan_sources walks the tree and keeps regular files with a video extension, sorted by
 * path_less. It records links, special files and unreadable folders as skips. probe_media first
 * answers empty files itself, then runs ffprobe under a time limit and a cancel flag. It turns
 * cancellation, timeout or a nonzero exit into error text, the last classified by failure_cause
 * from the file's first bytes. Otherwise it hands the output to parse_probe_report, which picks
 * the video stream and derives rotation, displayed size and duration.
 */
#include "job/input/probe.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <numbers>
#include <nlohmann/json.hpp>

#include "filter/encode_args.h"
#include "job/events/failure_cause.h"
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

// ffprobe prints durations as strings. A missing, non-string, unparsable or NaN value gives 0,
// which the caller reads as no duration.
double duration_field(const nlohmann::json& obj) {
  const auto it = obj.find("duration");
  if (it == obj.end() || !it->is_string()) return 0;
  const auto v = text::parse_double(it->get<std::string>());
  return (v && !std::isnan(*v)) ? *v : 0;
}

// Anything not an integer, or outside the int32 range, gives 0. A width of 0 makes
// parse_probe_report ignore the stream.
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

// The extension follows the last dot and is compared in ASCII lower case, so "CLIP.MP4" matches. A
// leading dot alone (".mp4") is not an extension.
bool is_video_file_name(const fs::path& name) {
  const std::string file = platform::path_text(name.filename());
  const auto dot = file.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string ext = file.substr(dot + 1);
  if (!text::is_valid_utf8(ext)) return false;
  const std::string lower = text::ascii_lower(ext);
  return std::find(kVideoExtensions.begin(), kVideoExtensions.end(), lower) != kVideoExtensions.end();
}

// Compares component by component rather than as whole strings, so "a/b" sorts before "a-b" and a
// folder's files stay together. A path that is a prefix of another sorts first.
bool path_less(const fs::path& a, const fs::path& b) {
  auto ia = a.begin(), ib = b.begin();
  for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
    const int c = ia->native().compare(ib->native());  // char_traits<char> compares as unsigned
    if (c != 0) return c < 0;
  }
  return ia == a.end() && ib != b.end();
}

ScanResult scan_sources(const fs::path& folder) {
  ScanResult r;
  std::error_code ec;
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
      // symlink_status does not follow links, so the walk never enters a folder through a link.
      const auto st = entry.symlink_status(sec);
      if (sec) continue;   // vanished while listing
      if (fs::is_directory(st)) {
        pending.push_back(entry.path());
      } else if (fs::is_symlink(st)) {
        std::error_code tec;
        // A link is reported only when it carries a video name or leads to a folder; other links
        // are passed over silently.
        if (is_video_file_name(entry.path()) || fs::is_directory(entry.path(), tec))
          r.skipped.push_back({entry.path(), ScanSkip::Reason::Link, {}});
      } else if (is_video_file_name(entry.path())) {
        // A non-regular entry with a video name, such as a pipe named x.mp4, is recorded as
        // Special.
        if (fs::is_regular_file(st)) r.files.push_back(entry.path());
        else r.skipped.push_back({entry.path(), ScanSkip::Reason::Special, {}});
      }
    }
    // lec is set when opening or stepping through the folder fails. The folder is recorded with
    // the system's text, and files already listed from it are kept. A root that is not a folder
    // returns at the top with no skip.
    if (lec) r.skipped.push_back({dir, ScanSkip::Reason::Unreadable, platform::os_error_text(lec.value())});
  }
  std::sort(r.files.begin(), r.files.end(), path_less);
  return r;
}

std::vector<fs::path> scan_videos(const fs::path& folder) { return scan_sources(folder).files; }

std::string ProbeInfo::video_label() const {
  return video_index >= 0 ? "0:" + std::to_string(video_index) : std::string("0:v");
}

std::string ProbeInfo::video_map() const {
  return video_index >= 0 ? "0:" + std::to_string(video_index) : std::string("0:v:0");
}

// Rounds to whole degrees and folds the angle into 0 to 359. For example -90 becomes 270 and 450
// becomes 90; both swap the sides. Non-finite angles never swap.
bool rotation_swaps_sides(double degrees) {
  if (!std::isfinite(degrees)) return false;
  const double whole = std::fmod(std::round(degrees), 360.0);
  const double turn = whole < 0 ? whole + 360.0 : whole;
  return turn == 90.0 || turn == 270.0;
}

// Each integer is divided by 65536. Any word that is not an integer rejects the whole matrix, and
// exactly nine values are needed.
std::optional<int32_t> display_matrix_rotation(std::string_view matrix_text) {
  // Rows as ffprobe prints them: "00000000:  a  b  c", three rows.
  std::vector<double> m;
  for (const auto& line : text::split(matrix_text, '\n')) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    for (const auto& word : text::split(line.substr(colon + 1), ' ')) {
      if (word.empty()) continue;
      const auto v = text::parse_i64(word);
      if (!v) return std::nullopt;
      m.push_back(static_cast<double>(*v) / 65536.0);
    }
  }
  if (m.size() != 9) return std::nullopt;
  // FFmpeg's own reading (av_display_rotation_get, negated to clockwise and
  // rounded to whole degrees as its autorotation does).
  const double sx = std::hypot(m[0], m[3]), sy = std::hypot(m[1], m[4]);
  // Zero scale on either column leaves no angle. stream_rotation then falls back to the side
  // data's "rotation" number.
  if (sx == 0.0 || sy == 0.0) return std::nullopt;
  // Example: m[0]=0, m[1]=1, m[3]=-1, m[4]=0 gives sx = sy = 1 and ccw = -90, so cw = 90.
  const double ccw = -std::atan2(m[1] / sy, m[0] / sx) * 180.0 / std::numbers::pi;
  double cw = std::fmod(std::round(-ccw), 360.0);
  if (cw < 0) cw += 360.0;
  return static_cast<int32_t>(cw);
}

namespace {

bool flag_set(const nlohmann::json& s, const char* group, const char* key) {
  const auto g = s.find(group);
  if (g == s.end() || !g->is_object()) return false;
  const auto v = g->find(key);
  return v != g->end() && v->is_number_integer() && v->get<int64_t>() != 0;
}

std::string text_field(const nlohmann::json& s, const char* key) {
  const auto it = s.find(key);
  return it != s.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A picture stored as a video stream: a cover marked as such, or an image
// codec's track that holds one frame. Without a frame count (Matroska), a
// PNG/BMP/WebP/TIFF track is taken for a picture; MJPEG and GIF, which
// cameras and animations use for moving pictures, only when it has no frame rate.
bool is_still_picture(const nlohmann::json& s) {
  if (flag_set(s, "disposition", "attached_pic")) return true;
  static const std::array<const char*, 7> kImageCodecs = {"mjpeg", "png", "bmp", "gif", "webp", "tiff", "jpegls"};
  const std::string codec = text_field(s, "codec_name");
  if (std::find(kImageCodecs.begin(), kImageCodecs.end(), codec) == kImageCodecs.end()) return false;
  // nb_frames counts only when it parses as an integer. "N/A" or a missing value falls through to
  // the frame-rate test. A PNG track with "1" is a picture; with "120" it is not.
  if (const auto frames = text::parse_i64(text_field(s, "nb_frames"))) return *frames <= 1;
  const std::string rate = text_field(s, "avg_frame_rate");
  // No rate at all, or "0/0", makes any of the listed image codecs a picture.
  if (rate.empty() || rate == "0/0") return true;
  return codec != "mjpeg" && codec != "gif";
}

// Clockwise degrees the decoder turns the picture: the display matrix when
// there is one, else the old "rotate" tag.
int32_t stream_rotation(const nlohmann::json& s) {
  const auto sides = s.find("side_data_list");
  if (sides != s.end() && sides->is_array()) {
    for (const auto& d : *sides) {
      if (!d.is_object() || text_field(d, "side_data_type") != "Display Matrix") continue;
      if (auto r = display_matrix_rotation(text_field(d, "displaymatrix"))) return *r;
      const auto rot = d.find("rotation");
      if (rot != d.end() && rot->is_number()) {
        // The side data's "rotation" is counter-clockwise, hence the negation: -90 gives 90
        // clockwise.
        double cw = std::fmod(std::round(-rot->get<double>()), 360.0);
        return static_cast<int32_t>(cw < 0 ? cw + 360.0 : cw);
      }
    }
  }
  const auto tags = s.find("tags");
  if (tags != s.end() && tags->is_object()) {
    if (auto v = text::parse_double(text_field(*tags, "rotate")); v && std::isfinite(*v)) {
      // The "rotate" tag is already clockwise and is only folded into range, so -90 gives 270.
      double cw = std::fmod(std::round(*v), 360.0);
      return static_cast<int32_t>(cw < 0 ? cw + 360.0 : cw);
    }
  }
  return 0;
}

}  // namespace

Result<ProbeInfo> parse_probe_report(std::string_view json_text) {
  // The nesting depth is checked before parsing, so an overly deep report gets its own message
  // instead of reaching the parser.
  if (auto at = text::json_too_deep_at(json_text)) return make_error(text::json_too_deep_message(*at));
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(json_text);
  } catch (const nlohmann::json::exception& e) {
    return make_error(e.what());
  }
  ProbeInfo info;
  double stream_duration = 0;
  // FFmpeg's own choice among several video streams: the largest picture,
  // a stream marked default counted as 5 million pixels larger, the first of
  // equals. Cover pictures are never the video.
  const nlohmann::json* chosen = nullptr;
  int64_t chosen_score = -1;
  int32_t chosen_index = -1;
  // A top level that is not an object, or has no "streams" array, leaves chosen null and ends in
  // kProbeNoVideo.
  if (j.is_object()) {
    const auto streams = j.find("streams");
    if (streams != j.end() && streams->is_array()) {
      // position counts every array entry, non-objects included, so it matches the stream's place
      // when "index" is missing.
      int32_t position = -1;
      for (const auto& s : *streams) {
        ++position;
        if (!s.is_object()) continue;
        const auto type = s.find("codec_type");
        if (type == s.end() || !type->is_string()) continue;
        const auto& t = type->get_ref<const std::string&>();
        if (t == "video") {
          if (is_still_picture(s)) {
            ++info.cover_pictures;
            continue;
          }
          const int32_t w = int_field(s, "width"), h = int_field(s, "height");
          if (w == 0) continue;
          ++info.video_streams;
          // Example: 1920x1080 scores 2,073,600, while a default 1280x720 scores 921,600 +
          // 5,000,000 = 5,921,600 and wins. A negative height counts as 0. The strict comparison
          // keeps the first of equal scores.
          const int64_t score =
              int64_t{w} * std::max(h, 0) + (flag_set(s, "disposition", "default") ? 5'000'000 : 0);
          if (score > chosen_score) {
            chosen = &s;
            chosen_score = score;
            const auto index = s.find("index");
            chosen_index = index != s.end() && index->is_number_integer() ? static_cast<int32_t>(index->get<int64_t>())
                                                                          : position;
          }
        } else if (t == "audio") {
          info.has_audio = true;
          ++info.audio_tracks;
          // Only the first usable sample rate is kept. A track whose rate is 0 or unparsable lets
          // the next audio track try.
          if (info.sample_rate != 0) continue;
          const auto sr = s.find("sample_rate");
          if (sr != s.end() && sr->is_string()) info.sample_rate = text::parse_i32(sr->get<std::string>()).value_or(0);
        } else if (t == "subtitle") {
          ++info.subtitle_streams;
        } else if (t == "data") {
          ++info.data_streams;
        }
      }
    }
  }
  // The note in full-width brackets tells a file with only cover pictures from one with no video
  // stream at all.
  if (!chosen) return make_error(info.cover_pictures > 0 ? std::string(kProbeNoVideo) + "（只有封面图片）"
                                                         : std::string(kProbeNoVideo));
  const nlohmann::json& s = *chosen;
  info.video_index = chosen_index;
  info.coded_width = int_field(s, "width");
  info.coded_height = int_field(s, "height");
  info.rotation = stream_rotation(s);
  const bool swap = rotation_swaps_sides(info.rotation);
  // The displayed size is the coded size turned by the rotation. A coded 1920x1080 stream with
  // rotation 90 gives width 1080 and height 1920.
  info.width = swap ? info.coded_height : info.coded_width;
  info.height = swap ? info.coded_width : info.coded_height;
  const auto codec = s.find("codec_name");
  info.codec_name = (codec != s.end() && codec->is_string()) ? codec->get<std::string>() : "unknown";
  stream_duration = duration_field(s);
  double container = 0;
  if (j.is_object()) {
    const auto format = j.find("format");
    if (format != j.end() && format->is_object()) container = duration_field(*format);
  }
  // The container's duration wins; the chosen stream's is used only when the container's is 0. The
  // seconds become microseconds with saturation, so 12.5 s gives 12,500,000.
  const double seconds = container > 0 ? container : stream_duration;
  info.duration_us = text::trunc_sat_i64(seconds * 1'000'000.0);
  return info;
}

std::string probe_failure_reason(std::string_view error) { return failure_reason_part(error); }

std::string classify_probe_failure(std::string_view ffprobe_err, std::string_view head) {
  const auto c = failure_cause(ffprobe_err, head);
  // ffprobe refuses what it cannot make out without naming why: no video.
  return c.reason.empty() ? std::string(kProbeNotVideo) : c.reason;
}

std::string probe_timeout_text(std::chrono::milliseconds limit) {
  // Whole seconds print without decimals, so 30000 ms gives "30"; otherwise one decimal is shown,
  // so 2500 ms gives "2.5".
  const std::string seconds = limit.count() % 1000 == 0 ? std::to_string(limit.count() / 1000)
                                                        : text::fixed(static_cast<double>(limit.count()) / 1000.0, 1);
  return "ffprobe 在 " + seconds + " 秒内未结束，已终止";
}

namespace {

// The first line ffprobe wrote (the cause; later lines are its consequence),
// without the demuxer's "[mov,mp4 @ 0x…] " or the file name it starts with.
std::string first_error_line(std::string_view err, const std::string& input_arg) {
  std::string line;
  for (const auto& l : text::split(err, '\n')) {
    line = text::trim(l);
    if (!line.empty()) break;
  }
  // The bracketed prefix is removed only when " @ " comes before the closing "] ". Any other line
  // starting with '[' stays whole.
  if (!line.empty() && line.front() == '[') {
    const auto close = line.find("] ");
    if (close != std::string::npos && line.find(" @ ") < close) line = line.substr(close + 2);
  }
  // ffprobe starts its message with the file argument and ": ". Removing them leaves just the
  // complaint.
  if (line.rfind(input_arg + ": ", 0) == 0) line = line.substr(input_arg.size() + 2);
  return text::repair_utf8(line);
}

std::string refusal_text(const fs::path& input, const platform::Captured& run) {
  std::string head;
  std::error_code ec;
  if (fs::is_regular_file(input, ec)) {
    std::ifstream f(input, std::ios::binary);
    // 192 bytes cover known_container's check, which needs more than 188 bytes of head. Anything
    // that is not a regular file leaves head empty.
    char buf[192] = {};
    if (f) {
      f.read(buf, sizeof buf);
      head.assign(buf, static_cast<size_t>(f.gcount()));
    }
  }
  std::string detail = "ffprobe 退出码 " + std::to_string(run.exit_code);
  const std::string line = first_error_line(run.err, tool_file_arg(input));
  if (!line.empty()) detail += ": " + line;
  // The result has the shape "reason（ffprobe 退出码 N: line）", which failure_reason_part and
  // failure_detail_part split apart again.
  return classify_probe_failure(run.err, head) + "（" + detail + "）";
}

}  // namespace

Result<ProbeInfo> probe_media(const fs::path& ffprobe, const fs::path& input, const ProbeLimits& limits) {
  // An empty file says all there is to say; ffprobe's words for it are a guess.
  std::error_code size_ec;
  // A size error is not taken for an empty file, since the check also requires that no error was
  // set.
  if (fs::is_regular_file(input, size_ec) && fs::file_size(input, size_ec) == 0 && !size_ec)
    return make_error(kProbeEmpty);
  // "-v error" keeps stderr to errors only, which refusal_text classifies. The report holds
  // streams and format as JSON on stdout.
  platform::SpawnSpec launch{platform::path_arg(ffprobe),
                             {"-v", "error", "-show_streams", "-show_format", "-of", "json", tool_file_arg(input)}};
  launch.in = platform::Stdio::Null;
  launch.no_window = true;
  platform::CaptureLimits until;
  until.time_limit = limits.time_limit;
  until.stop = limits.cancelled;
  auto run = platform::run_capture(launch, until);
  if (!run) return make_error(run.error());
  // A stop is checked before a timeout, so a cancel that lands at the limit reads as cancelled.
  // The exit code is looked at only after both.
  if (run->stopped) return make_error(kProbeCancelled);
  if (run->timed_out) return make_error(probe_timeout_text(limits.time_limit));
  if (run->exit_code != 0) return make_error(refusal_text(input, *run));
  return parse_probe_report(run->out);
}

}  // namespace fissora
