#include "options/limits.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

#include "options/page_schema.h"

namespace fissora {

std::optional<MemberRange> member_range(std::string_view record, std::string_view key) {
  using Key = std::pair<std::string_view, std::string_view>;
  static const std::map<Key, MemberRange> ranges = [] {
    std::map<Key, MemberRange> m;
    for (const auto& c : page_controls()) {
      const FormField& f = *c.field;
      if (!f.min || !f.max) continue;
      if (f.type == "range") m.emplace(Key{c.record, f.key}, MemberRange{*f.min, *f.max, PastRange::Hold});
      else if (f.refuse_past_range) m.emplace(Key{c.record, f.key}, MemberRange{*f.min, *f.max, PastRange::Refuse});
    }
    m.emplace(Key{"kind", "fission"},
              MemberRange{static_cast<double>(kMinCopies), static_cast<double>(kMaxCopies), PastRange::Refuse});
    m.emplace(Key{"fission", "seed"}, MemberRange{0, static_cast<double>(kMaxSeed), PastRange::Refuse});
    return m;
  }();
  auto it = ranges.find(Key{record, key});
  if (it == ranges.end()) return std::nullopt;
  return it->second;
}

std::string number_text(double x) {
  if (std::isfinite(x) && std::fabs(x) < 1e17 && x == std::trunc(x)) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", x);
    return buf;
  }
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", x);
  return buf;
}

std::string range_text(const MemberRange& r) { return number_text(r.min) + " … " + number_text(r.max); }

}  // namespace fissora
