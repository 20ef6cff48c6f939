// The up-front look at the watermark folder's images: each is decoded once
// by ffprobe, the way every copy will read it, so that an image no copy
// could use is left out before the first encode instead of failing every
// copy that draws it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fissora {

namespace fs = std::filesystem;

// The largest side of a watermark image a job takes. Every copy decodes its
// image and scales it to the frame; a 16000 x 16000 picture costs over a
// minute and more than a gigabyte per copy for a translucent overlay that a
// 4K frame shows at 3840 at most, so larger images are left out with their size named.
inline constexpr int kMaxWatermarkSide = 4096;

struct WatermarkCheck {
  std::vector<fs::path> usable;      // in the order given
  std::vector<std::string> left_out;   // each image left out, as "name（why）"
};

// `cancelled` is asked between images and ends a running probe. With a
// `memory` file (watermark_memory.h), an image that passed there for this
// ffprobe and is unchanged is taken without reading it again, and the passes
// of this check are kept there.
WatermarkCheck check_watermark_images(const fs::path& ffprobe, const std::vector<fs::path>& images,
                                      const std::function<bool()>& cancelled = {},
                                      const std::optional<fs::path>& memory = std::nullopt);

}  // namespace fissora
