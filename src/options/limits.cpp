/*
 * Looks up the range the reader enforces for a member and formats numbers and ranges for messages.
 * Records whose past rule is Take are left out.
 */
#include "options/limits.h"

#include <cmath>
#include <cstdio>

namespace fissora {

std::optional<MemberRange> member_range(std::string_view record, std::string_view key) {
  const OptionRecord* r = find_option_record(record, key);
  // A missing record, a record without both bounds, and a Take range all give nullopt. A Take
  // range only bounds what the page offers.
  if (!r || !r->has_range() || r->past == PastRange::Take) return std::nullopt;
  return MemberRange{*r->min, *r->max, r->past};
}

std::string number_text(double x) {
  // Whole values below 1e17 print bare, so 99.0 gives "99". Others use 15 significant digits, so
  // 0.5 gives "0.5".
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
