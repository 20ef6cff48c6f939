// Orientation conversion: the canvas and the graph of one of five fitting modes.
#pragma once

#include <cstdint>
#include <string>

#include "options/job_config.h"

namespace fissora {

struct ConversionGraph {
  int32_t width = 0, height = 0;   // canvas, even, >= 2
  std::string graph;               // picture output labelled [vout]
};

ConversionGraph build_conversion_graph(const ConvertOptions& o);

}  // namespace fissora
