// How an option appears on the page: the control, its label, its range and
// when it hides. The page's schema (page_schema.h) is written from these rows
// and from the choice tables; the starting value of every control is the
// page default of its member, never a copy here.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "options/choices.h"

namespace fissora {

// Hides a control while option `key` equals `value` (is) or differs from it
// (not). `value` is JSON text: "true", "\"none\"".
struct HideRule {
  std::string_view key;
  bool while_equal;
  std::string_view value;
};

struct FormField {
  std::string_view key;
  std::string_view type;   // "range", "number", "select", "switch", "color", "text"
  std::string_view label;
  std::optional<double> min, max, step;
  std::optional<std::string_view> unit;
  std::optional<int> digits;
  const ChoiceSet* options = nullptr;   // for "select"
  std::vector<HideRule> hide;
  // A typed size whose range is a hard limit: a value past it is refused
  // when a configuration is read. A slider's range instead holds the value.
  bool refuse_past_range = false;
};

inline HideRule hide_while(std::string_view key, std::string_view value) { return {key, true, value}; }
inline HideRule hide_unless(std::string_view key, std::string_view value) { return {key, false, value}; }

// A slider with its caption's unit and decimals.
inline FormField range(std::string_view key, std::string_view label, double min, double max, double step,
                       std::string_view unit, int digits) {
  return {key, "range", label, min, max, step, unit, digits, nullptr, {}};
}
inline FormField plain_range(std::string_view key, std::string_view label, double min, double max, double step,
                             std::vector<HideRule> hide = {}) {
  return {key, "range", label, min, max, step, std::nullopt, std::nullopt, nullptr, std::move(hide)};
}
inline FormField number(std::string_view key, std::string_view label, double min, double max,
                        std::vector<HideRule> hide = {}) {
  return {key, "number", label, min, max, std::nullopt, std::nullopt, std::nullopt, nullptr, std::move(hide)};
}
// A size typed into a box: past its range no value can be meant (the encoder
// fails on it), so the reader refuses it.
inline FormField size_number(std::string_view key, std::string_view label, double min, double max,
                             std::vector<HideRule> hide = {}) {
  FormField f = number(key, label, min, max, std::move(hide));
  f.refuse_past_range = true;
  return f;
}
inline FormField select(std::string_view key, std::string_view label, const ChoiceSet& options,
                        std::vector<HideRule> hide = {}) {
  return {key, "select", label, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, &options,
          std::move(hide)};
}
inline FormField simple(std::string_view key, std::string_view type, std::string_view label,
                        std::vector<HideRule> hide = {}) {
  return {key, type, label, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, nullptr,
          std::move(hide)};
}

}  // namespace fissora
