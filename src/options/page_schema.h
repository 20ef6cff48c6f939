// The page's schema, written by the core: the fission groups with their items
// and controls, the presets, the quality fields, the conversion modes, tiers,
// ratios and the conversion pages' own controls, and the page's starting
// values. The shells serve it to the page as js/schema.js (window.ZM; the maker's prefix, product/product.h.in), so the
// page holds no list of its own.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "options/page_form.h"

namespace fissora {

// {"FISSION_GROUPS", "PRESETS", "QUALITY_FIELDS", "CONVERT_MODES", "TIERS",
//  "RATIOS": {"toPortrait", "toLandscape"},
//  "CONVERT_FORM": {"size": [fields], "cards": [{group, desc, hideWhen, fields}]}, "defaults"}
nlohmann::ordered_json page_schema_json();

// Every control of the page with the record whose member it sets
// ("fission", "convert" or "quality"); the rows live as long as the program.
struct PageControl {
  std::string_view record;
  const FormField* field;
};
std::vector<PageControl> page_controls();

// The script that publishes the schema on window.ZM, deeply frozen, with
// ratioOptions(direction) beside the data.
std::string page_schema_script();

}  // namespace fissora
