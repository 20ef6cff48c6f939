// Tiny generated media for the tests, made with the real ffmpeg and lavfi.
#pragma once

#include <filesystem>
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
};
StreamFacts probe_file(const std::filesystem::path& p);

}  // namespace fissora::test
