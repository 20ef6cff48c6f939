/*
 * Scales a frame size so that its long edge is kRenditionEdge while keeping the aspect ratio.
 */
#include "filter/rendition.h"

#include <algorithm>

#include "text/text.h"

namespace fissora {

RenditionSize rendition_size(int32_t width, int32_t height) {
  if (width < 1 || height < 1) return {kRenditionEdge, kRenditionEdge};
  // For example, 1920 x 1080 gives f = 160 / 1920, so the sides start from 160 and 90.
  const double f = static_cast<double>(kRenditionEdge) / std::max(width, height);
  auto side = [&](int32_t s) { return std::max<int32_t>(32, text::even_size(s * f)); };
  return {side(width), side(height)};
}

}  // namespace fissora
