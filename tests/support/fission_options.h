// Fission options with every step and every on-by-default extra turned off:
// the plain copy that a test switches single steps on in.
#pragma once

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

}  // namespace fissora::test
