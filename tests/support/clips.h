// Tiny generated media for the tests, made with the real ffmpeg and lavfi.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fissora::test {

// ffmpeg / ffprobe on PATH (tests are skipped when missing).
std::string ffmpeg_path();
std::string ffprobe_path();
bool have_ffmpeg();

struct ClipSpec {
  int width = 320;
  int height = 180;
  double seconds = 1.0;
  bool audio = true;
  int sample_rate = 44100;
  int fps = 15;
};

// Writes an H.264/AAC clip (container from the file extension). Throws on failure.
void make_clip(const std::filesystem::path& out, const ClipSpec& clip = {});
// Writes a small PNG/JPG image of the given size.
void make_image(const std::filesystem::path& out, int width = 64, int height = 32);

// Runs a program to its end and returns stdout; exit code through *code.
std::string run_program(const std::string& program, const std::vector<std::string>& args,
                        int* code = nullptr, std::string* err = nullptr);

struct StreamFacts {
  int width = 0, height = 0;
  std::string sar;        // sample_aspect_ratio of the video stream ("" when absent)
  bool has_video = false, has_audio = false;
  double duration = 0;
  int frames = 0;
  int video_streams = 0, audio_streams = 0, subtitle_streams = 0, data_streams = 0;
  std::string video_codec;   // of the first video stream
};
StreamFacts probe_file(const std::filesystem::path& p);

// ---- Material with the properties of what people film and download.

// A stream copy of `clip` whose picture is to be shown turned by `degrees`
// (the `rotate` tag; FFmpeg 5.1 stores it as the display matrix phones write).
void make_rotated(const std::filesystem::path& clip, const std::filesystem::path& out, double degrees);
// `clip` as players show it, stored upright: the twin a rotated clip must
// give the same results as.
void make_upright_twin(const std::filesystem::path& clip, const std::filesystem::path& out);
// `clip` behind a cover picture: a 320x240 PNG as the first stream, marked
// as attached picture when `marked`, else a plain one-frame video track.
void make_cover_first(const std::filesystem::path& clip, const std::filesystem::path& out, bool marked = true);
// A clip with `tracks` audio tracks (sine tones of 440, 880 ... Hz) and, when
// `subtitle`, a text subtitle track (MKV or MP4 by the extension).
void make_clip_with_tracks(const std::filesystem::path& out, const ClipSpec& clip, int tracks, bool subtitle);
// A clip with chosen codecs ("libvpx-vp9"/"libopus" for WebM, "libtheora"/"libvorbis" for Ogg ...).
void make_clip_coded(const std::filesystem::path& out, const ClipSpec& clip, const std::string& vcodec,
                     const std::string& acodec);

// The size of the first picture FFmpeg decodes from the file (rotation applied).
struct FrameSize {
  int width = 0, height = 0;
};
FrameSize decoded_size(const std::filesystem::path& p);
// Mean SSIM of the first `frames` decoded pictures of two videos of one size
// (-1 when they cannot be compared, for example different sizes).
double frames_ssim(const std::filesystem::path& a, const std::filesystem::path& b, int frames = 3);

// Every regular file below root with its SHA-256, by relative path.
std::map<std::string, std::string> tree_checksums(const std::filesystem::path& root);

}  // namespace fissora::test
