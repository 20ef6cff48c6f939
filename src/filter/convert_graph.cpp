#include "filter/convert_graph.h"

#include <cmath>
#include <optional>

#include "filter/color.h"
#include "options/choices.h"
#include "options/option_record.h"
#include "text/text.h"

namespace fissora {

namespace {

// "9:16" style ratio: exactly two parts, each a decimal number above 0.
std::optional<std::pair<double, double>> read_ratio(const std::string& ratio) {
  const auto parts = text::split(ratio, ':');
  if (parts.size() != 2) return std::nullopt;
  const auto w = text::parse_double(text::trim(parts[0]));
  const auto h = text::parse_double(text::trim(parts[1]));
  if (!w || !h || !(*w > 0) || !(*h > 0) || !std::isfinite(*w) || !std::isfinite(*h)) return std::nullopt;
  return std::pair{*w, *h};
}

}  // namespace

bool already_in_target_orientation(const ConvertOptions& o, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return false;
  const bool landscape = choices::direction().resolved_id(o.direction) == "toLandscape";
  return landscape == (height < width);
}

ConversionGraph build_conversion_graph(const ConvertOptions& o, const ConversionSource& src) {
  const bool landscape = choices::direction().resolved_id(o.direction) == "toLandscape";
  const double L = choices::tier().resolve(o.resolution)->value;
  const std::string_view mode = choices::convert_mode().resolved_id(o.mode);

  double rw = 0, rh = 0;
  if (o.ratio == "custom") {
    rw = o.customRatioW > 0 ? o.customRatioW : 9;
    rh = o.customRatioH > 0 ? o.customRatioH : 16;
  } else if (auto r = read_ratio(o.ratio)) {
    rw = r->first;
    rh = r->second;
  } else {
    rw = landscape ? 16 : 9;
    rh = landscape ? 9 : 16;
  }

  ConversionGraph g;
  // even_size rounds (NaN to 0), lifts below 2 to 2 and raises odd sides.
  if (landscape) {
    g.width = text::even_size(L);
    g.height = text::even_size(L * rh / rw);
  } else {
    g.height = text::even_size(L);
    g.width = text::even_size(L * rw / rh);
  }

  const std::string cw = std::to_string(g.width), ch = std::to_string(g.height);
  const std::string canvas = cw + ":" + ch;
  // Scaling to fit keeps the display shape of the source and may leave a
  // non-square sample aspect; the canvas is meant to be shown as cw x ch.
  const std::string tail = ",setsar=1,format=yuv420p[vout]";
  const std::string in = "[" + src.video + "]";

  if (mode == "color") {
    g.graph = in + "scale=" + canvas + ":force_original_aspect_ratio=decrease,pad=" + canvas +
              ":(ow-iw)/2:(oh-ih)/2:color=" + ffmpeg_color(o.bgColor) + tail;
  } else if (mode == "crop") {
    g.graph = in + "scale=" + canvas + ":force_original_aspect_ratio=increase,crop=" + canvas + tail;
  } else if (mode == "stretch") {
    g.graph = in + "scale=" + canvas + tail;
  } else if (mode == "rotate") {
    // A quarter turn is what makes a landscape picture portrait and back; a
    // picture that already lies that way would come out on its side.
    g.turn_left_out = already_in_target_orientation(o, src.width, src.height);
    g.graph = in + (g.turn_left_out ? "" : "transpose=1,") + "scale=" + canvas +
              ":force_original_aspect_ratio=increase,crop=" + canvas + tail;
  } else {
    const std::string sigma = text::fixed(held("convert", "blurSigma", o.blurSigma), 2);
    g.graph = in + "split=2[bg][fg];[bg]scale=" + canvas + ":force_original_aspect_ratio=increase,crop=" +
              canvas + ",gblur=sigma=" + sigma + "[bgb];[fg]scale=" + canvas +
              ":force_original_aspect_ratio=decrease[fgs];[bgb][fgs]overlay=(W-w)/2:(H-h)/2" + tail;
  }
  return g;
}

}  // namespace fissora
