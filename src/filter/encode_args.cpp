#include "filter/encode_args.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "options/choices.h"
#include "platform/paths.h"
#include "options/option_record.h"
#include "text/text.h"

namespace fissora {

namespace {

// Raised by 1 when odd, 2 when below 2.
int32_t even_up(int64_t x) { return text::even_up(x); }

// One side of a box-covering size: the scaled source side, never below the box.
int32_t covering_side(int32_t src, double f, int32_t box) {
  const int32_t s = text::round_sat_i32(static_cast<double>(src) * f);
  if (s < 2) return box;
  if (s % 2 != 0 && s == std::numeric_limits<int32_t>::max()) return box;  // cannot be raised to even
  const int32_t even = s % 2 != 0 ? s + 1 : s;
  return std::max(box, even);
}

// Text after the last dot of the file name (the part after the last slash),
// or nothing when there is no dot.
std::string_view raw_extension(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return name.substr(dot + 1);
}

enum class Family { Nvenc, Amf, Qsv, General };

Family family_of(std::string_view encoder) {
  if (encoder == "h264_nvenc") return Family::Nvenc;
  if (encoder == "h264_amf") return Family::Amf;
  if (encoder == "h264_qsv") return Family::Qsv;
  return Family::General;
}

std::string preset_value(Family f, std::string_view preset) {
  struct Row {
    const char *nvenc, *amf, *general;
  };
  Row r{"p4", "balanced", "medium"};
  preset = choices::encode_preset().resolved_id(preset);
  if (preset == "fast") r = {"p2", "speed", "fast"};
  else if (preset == "slow") r = {"p6", "quality", "slow"};
  else if (preset == "quality") r = {"p7", "quality", "veryslow"};
  switch (f) {
    case Family::Nvenc: return r.nvenc;
    case Family::Amf: return r.amf;
    default: return r.general;
  }
}

}  // namespace

std::string choose_encoder(std::string_view setting, std::string_view detected) {
  if (!setting.empty() && setting != "auto") return std::string(setting);
  return std::string(detected);
}

FrameSize output_frame_size(int32_t src_w, int32_t src_h, const QualityOptions& q, bool scale_on) {
  const std::string_view mode = choices::resolution_mode().resolved_id(q.resolutionMode);
  if (!scale_on || mode == "source") return {even_up(src_w), even_up(src_h)};
  if (mode == "custom") return {even_up(q.customW), even_up(q.customH)};

  const bool portrait = src_h >= src_w;
  int32_t box_w = 1920, box_h = 1080;
  if (mode == "min2k") {
    box_w = 2560;
    box_h = 1440;
  } else if (mode == "min720p") {
    box_w = 1280;
    box_h = 720;
  }
  if (portrait) std::swap(box_w, box_h);

  // The factor that makes the source cover the box; never below 1, so a larger
  // source keeps its size. A quotient that is not a number (0 / 0) is skipped.
  double f = 1.0;
  for (double quotient : {static_cast<double>(box_w) / src_w, static_cast<double>(box_h) / src_h})
    if (!std::isnan(quotient) && quotient > f) f = quotient;

  return {even_up(covering_side(src_w, f, box_w)), even_up(covering_side(src_h, f, box_h))};
}

std::string source_extension(std::string_view source_path) {
  const std::string_view ext = raw_extension(source_path);
  if (ext.empty() || !text::is_valid_utf8(ext)) return {};
  return text::ascii_lower(ext);
}

bool container_carries_output(std::string_view ext, std::string_view audio_codec) {
  // Tried with FFmpeg's muxers: each of these takes H.264 with AAC; WebM
  // (VP8/VP9/AV1 only), Ogg and MPEG program streams (.mpg: no AAC) refuse.
  static constexpr std::array<std::string_view, 9> kCarriers = {"mp4", "mov", "m4v", "mkv", "avi",
                                                                "flv", "wmv", "ts",  "3gp"};
  if (std::find(kCarriers.begin(), kCarriers.end(), ext) == kCarriers.end()) return false;
  if (ext == "mkv") return true;
  // MP4 and its kin take the common lossy codecs; anything else goes to MKV.
  static constexpr std::array<std::string_view, 10> kMp4Sound = {
      "aac", "none", "libfdk_aac", "mp3", "libmp3lame", "ac3", "eac3", "alac", "opus", "libopus"};
  if (ext == "mp4" || ext == "mov" || ext == "m4v" || ext == "3gp")
    return std::find(kMp4Sound.begin(), kMp4Sound.end(), choices::audio_codec().resolved_id(audio_codec)) !=
           kMp4Sound.end();
  return true;
}

std::string output_extension(std::string_view source_path, std::string_view container, std::string_view audio_codec) {
  container = choices::container().resolved_id(container);
  if (container == "mp4") return "mp4";
  if (container == "mkv") return "mkv";
  const std::string ext = source_extension(source_path);
  if (!ext.empty() && container_carries_output(ext, audio_codec)) return ext;
  return container_carries_output("mp4", audio_codec) ? "mp4" : "mkv";
}

bool sound_out(const JobConfig& config, bool has_audio) {
  if (!has_audio || choices::audio_codec().resolved_id(config.quality.audioCodec) == "none") return false;
  if (const auto* f = as_fission(config)) return !f->options.audioRemove;
  return true;
}

std::vector<std::string> build_encode_args(const EncodeArgsInput& in) {
  static const JobConfig kDefaultConfig{};
  const JobConfig& config = in.config ? *in.config : kDefaultConfig;
  const QualityOptions& q = config.quality;
  const FissionOptions* fission = as_fission(config) ? &as_fission(config)->options : nullptr;
  const bool sound = sound_out(config, in.has_audio);

  std::vector<std::string> a = {"-y", "-hide_banner", "-loglevel", "warning", "-nostats",
                                "-progress", "pipe:1", "-i", in.input};
  if (in.wm_image) {
    const auto wm = image_input_args(*in.wm_image);
    a.insert(a.end(), wm.begin(), wm.end());
  }
  a.insert(a.end(), {"-filter_complex", in.graph, "-map", "[vout]"});
  if (sound && in.audio_selector) a.insert(a.end(), {"-map", *in.audio_selector});
  a.insert(a.end(), {"-c:v", in.encoder});

  const Family fam = family_of(in.encoder);
  const std::string P = preset_value(fam, q.preset);
  const std::string N = std::to_string(held_int("quality", "crf", q.crf));
  const bool bitrate_mode = choices::rate_mode().resolved_id(q.rateMode) == "bitrate";
  a.insert(a.end(), {fam == Family::Amf ? "-quality" : "-preset", P});
  if (bitrate_mode) {
    a.insert(a.end(), {"-b:v", q.bitrate});
  } else {
    switch (fam) {
      case Family::Nvenc: a.insert(a.end(), {"-rc", "vbr", "-cq", N, "-b:v", "0"}); break;
      case Family::Amf: a.insert(a.end(), {"-rc", "cqp", "-qp_i", N, "-qp_p", N}); break;
      case Family::Qsv: a.insert(a.end(), {"-global_quality", N}); break;
      case Family::General: a.insert(a.end(), {"-crf", N}); break;
    }
  }

  a.insert(a.end(), {"-pix_fmt", q.pixFmt.empty() ? std::string("yuv420p") : q.pixFmt});

  if (fission && fission->gop) {
    const std::string G = std::to_string(held_int("fission", "gopSize", fission->gopSize));
    a.insert(a.end(), {"-g", G, "-keyint_min", G});
  }

  if (sound) {
    const bool own_bitrate = fission && fission->audioReencode;
    a.insert(a.end(), {"-c:a", q.audioCodec, "-b:a", own_bitrate ? in.audio_bitrate : q.audioBitrate});
  } else {
    a.push_back("-an");
  }

  if (fission && fission->stripMetadata) a.insert(a.end(), {"-map_metadata", "-1", "-map_chapters", "-1"});

  const bool mp4 = text::ascii_lower(raw_extension(in.output)) == "mp4";
  if (mp4 && (!fission || fission->faststart)) a.insert(a.end(), {"-movflags", "+faststart"});

  a.push_back(in.output);
  return a;
}

std::vector<std::string> image_input_args(const std::string& file) {
  // The image pipe reader takes the file as one stream (never a pattern of
  // names) and tells the image's format from its first bytes.
  return {"-f", "image2pipe", "-i", file};
}

std::string tool_file_arg(const std::filesystem::path& p) {
  if (p.is_absolute()) return platform::path_arg(p);
  std::error_code ec;
  const auto abs = std::filesystem::absolute(p, ec);
  if (!ec && abs.is_absolute()) return platform::path_arg(abs);
  // Without a working folder to join: a leading "./" keeps the name from
  // being read as an option or a protocol all the same.
  return platform::path_arg(std::filesystem::path(".") / p);
}

}  // namespace fissora
