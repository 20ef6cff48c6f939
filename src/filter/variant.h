// The random values of one fission copy. Drawn once per copy from a
// generator that depends only on the job's seed, the input's name and the
// copy number, so a job run again with the same seed draws the same values,
// and one copy can be redone alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "filter/diversity.h"
#include "options/job_config.h"
#include "text/rng.h"

namespace fissora {

struct CopyVariant {
  double speed = 1.0;              // playback factor
  double rotation = 0.0;           // tilt in degrees, signed
  std::string audio_bitrate;       // such as "128k"
  std::string wm_position;         // "tl", "tr", "bl", "br", "center" or wmPos as given
  uint32_t shift_x = 0, shift_y = 0;  // pixels
  std::optional<std::filesystem::path> wm_image;  // filled by the runner from the watermark pick
  bool wm_temporary = false;       // the image is a downloaded file to delete after the copy
  std::optional<DiversityDraw> diversity;  // present when the diversity option is on
};


// The enlarged side of the shift step for a frame side and shiftPx (held to
// its record's range, in thousandths of the side). The draw and the graph builder must agree on it to
// the pixel, so both call this.
int32_t shift_enlarged_side(int32_t side, int32_t shift_px);

// W, H: the copy's output frame size (even, at least 2). With the diversity
// option on, its values are drawn after all others (so the others do not
// change with it) for copy `copy_index` of `copies` of one input, whose
// shared draws come from `input_rng` (see draw_diversity).
CopyVariant draw_variant(const FissionOptions& o, int32_t W, int32_t H, Rng& rng);
CopyVariant draw_variant(const FissionOptions& o, int32_t W, int32_t H, Rng& rng, const DiversityPlan& plan,
                         uint64_t copy_index);

}  // namespace fissora
