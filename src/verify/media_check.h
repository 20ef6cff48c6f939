// The FFmpeg runs behind a distinctness check. Every video is decoded once
// into a small grey lossless rendition; the signature comparison and the
// quality figure then work on renditions only, so checking N copies costs N
// full decodes plus cheap comparisons.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "config/tool_locator.h"
#include "text/result.h"
#include "verify/match_log.h"

namespace fissora {

namespace fs = std::filesystem;

// Long edge of a rendition. The signature reduces every frame to 32 x 32
// block means anyway; at this size the verdicts agreed with full-size runs
// on the benchmark footage (bench/distinct_copies.sh).
inline constexpr int32_t kRenditionEdge = 160;

struct RenditionSize {
  int32_t width = 0, height = 0;
};

// The source's aspect within kRenditionEdge, even sides, at least 32.
RenditionSize rendition_size(int32_t width, int32_t height);

struct Rendition {
  fs::path file;
  int64_t duration_us = 0;
};

// Decodes the first video stream of `video` into `out` (Matroska, FFV1, grey)
// at `size`; a copy of another shape is stretched to it.
Result<Rendition> make_rendition(const ToolPaths& tools, const fs::path& video, const fs::path& out,
                                 RenditionSize size);

// The rendition of what a copy would show with its framing and timing only:
// `geometry_graph` (build_geometry_graph, output [vout]) applied to the source.
Result<Rendition> make_reference_rendition(const ToolPaths& tools, const fs::path& source,
                                           const std::string& geometry_graph, const fs::path& out,
                                           RenditionSize size);

// One signature run over all renditions: the verdict of every pair (i, j), i < j.
Result<std::map<std::pair<int, int>, Match>> compare_signatures(const fs::path& ffmpeg,
                                                                const std::vector<fs::path>& renditions);

struct Quality {
  double ssim = 0;       // mean SSIM of time-aligned frames
  double speed = 1;      // the playback factor at which the frames lined up best
  bool mirrored = false; // the copy lines up with the source mirrored left to right
  bool framed = false;   // compared with the source in the copy's own framing and timing
};

// The copy's frames are mapped back onto the source's timeline (its time
// stretched by the speed factor) before they are compared, so a copy played
// faster or slower is compared with the frames it shows, not frame i with
// frame i. The factor starts from the duration ratio and is searched in
// small steps around it, for the source as it is and mirrored, in one run.
Result<Quality> aligned_quality(const fs::path& ffmpeg, const Rendition& source, const Rendition& copy);

}  // namespace fissora
