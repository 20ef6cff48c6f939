// What the page shows of the core beyond the option tables: the job's stage
// labels and the software encoder's id. Served in the page's schema beside
// the option tables (options/page_schema.h), which cannot know them.
#pragma once

#include <nlohmann/json.hpp>

namespace fissora {

// {"STAGES": {"encoding": "编码中", ...}, "SOFTWARE_ENCODER": "libx264"}
nlohmann::ordered_json page_words_json();

}  // namespace fissora
