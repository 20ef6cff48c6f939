// The size of the small grey renditions that copies are compared on. The
// job's planning builds each copy's framing at this size too, so the check
// after a copy can show the source in that framing without a full-size pass.
#pragma once

#include <cstdint>

namespace fissora {

// Long edge of a rendition. The video signature reduces every frame to
// 32 x 32 block means anyway; at this size its verdicts agreed with
// full-size runs on the benchmark footage (bench/distinct_copies.sh).
inline constexpr int32_t kRenditionEdge = 160;

struct RenditionSize {
  int32_t width = 0, height = 0;
};

// The source's aspect within kRenditionEdge, even sides, at least 32.
RenditionSize rendition_size(int32_t width, int32_t height);

}  // namespace fissora
