// Output decisions shared by every output file: the job's encoder, a fission
// copy's frame size, the output extension, and the ffmpeg argument list.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "options/job_config.h"

namespace fissora {

std::string choose_encoder(std::string_view setting, std::string_view detected);

struct FrameSize {
  int32_t width = 0, height = 0;
};
FrameSize output_frame_size(int32_t src_w, int32_t src_h, const QualityOptions& q, bool scale_on);

// Extension without the dot. With "keep", a source container that cannot
// hold the output (H.264 and the sound codec: WebM, MPEG program streams, Ogg)
// gives the nearest one that can: MP4, or MKV for a sound codec MP4 does not take.
std::string output_extension(std::string_view source_path, std::string_view container,
                             std::string_view audio_codec = "aac");
// The source's own extension, ASCII lower-cased ("" when it has none that is text).
std::string source_extension(std::string_view source_path);
// FFmpeg writes H.264 video with `audio_codec` sound into a file of this extension.
bool container_carries_output(std::string_view ext, std::string_view audio_codec);

// The output carries sound: the source has audio, audioCodec is not "none",
// and for fission audioRemove is off.
bool sound_out(const JobConfig& config, bool has_audio);

struct EncodeArgsInput {
  const JobConfig* config = nullptr;
  std::string encoder;
  std::string input;
  std::optional<std::string> wm_image;
  std::string graph;
  std::optional<std::string> audio_selector;
  bool has_audio = false;
  std::string audio_bitrate;   // the copy's drawn bitrate (fission)
  std::string output;
};

// input, wm_image and output above are in this form.
std::vector<std::string> build_encode_args(const EncodeArgsInput& in);

// An image file as ffmpeg's input, read as one picture whose format comes
// from its bytes: a name such as "p%d.png" is never a numbered sequence, and
// a PNG named ".jpg" still reads. `file` is in the form of tool_file_arg.
std::vector<std::string> image_input_args(const std::string& file);

// A file path as ffmpeg and ffprobe must be given it: absolute, so that no
// name is read as an option ("-out/clip.mp4") or a protocol ("pipe:",
// "rel:src/clip.mp4"), in the exact argument form of platform::path_arg so
// that a name that is not UTF-8 reaches the tool unchanged.
std::string tool_file_arg(const std::filesystem::path& p);

}  // namespace fissora
