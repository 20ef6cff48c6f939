// A verify report for scripts (JSON) and for a person (a table).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "verify/verify.h"

namespace fissora {

// {"sources": [{"source", "error"?, "copies": [{"output", "copy", "source":
// {"match", "frames"}, "siblings": [{"output", "copy", "match", "frames"}],
// "ssim", "speed", "mirrored", "whole", "error"?}]}], "unpaired": [...],
// "summary": {...}}
nlohmann::ordered_json report_json(const VerifyReport& r);

// One block per source: each output with its verdicts and quality, then the totals.
std::string report_table(const VerifyReport& r);

}  // namespace fissora
