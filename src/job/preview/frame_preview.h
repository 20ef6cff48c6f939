// One frame of the first source with the current settings applied: the first
// copy's picture graph run by the real ffmpeg on a single frame, so that a
// person sees what the settings do before starting a batch.
#pragma once

#include <string>

#include "options/job_config.h"
#include "text/result.h"

namespace fissora {

struct FramePreview {
  std::string file;         // the source, relative to the source folder
  int32_t width = 0, height = 0;   // the output frame size the job would write
  std::string jpeg;         // the frame, scaled to at most 720 pixels on its long side
  std::string note;         // what the preview leaves out, or ""
};

// Errors: tools not found, no video in the source folder, the probe's or
// ffmpeg's message.
Result<FramePreview> preview_frame(const JobConfig& config);

// {"file", "width", "height", "image": "data:image/jpeg;base64,...", "note"}
nlohmann::ordered_json frame_preview_json(const FramePreview& p);

}  // namespace fissora
