// One record per member of the job configuration, with every fact that is
// known about it: its range and what the reader does past it, how the page
// shows it, where the run log names it, the terminal flag that sets it and
// whether the verify rendition keeps it. The member's name, type and core
// default are its declaration in job_config.h, which the record is joined
// with (`type`, `def`).
//
// Everything that needs one of these facts reads it here: the configuration
// reader, the page's schema, the enabled-items log line, the terminal flags
// and the graph builders' holds. A graph holds a value to exactly the range
// the reader holds it to.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "options/choices.h"

namespace fissora {

// What the reader does with a number past the record's range: a slider's
// value is held to it with a warning (a settings file of an older version
// still loads); a count or size that no one can mean past its range is
// refused. A few ranges bound only what the page offers: past them the value
// is taken as given (the graph makes sense of any value).
enum class PastRange { Hold, Refuse, Take };

// Hides a control while option `key` equals `value` (is) or differs from it
// (not). `value` is JSON text: "true", "\"none\"".
struct HideRule {
  std::string_view key;
  bool while_equal;
  std::string_view value;
};

inline HideRule hide_while(std::string_view key, std::string_view value) { return {key, true, value}; }
inline HideRule hide_unless(std::string_view key, std::string_view value) { return {key, false, value}; }

struct OptionRecord {
  std::string_view record;              // "fission", "convert", "quality"; "kind" for the copy count
  std::string_view id;                  // the member's JSON name
  // How the page shows it: "item" (an on/off card of the fission page),
  // "range", "number", "select", "switch", "color", "text"; "" for none.
  std::string_view control = {};
  std::string_view label = {};
  std::optional<double> min = {}, max = {}, step = {};
  std::optional<std::string_view> unit = {};
  std::optional<int> digits = {};       // decimals of a slider's caption
  PastRange past = PastRange::Hold;
  const ChoiceSet* choices = nullptr;
  std::vector<HideRule> hide = {};
  std::string_view group = {};          // the page group: a fission group's id, a quality group, a conversion card
  std::string_view item = {};           // a parameter: the item whose card shows it
  std::string_view desc = {};
  std::string_view badge = {};
  // The name in the run log's "已启用" line; "" when the line does not list
  // it. The line lists the items in the order of the table.
  std::string_view log = {};
  std::string_view cli = {};            // the terminal flag that sets it
  // A colour, texture or overlay step: the verify rendition (the copy's
  // framing and timing only) leaves it out.
  bool leaves_rendition = false;

  // Joined from the declaration: "bool", "i32", "f64", "string", "u64", and the core default.
  std::string_view type = {};
  nlohmann::ordered_json def = {};

  bool has_range() const { return min.has_value() && max.has_value(); }
  // x held to the range (unchanged without one).
  double hold(double x) const;
};

// Every record: the fission records in the order of the page's cards (which
// is also the run log's order), then the copy count, the quality and the
// conversion records.
const std::vector<OptionRecord>& option_records();

// The record of member `id` of `record`; null when there is none.
const OptionRecord* find_option_record(std::string_view record, std::string_view id);
// The same for a member every build has (a missing one is a programming error).
const OptionRecord& option_record(std::string_view record, std::string_view id);

// A member's value held to its record's range, as the reader holds it.
double held(std::string_view record, std::string_view id, double x);
int64_t held_int(std::string_view record, std::string_view id, int64_t x);

}  // namespace fissora
