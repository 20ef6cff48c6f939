// Fission options with every step and every on-by-default extra turned off:
// the plain copy that a test switches single steps on in; quality settings
// that encode the tests' small clips quickly.
#pragma once

#include <cstdint>
#include <string>

#include "options/job_config.h"

namespace fissora::test {

inline FissionOptions nothing_on() {
  FissionOptions o;
  o.scale = false;
  o.faststart = false;
  o.audioReencode = false;
  o.audioBitrateRandom = false;
  o.wmRandomPos = false;
  return o;
}

// libx264 at "fast" with the container kept; the size by `policy`, and
// width x height where that is "custom".
inline QualityOptions quick_quality(const std::string& policy, int32_t width, int32_t height) {
  QualityOptions q;
  q.resolutionMode = policy;
  q.customW = width;
  q.customH = height;
  q.encoder = "libx264";
  q.preset = "fast";
  q.container = "keep";
  return q;
}

}  // namespace fissora::test
