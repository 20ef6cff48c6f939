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

#include "filter/rendition.h"
#include "locate/tool_locator.h"
#include "text/result.h"
#include "verify/audio_print.h"
#include "verify/match_log.h"

namespace fissora {

namespace fs = std::filesystem;

struct Rendition {
  fs::path file;
  int64_t duration_us = 0;
};

// Decodes the video stream `stream` of `video` (a -map specifier; the first
// video stream by default) into `out` (Matroska, FFV1, grey) at `size`; a
// copy of another shape is stretched to it.
Result<Rendition> make_rendition(const ToolPaths& tools, const fs::path& video, const fs::path& out,
                                 RenditionSize size, const std::string& stream = "0:v:0");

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

// The copy against the source in the copy's own framing and timing:
// `geometry_graph` (CopyPlan::geometry_graph, output [vout]) turns the source
// into what the copy shows before its colour, texture, watermark and
// encoding, shrunk to `size` like the copy's rendition; one run, no file written.
Result<Quality> framed_quality(const fs::path& ffmpeg, const fs::path& source, const std::string& geometry_graph,
                               RenditionSize size, const Rendition& copy);

// The fingerprint of the first audio stream of `file` (FFmpeg's chromaprint
// muxer) and whether it holds sound at all (volumedetect in the same run);
// nothing is written. A file without an audio stream is NoTrack, not an error.
Result<AudioPrint> make_audio_print(const fs::path& ffmpeg, const fs::path& file);

}  // namespace fissora
