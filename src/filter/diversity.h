// Per-copy diversity: a few more values drawn per copy so that no copy is
// taken for the same video as its source or as a sibling by a near-duplicate
// detector (the MPEG-7 video signature), without visible damage.
//
// What breaks a whole-video match was measured (bench/distinct_copies.sh):
// colour changes, a centred crop and small tilts leave copies matched; an
// off-centre framing of a slightly enlarged picture, a mirror and a frame
// rate change do not. So each copy gets an enlarged picture whose window sits
// near one corner, and siblings get different corners and alternating
// mirrors: two siblings never share both, whatever the draws.
//
// The sound is told apart by its audio fingerprint (Chromaprint: chroma, the
// energy per semitone, over time). Measured on a melody and on speech-like
// sound: a spectral tilt of 6 dB and a start shift of up to half a
// fingerprint frame move it by 0.02-0.08 only, a pitch change is what
// counts. Against the source +-5.5 % and more gives 0.27-0.37; between two
// copies, opposite directions give 0.27 and more, but the same direction
// needs the pitches about 6 % apart. So copies take pitch slots the way they
// take corners: the first two a semitone up and down, the next two a bit over
// two semitones the other way round, every slot apart from the source and
// from the others. The tilt and the shift are small extras on top; the tilt
// stays at 1-2 dB a shelf, as 3 dB already moved the loudness of speech with
// hiss by almost 2 LU.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "text/rng.h"

namespace fissora {

// Ranges of the draws.
inline constexpr double kDiversityZoomMin = 6.0;    // percent enlargement
inline constexpr double kDiversityZoomMax = 9.0;
inline constexpr double kDiversityCornerJitter = 0.15;  // how far from its corner a window may sit (share of the margin)
inline constexpr double kDiversityTiltMin = 0.5;    // degrees
inline constexpr double kDiversityTiltMax = 1.5;
inline constexpr int32_t kDiversityTempMin = 5800;  // kelvin; 6500 leaves the colours as they are
inline constexpr int32_t kDiversityTempMax = 7200;
inline constexpr double kDiversityGammaMin = 0.96;
inline constexpr double kDiversityGammaMax = 1.04;
inline constexpr std::array<double, 3> kDiversityFrameRates = {24.0, 25.0, 30.0};
inline constexpr double kDiversityPitchNearMin = 5.5;   // percent, copies 1-2 of every four
inline constexpr double kDiversityPitchNearMax = 6.5;
inline constexpr double kDiversityPitchFarMin = 13.0;   // percent, copies 3-4 of every four
inline constexpr double kDiversityPitchFarMax = 14.0;
inline constexpr double kDiversityToneMin = 1.0;        // dB of each shelf, bass against treble
inline constexpr double kDiversityToneMax = 2.0;
inline constexpr int32_t kDiversityShiftMinMs = 20;     // sound and picture start this much later in the source
inline constexpr int32_t kDiversityShiftMaxMs = 60;

struct DiversityDraw {
  double zoom = 0;                  // percent the picture is enlarged before the frame is cut back out
  double frame_x = 0.5, frame_y = 0.5;  // window position in the enlarged picture, 0 (left/top) ... 1 (right/bottom)
  bool mirror = false;
  double tilt = 0;                  // degrees, signed
  int32_t temperature = 6500;       // kelvin
  double gamma = 1.0;
  double fps = 0;                   // output frame rate
  double pitch = 0;                 // percent, signed; the length stays
  double tone = 0;                  // dB, signed: > 0 treble up and bass down, < 0 the other way
  int32_t shift_ms = 0;             // cut from the start of picture and sound, held at the end
};

// The draws shared by the copies of one input: the order in which they take
// the four corners, whether the first is mirrored, and where the frame-rate
// cycle starts.
struct DiversityPlan {
  std::array<uint8_t, 4> corners = {0, 1, 2, 3};   // 0 top left, 1 top right, 2 bottom left, 3 bottom right
  bool mirror_first = false;
  uint8_t fps_start = 0;
  bool pitch_up_first = false;
  bool bright_first = false;
};

DiversityPlan draw_diversity_plan(Rng& input_rng);

// Copy i (1-based) takes corner corners[(i-1) % 4]; its mirror alternates
// with i and flips again with every round of four, so copies that share a
// corner never share the mirror; its frame rate cycles through the list.
// Its pitch goes the other way from the copy before it, a semitone for the
// first two of every four and two for the next two; its tilt alternates
// like the mirror.
DiversityDraw draw_diversity(const DiversityPlan& plan, uint64_t copy_index, Rng& rng);

// "reframe" text of the copy description:
// "构图+7.5%右上 镜像 倾斜-0.8° 6800K γ1.02 30fps 音调+5.8% 高音+3.0dB 起点40ms".
std::string diversity_description(const DiversityDraw& d);

}  // namespace fissora
