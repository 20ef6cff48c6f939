// The job description that start_job receives: JobConfig with its kind and
// the three option records. Member names are the JSON keys the page sends.
// The field lists below are the single source for the structs, the reader's
// member tables and the JSON writer.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "text/result.h"

namespace fissora {

// X(type, name, core default)
// The last three are not processing steps of their own: `diversity` draws a
// few more values per copy (filter/diversity.h), `verify` checks every
// finished copy against its source and its siblings, and `seed` makes the
// job's draws repeatable (0: the job picks one and reports it).
#define FISSORA_FISSION_FIELDS(X)        \
  X(bool, scale, true)                   \
  X(bool, crop, false)                   \
  X(double, cropPercent, 2.0)            \
  X(bool, zoom, false)                   \
  X(double, zoomPercent, 2.0)            \
  X(bool, hflip, false)                  \
  X(bool, vflip, false)                  \
  X(bool, rotate, false)                 \
  X(double, rotateMax, 3.0)              \
  X(bool, shift, false)                  \
  X(int32_t, shiftPx, 16)                \
  X(bool, border, false)                 \
  X(int32_t, borderPx, 8)                \
  X(std::string, borderColor, "#000000") \
  X(bool, eq, false)                     \
  X(double, brightness, 0.02)            \
  X(double, contrast, 1.02)              \
  X(double, saturation, 1.03)            \
  X(bool, hue, false)                    \
  X(double, hueShift, 3.0)               \
  X(bool, temp, false)                   \
  X(int32_t, temperature, 5200)          \
  X(bool, gamma, false)                  \
  X(double, gammaVal, 1.02)              \
  X(bool, sharpen, false)                \
  X(double, sharpenAmount, 0.6)          \
  X(bool, blur, false)                   \
  X(double, blurSigma, 0.4)              \
  X(bool, noise, false)                  \
  X(int32_t, noiseStrength, 6)           \
  X(bool, vignette, false)               \
  X(double, vignetteAngle, 0.5)          \
  X(bool, denoise, false)                \
  X(double, denoiseStrength, 3.0)        \
  X(bool, deband, false)                 \
  X(double, debandStrength, 1.5)         \
  X(bool, grayscale, false)              \
  X(bool, sepia, false)                  \
  X(bool, speed, false)                  \
  X(double, speedMin, 0.95)              \
  X(double, speedMax, 1.05)              \
  X(bool, fps, false)                    \
  X(double, fpsValue, 30.0)              \
  X(bool, trim, false)                   \
  X(int32_t, trimMs, 40)                 \
  X(bool, watermark, false)              \
  X(double, wmOpacity, 0.1)              \
  X(double, wmScale, 100.0)              \
  X(bool, wmRandomPos, true)             \
  X(std::string, wmPos, "random")        \
  X(bool, audioReencode, true)           \
  X(bool, audioBitrateRandom, true)      \
  X(std::string, audioBitrate, "128k")   \
  X(bool, audioVolume, false)            \
  X(double, volume, 1.02)                \
  X(bool, audioPitch, false)             \
  X(double, pitch, 1.02)                 \
  X(bool, audioSamplerate, false)        \
  X(int32_t, sampleRate, 44100)          \
  X(bool, audioRemove, false)            \
  X(bool, stripMetadata, false)          \
  X(bool, gop, false)                    \
  X(int32_t, gopSize, 60)                \
  X(bool, faststart, true)               \
  X(bool, diversity, false)              \
  X(bool, verify, false)                 \
  X(uint64_t, seed, 0)

#define FISSORA_CONVERT_FIELDS(X)         \
  X(std::string, direction, "toPortrait") \
  X(std::string, mode, "blur")            \
  X(std::string, ratio, "9:16")           \
  X(double, customRatioW, 9.0)            \
  X(double, customRatioH, 16.0)           \
  X(std::string, bgColor, "#000000")      \
  X(double, blurSigma, 20.0)              \
  X(std::string, resolution, "1080p")

#define FISSORA_QUALITY_FIELDS(X)            \
  X(std::string, resolutionMode, "min1080p") \
  X(int32_t, customW, 1080)                  \
  X(int32_t, customH, 1920)                  \
  X(std::string, encoder, "auto")            \
  X(std::string, rateMode, "crf")            \
  X(int32_t, crf, 23)                        \
  X(std::string, bitrate, "8M")              \
  X(std::string, preset, "medium")           \
  X(std::string, pixFmt, "yuv420p")          \
  X(std::string, audioCodec, "aac")          \
  X(std::string, audioBitrate, "128k")       \
  X(std::string, container, "keep")

#define FISSORA_DECLARE_FIELD(type, name, def) type name = def;

struct FissionOptions {
  FISSORA_FISSION_FIELDS(FISSORA_DECLARE_FIELD)
};

struct ConvertOptions {
  FISSORA_CONVERT_FIELDS(FISSORA_DECLARE_FIELD)
};

struct QualityOptions {
  FISSORA_QUALITY_FIELDS(FISSORA_DECLARE_FIELD)
};

struct FissionKind {
  FissionOptions options;
  uint64_t fission = 0;   // copies per source file as configured (the runner makes at least one)
};

struct ConvertKind {
  ConvertOptions options;
};

using JobKind = std::variant<FissionKind, ConvertKind>;

struct JobConfig {
  std::string srcDir;
  std::string dstDir;
  QualityOptions quality;
  JobKind kind;
};

inline const FissionKind* as_fission(const JobConfig& c) { return std::get_if<FissionKind>(&c.kind); }
inline const ConvertKind* as_convert(const JobConfig& c) { return std::get_if<ConvertKind>(&c.kind); }

// Reading. The JSON value should come from parse_json_text (text/json_text.h, which keeps
// repeated members so that they can be refused); every error names the member.
// A count or size past its range (options/limits.h) is an error naming the
// range. `warnings` gets one line per member that no record has (naming the
// nearest known one) and per slider value held to its range; reading goes on.
Result<JobConfig> read_job_config(const nlohmann::ordered_json& j, std::vector<std::string>& warnings);
// The same for a reader that shows no warnings (the previews before a start).
Result<JobConfig> read_job_config(const nlohmann::ordered_json& j);
Result<FissionOptions> read_fission_options(const nlohmann::ordered_json& j, std::vector<std::string>& warnings);
Result<ConvertOptions> read_convert_options(const nlohmann::ordered_json& j, std::vector<std::string>& warnings);
Result<QualityOptions> read_quality_options(const nlohmann::ordered_json& j, std::vector<std::string>& warnings);
Result<FissionOptions> read_fission_options(const nlohmann::ordered_json& j);
Result<ConvertOptions> read_convert_options(const nlohmann::ordered_json& j);
Result<QualityOptions> read_quality_options(const nlohmann::ordered_json& j);

// Writing, members in declaration order.
nlohmann::ordered_json to_json(const FissionOptions& o);
nlohmann::ordered_json to_json(const ConvertOptions& o);
nlohmann::ordered_json to_json(const QualityOptions& o);
nlohmann::ordered_json to_json(const JobConfig& c);

}  // namespace fissora
