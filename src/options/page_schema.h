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

#include "options/option_record.h"

namespace fissora {

// {"FISSION_GROUPS", "FISSION_COUNT", "PRESETS", "QUALITY_FIELDS", "CONVERT_MODES", "TIERS",
//  "RATIOS": {"toPortrait", "toLandscape"},
//  "CONVERT_FORM": {"size": [fields], "cards": [{group, desc, hideWhen, fields}]}, "defaults"}
// `more`: members other parts of the core add (the job's stage labels, the
// software encoder), published beside the option tables.
nlohmann::ordered_json page_schema_json(const nlohmann::ordered_json& more = nlohmann::ordered_json::object());

// The script that publishes the schema on window.ZM, deeply frozen, with
// ratioOptions(direction) beside the data.
std::string page_schema_script(const nlohmann::ordered_json& more = nlohmann::ordered_json::object());

}  // namespace fissora
