// The page's own starting values and quick presets. The page receives them
// in its generated schema (page_schema.h); there is no other copy.
//
// The core's defaults (job_config.h) are what a configuration written
// elsewhere gets for a missing member; the page's defaults below are what a
// new user starts from, and they differ in a few places.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "options/job_config.h"

namespace fissora {

inline constexpr uint64_t kPageFissionCount = 2;
// The quick preset a new user and `fissora run` start from.
inline constexpr std::string_view kDefaultPreset = "standard";

FissionOptions page_fission_defaults();
QualityOptions page_quality_defaults();
// Exactly "toLandscape" gives the landscape values; any other text the portrait ones.
ConvertOptions page_convert_defaults(std::string_view direction);

struct Preset {
  std::string id, name, desc;
  std::vector<std::string> on;   // item keys switched on
};

// light, standard, strong, extreme.
const std::vector<Preset>& presets();
std::optional<Preset> find_preset(std::string_view id);

// The on/off items of the fission page in display order (parameter switches
// such as wmRandomPos are not items), from fission_groups().
const std::vector<std::string>& fission_item_keys();

// The yes/no member of the fission options named `key`, or null.
bool* fission_switch(FissionOptions& o, std::string_view key);
const bool* fission_switch(const FissionOptions& o, std::string_view key);

// Every yes/no member off (wmRandomPos too, so the watermark takes its fixed
// position), then the preset's items on. Parameter values stay.
void apply_preset(FissionOptions& o, const Preset& p);

// {"defaults": {"fissionCount", "fission", "quality", "convert": {"toPortrait",
// "toLandscape"}}, "presets": [{id, name, desc, on}...]}
nlohmann::ordered_json presets_json();

}  // namespace fissora
