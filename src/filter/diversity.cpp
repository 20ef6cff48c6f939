#include "filter/diversity.h"

#include <algorithm>
#include <cmath>

#include "text/text.h"

namespace fissora {

DiversityPlan draw_diversity_plan(Rng& input_rng) {
  DiversityPlan p;
  std::shuffle(p.corners.begin(), p.corners.end(), input_rng);
  p.mirror_first = std::bernoulli_distribution(0.5)(input_rng);
  p.fps_start = static_cast<uint8_t>(
      std::uniform_int_distribution<uint32_t>(0, kDiversityFrameRates.size() - 1)(input_rng));
  p.pitch_up_first = std::bernoulli_distribution(0.5)(input_rng);
  p.bright_first = std::bernoulli_distribution(0.5)(input_rng);
  return p;
}

DiversityDraw draw_diversity(const DiversityPlan& plan, uint64_t copy_index, Rng& rng) {
  const uint64_t i = copy_index < 1 ? 0 : copy_index - 1;
  const uint8_t corner = plan.corners[i % 4] & 3;
  DiversityDraw d;
  d.zoom = uniform_closed(rng, kDiversityZoomMin, kDiversityZoomMax);
  // Near the corner, never at the centre: a centred window keeps the picture
  // matched however much it is enlarged.
  const double jx = uniform_closed(rng, 0.0, kDiversityCornerJitter);
  const double jy = uniform_closed(rng, 0.0, kDiversityCornerJitter);
  d.frame_x = (corner & 1) ? 1.0 - jx : jx;
  d.frame_y = (corner & 2) ? 1.0 - jy : jy;
  d.mirror = plan.mirror_first != (((i % 2) != 0) != (((i / 4) % 2) != 0));
  const double tilt = uniform_closed(rng, kDiversityTiltMin, kDiversityTiltMax);
  d.tilt = std::bernoulli_distribution(0.5)(rng) ? tilt : -tilt;
  d.temperature = static_cast<int32_t>(
      std::uniform_int_distribution<int32_t>(kDiversityTempMin / 100, kDiversityTempMax / 100)(rng) * 100);
  d.gamma = uniform_closed(rng, kDiversityGammaMin, kDiversityGammaMax);
  d.fps = kDiversityFrameRates[(plan.fps_start + i) % kDiversityFrameRates.size()];
  // Sound, drawn after the picture so that its values stay as they were.
  const bool far = (i / 2) % 2 != 0;
  const double pitch = far ? uniform_closed(rng, kDiversityPitchFarMin, kDiversityPitchFarMax)
                           : uniform_closed(rng, kDiversityPitchNearMin, kDiversityPitchNearMax);
  d.pitch = plan.pitch_up_first != (i % 2 != 0) ? pitch : -pitch;
  const double tone = uniform_closed(rng, kDiversityToneMin, kDiversityToneMax);
  d.tone = plan.bright_first != (((i % 2) != 0) != (((i / 2) % 2) != 0)) ? tone : -tone;
  d.shift_ms = std::uniform_int_distribution<int32_t>(kDiversityShiftMinMs, kDiversityShiftMaxMs)(rng);
  return d;
}

std::string diversity_description(const DiversityDraw& d) {
  static const char* kCorner[4] = {"左上", "右上", "左下", "右下"};
  const int corner = (d.frame_x > 0.5 ? 1 : 0) | (d.frame_y > 0.5 ? 2 : 0);
  std::string s = "构图+" + text::fixed(d.zoom, 1) + "%" + kCorner[corner];
  if (d.mirror) s += " 镜像";
  s += " 倾斜" + text::fixed(d.tilt, 1) + "°";
  s += " " + std::to_string(d.temperature) + "K";
  s += " γ" + text::fixed(d.gamma, 2);
  s += " " + text::fixed(d.fps, 0) + "fps";
  if (d.pitch != 0) s += std::string(" 音调") + (d.pitch > 0 ? "+" : "") + text::fixed(d.pitch, 1) + "%";
  if (d.tone != 0) s += std::string(d.tone > 0 ? " 高音+" : " 低音+") + text::fixed(std::fabs(d.tone), 1) + "dB";
  if (d.shift_ms > 0) s += " 起点" + std::to_string(d.shift_ms) + "ms";
  return s;
}

}  // namespace fissora
