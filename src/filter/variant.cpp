#include "filter/variant.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "options/choices.h"
#include "options/option_record.h"
#include "text/text.h"

namespace fissora {

namespace {

uint32_t uniform_to(Rng& rng, uint32_t m) {
  std::uniform_int_distribution<uint32_t> d(0, m);
  return d(rng);
}

// One of the table's words, each equally likely, in the table's order.
std::string pick(Rng& rng, const ChoiceSet& set) {
  std::uniform_int_distribution<size_t> d(0, set.choices.size() - 1);
  return std::string(set.choices[d(rng)].id);
}

uint32_t shift_margin(int32_t side, int32_t shift_px) {
  const int64_t margin = int64_t{shift_enlarged_side(side, shift_px)} - side;
  return margin > 0 ? static_cast<uint32_t>(margin) : 0;
}

}  // namespace

int32_t shift_enlarged_side(int32_t side, int32_t shift_px) {
  const double f = static_cast<double>(held_int("fission", "shiftPx", shift_px)) / 1000.0;
  return text::even_size(static_cast<double>(side) * (1.0 + f));
}

CopyVariant draw_variant(const FissionOptions& o, int32_t W, int32_t H, Rng& rng) {
  return draw_variant(o, W, H, rng, DiversityPlan{}, 1);
}

CopyVariant draw_variant(const FissionOptions& o, int32_t W, int32_t H, Rng& rng, const DiversityPlan& plan,
                         uint64_t copy_index) {
  CopyVariant v;

  if (o.speed) {
    // Each end is held to its record's range, well within what the tempo
    // filters can play; the slowest range ends at 1 and the fastest starts
    // there, so the two can never be the wrong way round.
    const double lo = held("fission", "speedMin", o.speedMin);
    const double hi = held("fission", "speedMax", o.speedMax);
    v.speed = uniform_closed(rng, lo, hi);
  }

  if (o.rotate) {
    const double r = held("fission", "rotateMax", o.rotateMax);
    const double magnitude = uniform_closed(rng, std::min(r, 1.0), r);
    const bool keep_sign = std::bernoulli_distribution(0.5)(rng);
    v.rotation = keep_sign ? magnitude : -magnitude;
  }

  v.audio_bitrate = o.audioBitrateRandom ? pick(rng, choices::fission_audio_bitrate()) : o.audioBitrate;
  v.wm_position = o.wmRandomPos ? pick(rng, choices::wm_position()) : o.wmPos;

  if (o.shift) {
    v.shift_x = uniform_to(rng, shift_margin(W, o.shiftPx));
    v.shift_y = uniform_to(rng, shift_margin(H, o.shiftPx));
  }

  if (o.diversity) v.diversity = draw_diversity(plan, copy_index, rng);
  return v;
}

}  // namespace fissora
