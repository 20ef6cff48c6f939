/*
 * Builds tiny media fixtures for tests by running ffmpeg on lavfi test sources, and inspects files
 * with ffprobe or with ffmpeg filters whose log lines are parsed. Every tool call goes through
 * run_program, which throws only when the process cannot be started. Its callers then check the
 * exit code: the generators throw with the captured stderr, while the probes return zeroed or -1
 * results. Tool paths are searched on PATH again on each call. tree_checksums hashes a folder's
 * regular files so tests can compare whole outputs.
 */
#include "support/clips.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "components/package_checksum.h"
#include "locate/tool_locator.h"
#include "platform/paths.h"
#include "platform/process.h"

#include <cstdio>
#include <cstdlib>

namespace fissora::test {

namespace {
// Walks PATH entry by entry, splitting on the platform separator, and returns the first directory
// holding `name` as a file, or "" when none does. The `<=` bound lets the last entry after the
// final separator be checked too. Empty entries are skipped, so "/a::/b" tries only "/a" and "/b".
std::string which(const std::string& name) {
  // An unset PATH falls back to "/usr/bin:/bin".
  auto path = platform::get_env("PATH").value_or("/usr/bin:/bin");
  const char sep = platform::path_list_separator();
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(sep, start);
    if (end == std::string::npos) end = path.size();
    auto dir = path.substr(start, end - start);
    const auto file = platform::text_path(dir) / platform::text_path(name);
    if (!dir.empty() && platform::is_file(file)) return platform::path_text(file);
    start = end + 1;
  }
  return "";
}
}  // namespace

std::string ffmpeg_path() { return which(tool_file_name("ffmpeg")); }
std::string ffprobe_path() { return which(tool_file_name("ffprobe")); }
// Both tools are needed, because the generators use ffmpeg and probe_file uses ffprobe.
bool have_ffmpeg() { return !ffmpeg_path().empty() && !ffprobe_path().empty(); }

std::string run_program(const std::string& program, const std::vector<std::string>& args, int* code,
                        std::string* err) {
  platform::SpawnSpec launch{program, args};
  auto r = platform::run_capture(launch);
  // Only a failed launch throws here; a nonzero exit is handed back through `code`, and either
  // out-pointer may be null.
  if (!r) throw std::runtime_error("cannot run " + program + ": " + r.error());
  if (code) *code = r->exit_code;
  if (err) *err = r->err;
  return r->out;
}

void make_clip(const std::filesystem::path& out, const ClipSpec& s) {
  if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path());
  const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
  // The video input is testsrc2; std::to_string of a double gives text such as "1.000000", which
  // ffmpeg accepts as a duration.
  std::vector<std::string> args = {"-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                   "testsrc2=size=" + size + ":rate=" + std::to_string(s.fps) +
                                       ":duration=" + std::to_string(s.seconds)};
  // Audio is a second lavfi input, a 440 Hz sine of the same length.
  if (s.audio) {
    args.insert(args.end(), {"-f", "lavfi", "-i",
                             "sine=frequency=440:sample_rate=" + std::to_string(s.sample_rate) +
                                 ":duration=" + std::to_string(s.seconds)});
  }
  args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  if (s.audio) args.insert(args.end(), {"-c:a", "aac", "-b:a", "64k"});
  // -shortest ends the output with the shorter input, so audio and video stop together.
  args.push_back("-shortest");
  args.push_back(out.string());
  int code = 0;
  std::string err;
  // The output text is dropped; success is judged only by the exit code.
  run_program(ffmpeg_path(), args, &code, &err);
  if (code != 0) throw std::runtime_error("clip generation failed: " + err);
}

void make_image(const std::filesystem::path& out, int width, int height) {
  if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path());
  int code = 0;
  std::string err;
  // Draws one red frame; the image format follows the extension of `out`.
  run_program(ffmpeg_path(),
              {"-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
               "color=c=red:size=" + std::to_string(width) + "x" + std::to_string(height), "-frames:v",
               "1", out.string()},
              &code, &err);
  if (code != 0) throw std::runtime_error("image generation failed: " + err);
}

StreamFacts probe_file(const std::filesystem::path& p) {
  int code = 0;
  // -count_frames makes ffprobe decode the streams to fill nb_read_frames, which is slower but
  // gives the real frame count.
  const auto out = run_program(ffprobe_path(),
                               {"-v", "error", "-count_frames", "-show_streams", "-show_format", "-of",
                                "json", p.string()},
                               &code);
  StreamFacts f;
  // On a nonzero exit, every field keeps its default: zeros and empty strings.
  if (code != 0) return f;
  // Parses without exceptions, so invalid JSON yields a discarded value instead of a throw.
  auto j = nlohmann::json::parse(out, nullptr, false);
  if (j.is_discarded()) return f;
  // Every stream is counted by its type, but only the first video stream fills in codec, size, sar
  // and frames.
  for (const auto& s : j.value("streams", nlohmann::json::array())) {
    const auto type = s.value("codec_type", "");
    if (type == "video") ++f.video_streams;
    if (type == "audio") ++f.audio_streams;
    if (type == "subtitle") ++f.subtitle_streams;
    if (type == "data") ++f.data_streams;
    if (type == "video" && !f.has_video) {
      f.video_codec = s.value("codec_name", "");
      f.has_video = true;
      f.width = s.value("width", 0);
      f.height = s.value("height", 0);
      f.sar = s.value("sample_aspect_ratio", "");
      // ffprobe writes nb_read_frames as a string, so it is converted with stoi; a missing key
      // counts as "0".
      f.frames = std::stoi(s.value("nb_read_frames", "0"));
    } else if (type == "audio") {
      f.has_audio = true;
    }
  }
  // The container duration also comes as a string; it stays 0 when absent.
  if (j.contains("format") && j["format"].contains("duration"))
    f.duration = std::stod(j["format"]["duration"].get<std::string>());
  return f;
}

namespace {
void ffmpeg_or_throw(const std::vector<std::string>& args, const char* what) {
  // Common flags go first: -y overwrites `out` without asking, and "error" keeps stderr down to
  // real failures.
  std::vector<std::string> all = {"-y", "-hide_banner", "-loglevel", "error"};
  all.insert(all.end(), args.begin(), args.end());
  int code = 0;
  std::string err;
  run_program(ffmpeg_path(), all, &code, &err);
  if (code != 0) throw std::runtime_error(std::string(what) + " failed: " + err);
}

// Trims std::to_string's six decimals, so 90.0 goes from "90.000000" through "90." to "90", and
// 22.5 becomes "22.5".
std::string fmt_degrees(double d) {
  std::string s = std::to_string(d);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}
}  // namespace

void make_rotated(const std::filesystem::path& clip, const std::filesystem::path& out, double degrees) {
  // Copies every stream unchanged and sets only the rotate tag of the first video stream.
  ffmpeg_or_throw({"-i", clip.string(), "-map", "0", "-c", "copy", "-metadata:s:v:0", "rotate=" + fmt_degrees(degrees),
                   out.string()},
                  "rotated clip");
}

void make_upright_twin(const std::filesystem::path& clip, const std::filesystem::path& out) {
  // -qp 0 makes libx264 lossless, so this twin differs from the rotated clip in orientation, not
  // in coding loss; audio is copied.
  ffmpeg_or_throw({"-i", clip.string(), "-map", "0", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0",
                   "-pix_fmt", "yuv420p", "-c:a", "copy", out.string()},
                  "upright twin");
}

void make_cover_first(const std::filesystem::path& clip, const std::filesystem::path& out, bool marked) {
  // The cover sits beside `out`: "dir/a.mp4" gets "dir/a_cover.png".
  const auto cover = out.parent_path() / (out.stem().string() + "_cover.png");
  make_image(cover, 320, 240);
  // The image is input 0 and is mapped first, so it becomes stream 0. -c copy keeps the clip's
  // streams, while -c:v:0 png re-encodes only that first video stream.
  std::vector<std::string> args = {"-i", cover.string(), "-i", clip.string(), "-map", "0", "-map", "1",
                                   "-c", "copy", "-c:v:0", "png"};
  if (marked) args.insert(args.end(), {"-disposition:v:0", "attached_pic"});
  args.push_back(out.string());
  ffmpeg_or_throw(args, "cover-first clip");
  // The cover is removed only after ffmpeg succeeds.
  std::filesystem::remove(cover);
}

void make_clip_with_tracks(const std::filesystem::path& out, const ClipSpec& s, int tracks, bool subtitle) {
  // The parent folder must exist before the subtitle file is written into it.
  if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path());
  const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
  const std::string secs = std::to_string(s.seconds);
  std::vector<std::string> args = {"-f", "lavfi", "-i",
                                   "testsrc2=size=" + size + ":rate=" + std::to_string(s.fps) + ":duration=" + secs};
  // Audio inputs take indices 1..tracks. Track t gets 440*(t+1) Hz, so with two tracks the tones
  // are 440 and 880 Hz.
  for (int t = 0; t < tracks; ++t)
    args.insert(args.end(), {"-f", "lavfi", "-i",
                             "sine=frequency=" + std::to_string(440 * (t + 1)) + ":sample_rate=" +
                                 std::to_string(s.sample_rate) + ":duration=" + secs});
  std::filesystem::path srt;
  if (subtitle) {
    srt = out.parent_path() / (out.stem().string() + "_subs.srt");
    FILE* f = std::fopen(srt.string().c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write subtitles");
    // One cue, from 0 to 0.5 s.
    std::fputs("1\n00:00:00,000 --> 00:00:00,500\nhello\n", f);
    std::fclose(f);
    args.insert(args.end(), {"-i", srt.string()});
  }
  // The inclusive bound maps input 0 (the video) plus each audio input; for tracks=2 that is maps
  // 0, 1 and 2.
  for (int t = 0; t <= tracks; ++t) args.insert(args.end(), {"-map", std::to_string(t)});
  // The subtitle file is the input after the last tone.
  if (subtitle) args.insert(args.end(), {"-map", std::to_string(tracks + 1)});
  args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k"});
  // MKV takes srt text; any other extension gets mov_text, the MP4 text codec.
  if (subtitle) args.insert(args.end(), {"-c:s", out.extension() == ".mkv" ? "srt" : "mov_text"});
  args.insert(args.end(), {"-shortest", out.string()});
  ffmpeg_or_throw(args, "multi-track clip");
  if (subtitle) std::filesystem::remove(srt);
}

void make_clip_coded(const std::filesystem::path& out, const ClipSpec& s, const std::string& vcodec,
                     const std::string& acodec) {
  if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path());
  const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
  std::vector<std::string> args = {"-f", "lavfi", "-i",
                                   "testsrc2=size=" + size + ":rate=" + std::to_string(s.fps) +
                                       ":duration=" + std::to_string(s.seconds)};
  if (s.audio)
    args.insert(args.end(), {"-f", "lavfi", "-i",
                             "sine=frequency=440:sample_rate=" + std::to_string(s.sample_rate) +
                                 ":duration=" + std::to_string(s.seconds)});
  args.insert(args.end(), {"-c:v", vcodec});
  // Fastest VP8/VP9 settings, so encoding the fixture stays quick.
  if (vcodec == "libvpx-vp9" || vcodec == "libvpx") args.insert(args.end(), {"-deadline", "realtime", "-cpu-used", "8"});
  if (vcodec == "libx264") args.insert(args.end(), {"-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  // acodec is ignored when the spec has no audio.
  if (s.audio) args.insert(args.end(), {"-c:a", acodec});
  args.insert(args.end(), {"-shortest", out.string()});
  ffmpeg_or_throw(args, "coded clip");
}

FrameSize decoded_size(const std::filesystem::path& p) {
  int code = 0;
  std::string err;
  // The showinfo filter logs each decoded frame at info level on stderr, including "
  // s:WIDTHxHEIGHT"; the null muxer writes no file.
  run_program(ffmpeg_path(), {"-hide_banner", "-loglevel", "info", "-i", p.string(), "-frames:v", "1", "-vf", "showinfo",
                              "-f", "null", "-"},
              &code, &err);
  FrameSize f;
  const auto at = err.find(" s:");
  if (code != 0 || at == std::string::npos) return f;
  // If the text after " s:" does not parse, the sizes stay 0.
  std::sscanf(err.c_str() + at + 3, "%dx%d", &f.width, &f.height);
  return f;
}

double frames_ssim(const std::filesystem::path& a, const std::filesystem::path& b, int frames) {
  int code = 0;
  std::string err;
  // setpts resets both inputs to start at zero, so the ssim filter pairs frame n with frame n.
  run_program(ffmpeg_path(), {"-hide_banner", "-loglevel", "info", "-i", a.string(), "-i", b.string(), "-filter_complex",
                              "[0:v]setpts=PTS-STARTPTS[x];[1:v]setpts=PTS-STARTPTS[y];[x][y]ssim", "-frames:v",
                              std::to_string(frames), "-f", "null", "-"},
              &code, &err);
  // The ssim summary line ends the log; rfind takes its last "All:" value.
  const auto at = err.rfind("All:");
  if (code != 0 || at == std::string::npos) return -1;
  return std::atof(err.c_str() + at + 4);
}

std::map<std::string, std::string> tree_checksums(const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  // The error_code overloads end the walk quietly at the first error and keep the entries gathered
  // so far.
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Symlinks are skipped even when they point to regular files.
    if (!it->is_regular_file() || it->is_symlink()) continue;
    auto sum = sha256_file_hex(it->path());
    // Keys use forward slashes relative to root; a file that cannot be hashed is recorded as
    // "unreadable".
    out[it->path().lexically_relative(root).generic_string()] = sum ? *sum : "unreadable";
  }
  return out;
}

}  // namespace fissora::test
