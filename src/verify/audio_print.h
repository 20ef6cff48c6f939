// Audio fingerprints: reading what FFmpeg's `chromaprint` muxer writes (raw
// 32-bit items, one per ~0.124 s of sound) and how far apart two of them are.
// Pure work on numbers and text, so that it can be tested without FFmpeg.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fissora {

// Below this bit error rate two sounds are taken for one recording ("同源音频").
// Measured (bench/distinct_copies.sh, README): a re-encode scores below
// 0.05, the speed changes of the "standard" preset 0.01-0.13, a 5 % tempo
// change 0.11-0.17, a pitch change of 2 % 0.13-0.24; copies with per-copy
// diversity 0.26 and more, unrelated sounds about 0.45.
inline constexpr double kSameSoundBelow = 0.2;

// Offsets tried when lining two prints up, in items each way (about 1.5 s):
// covers a trimmed start and the drift of a speed change.
inline constexpr int kPrintMaxOffset = 12;

enum class SoundKind {
  Sound,     // a fingerprint to compare
  NoTrack,   // the file has no audio stream
  Silent,    // the sound is silence throughout
  TooShort,  // too little sound for a fingerprint
};

struct AudioPrint {
  SoundKind kind = SoundKind::NoTrack;
  std::vector<uint32_t> items;
};

// Items of a raw fingerprint (little-endian 32-bit words; a trailing partial word is dropped).
std::vector<uint32_t> parse_raw_print(std::string_view bytes);

// The "max_volume: X dB" of FFmpeg's volumedetect filter; -inf (digital
// silence) as a very low number; absent when the log has none.
std::optional<double> parse_max_volume(std::string_view log);

// The lowest share of differing bits over the offsets -max_offset ...
// max_offset at which the prints overlap by at least half the shorter one;
// absent when they cannot be lined up (an empty print).
std::optional<double> print_distance(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                                     int max_offset = kPrintMaxOffset);

// "无音轨", "静音", "声音过短" for a sound that cannot be compared; "" for Sound.
std::string sound_kind_text(SoundKind k);
// "none", "silent", "short", "sound".
const char* sound_kind_word(SoundKind k);

}  // namespace fissora
