/*
 * Turns raw fingerprint bytes into 32-bit items, reads the peak level out of a volume-detection
 * log, measures how far two item lists are apart, and names the sound kinds in words and display
 * text. The functions share no state; print_distance works on lists as parse_raw_print returns
 * them, while parse_max_volume lets a caller tell silence apart before any comparison.
 */
#include "verify/audio_print.h"

#include <bit>
#include <cstdlib>
#include <limits>

namespace fissora {

std::vector<uint32_t> parse_raw_print(std::string_view bytes) {
  std::vector<uint32_t> items;
  items.reserve(bytes.size() / 4);
  // The bound i + 4 <= size stops before a trailing partial word: 10 bytes give items from bytes
  // 0-3 and 4-7, and bytes 8-9 are dropped.
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    // The cast through unsigned char keeps bytes with the high bit set from sign-extending into
    // the upper bits of the item.
    const auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + k])); };
    items.push_back(b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24));
  }
  return items;
}

std::optional<double> parse_max_volume(std::string_view log) {
  static constexpr std::string_view kKey = "max_volume:";
  // rfind takes the last report when the log holds several.
  const size_t at = log.rfind(kKey);
  if (at == std::string_view::npos) return std::nullopt;
  // At most 32 characters after the key are copied, so strtod gets a terminated string; substr
  // clips at the end of the log.
  std::string rest(log.substr(at + kKey.size(), 32));
  size_t p = rest.find_first_not_of(' ');
  if (p == std::string::npos) return std::nullopt;
  if (rest.compare(p, 4, "-inf") == 0) return -std::numeric_limits<double>::infinity();
  char* end = nullptr;
  const double v = std::strtod(rest.c_str() + p, &end);
  // When strtod reads nothing, the value is absent rather than zero.
  if (end == rest.c_str() + p) return std::nullopt;
  return v;
}

std::optional<double> print_distance(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                                     int max_offset) {
  if (a.empty() || b.empty()) return std::nullopt;
  const int64_t na = static_cast<int64_t>(a.size()), nb = static_cast<int64_t>(b.size());
  // need is half the shorter print rounded up, and at least 1: prints of 7 and 20 items need an
  // overlap of 4.
  const int64_t need = std::max<int64_t>(1, (std::min(na, nb) + 1) / 2);
  std::optional<double> best;
  for (int64_t off = -max_offset; off <= max_offset; ++off) {
    // a[i] against b[i + off]
    const int64_t from = std::max<int64_t>(0, -off), to = std::min(na, nb - off);
    if (to - from < need) continue;
    uint64_t bits = 0;
    for (int64_t i = from; i < to; ++i) bits += static_cast<uint64_t>(std::popcount(a[i] ^ b[i + off]));
    const double rate = static_cast<double>(bits) / (32.0 * static_cast<double>(to - from));
    // On equal rates the earlier, more negative offset is kept.
    if (!best || rate < *best) best = rate;
  }
  return best;
}

std::string sound_kind_text(SoundKind k) {
  switch (k) {
    case SoundKind::NoTrack: return "无音轨";
    case SoundKind::Silent: return "静音";
    case SoundKind::TooShort: return "声音过短";
    case SoundKind::Sound: break;
  }
  return "";
}

const char* sound_kind_word(SoundKind k) {
  switch (k) {
    case SoundKind::NoTrack: return "none";
    case SoundKind::Silent: return "silent";
    case SoundKind::TooShort: return "short";
    case SoundKind::Sound: break;
  }
  return "sound";
}

}  // namespace fissora
