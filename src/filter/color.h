// Colour text fit for FFmpeg: "#rrggbb" becomes "0xRRGGBB"; "0x..." is kept;
// anything else is black.
#pragma once

#include <string>
#include <string_view>

namespace fissora {

std::string ffmpeg_color(std::string_view text);

}  // namespace fissora
