// The filter graph of one fission copy: the picture chain ending in [vout]
// and, when the copy has sound, the sound chain.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "filter/rendition.h"
#include "filter/variant.h"
#include "options/job_config.h"

namespace fissora {

struct FissionGraph {
  std::string graph;                          // text after -filter_complex
  std::optional<std::string> audio_selector;  // absent without sound; "0:a" or "[aN]"
};

struct FissionGraphInput {
  int32_t W = 0, H = 0;            // output frame size, even, >= 2
  bool audio_out = false;          // the copy's output carries sound
  int32_t sample_rate = 0;         // source sample rate, 0 when unknown
  int64_t duration_us = 0;         // source duration, 0 when unknown
  int32_t source_w = 0, source_h = 0;  // probed source size (0: unknown, taken as W x H)
  std::string video_input = "0:v";     // the source's picture stream
};

FissionGraph build_fission_graph(const FissionOptions& o, const FissionGraphInput& in,
                                 const CopyVariant& v);

// The copy's picture with only its framing and timing, built at the size
// `at` (in.W x in.H scaled; pixel offsets and borders scaled with it): the
// same graph with every step its record marks `leaves_rendition` (colour,
// texture, watermark) left out and no
// sound. Set beside the copy, it shows what the copy's own changes did to the
// picture, apart from where the picture was deliberately moved, turned or retimed.
std::string build_geometry_graph(const FissionOptions& o, const FissionGraphInput& in, const CopyVariant& v,
                                 RenditionSize at);

// The deband threshold for a strength (held to its record's range 0.2 ... 6),
// within FFmpeg's range. T = 0.02 x strength, at least 0.01, rounded to the two
// decimals it is written with: strength 1 is FFmpeg's own default threshold
// 0.02, and the range gives 0.01 ... 0.12, far below FFmpeg's limit of 0.5.
// Never decreasing as the strength grows.
double deband_threshold(double strength);

}  // namespace fissora
