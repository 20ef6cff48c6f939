// Presets a person saves from the page: a name and the fission page's
// settings (items and their values, the number of copies, the output
// quality) as they stood. They live beside the four built-in presets, which
// stay as they are: a saved preset can never take a built-in one's name.
// The list is kept as one JSON text; every change here is pure and gives
// the new list or the reason it was refused.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "options/job_config.h"
#include "text/result.h"

namespace fissora {

inline constexpr size_t kPresetNameMax = 20;   // characters, as a card shows them

struct UserPreset {
  std::string name;
  uint64_t fissionCount = 1;
  FissionOptions fission;
  QualityOptions quality;
};

// The stored list; an absent or blank text is an empty list. A text that is
// not such a list is an error (the caller keeps it and writes nothing).
Result<std::vector<UserPreset>> read_user_presets(std::string_view text);
std::string user_presets_text(const std::vector<UserPreset>& list);
// [{"name", "fissionCount", "fission", "quality"}...], the page's shape.
nlohmann::ordered_json user_presets_json(const std::vector<UserPreset>& list);

// The name trimmed, or why it cannot be used: empty, longer than
// kPresetNameMax characters, or the name of a built-in or another saved
// preset (`except`: the one being renamed).
Result<std::string> check_preset_name(const std::vector<UserPreset>& list, std::string_view name,
                                      std::string_view except = {});

// `settings`: {"fissionCount", "fission", "quality"} as the page holds them,
// read as a job would read them. A new name is added at the end.
Result<std::vector<UserPreset>> save_user_preset(std::vector<UserPreset> list, std::string_view name,
                                                 const nlohmann::ordered_json& settings);
Result<std::vector<UserPreset>> rename_user_preset(std::vector<UserPreset> list, std::string_view name,
                                                   std::string_view to);
Result<std::vector<UserPreset>> delete_user_preset(std::vector<UserPreset> list, std::string_view name);

}  // namespace fissora
