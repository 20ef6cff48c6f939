// The random values of one fission copy. Drawn once per copy; nothing is
// stored, so two runs of the same job give different copies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "options/job_config.h"

namespace fissora {

struct CopyVariant {
  double speed = 1.0;              // playback factor
  double rotation = 0.0;           // tilt in degrees, signed
  std::string audio_bitrate;       // such as "128k"
  std::string wm_position;         // "tl", "tr", "bl", "br", "center" or wmPos as given
  uint32_t shift_x = 0, shift_y = 0;  // pixels
  std::optional<std::filesystem::path> wm_image;  // filled by the runner from the watermark pick
  bool wm_temporary = false;       // the image is a downloaded file to delete after the copy
};

using Rng = std::mt19937_64;

// A generator seeded by the system, one per thread.
Rng& thread_rng();

// The enlarged side of the shift step for a frame side and shiftPx (held to
// 0 ... 100 thousandths). The draw and the graph builder must agree on it to
// the pixel, so both call this.
int32_t shift_enlarged_side(int32_t side, int32_t shift_px);

// W, H: the copy's output frame size (even, at least 2).
CopyVariant draw_variant(const FissionOptions& o, int32_t W, int32_t H, Rng& rng);

}  // namespace fissora
