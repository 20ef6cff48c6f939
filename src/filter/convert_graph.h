// Orientation conversion: the canvas and the graph of one of five fitting modes.
#pragma once

#include <cstdint>
#include <string>

#include "options/job_config.h"

namespace fissora {

struct ConversionGraph {
  int32_t width = 0, height = 0;   // canvas, even, >= 2
  std::string graph;               // picture output labelled [vout]
  // "rotate" mode only: the source already lies in the target orientation,
  // so it is fitted like "crop" without the quarter turn.
  bool turn_left_out = false;
};

// The source as the graph reads it: its picture stream and its displayed size
// (0 x 0: not known).
struct ConversionSource {
  std::string video = "0:v";
  int32_t width = 0, height = 0;
};

ConversionGraph build_conversion_graph(const ConvertOptions& o, const ConversionSource& src = {});

// The source already lies as the conversion wants it (portrait for
// "toPortrait", landscape for "toLandscape"); false when its size is not known.
bool already_in_target_orientation(const ConvertOptions& o, int32_t width, int32_t height);

}  // namespace fissora
