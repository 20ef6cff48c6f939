// The small per-user settings store. Windows: values under HKCU\SOFTWARE\zenmosoft
// (or the HKCU key named by FISSORA_SETTINGS_KEY); REG_SZ, REG_EXPAND_SZ (expanded)
// and REG_DWORD (decimal) values read as text.
// POSIX: one JSON object in $XDG_CONFIG_HOME (or ~/.config)/zenmosoft/settings.json.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/result.h"

namespace fissora::platform {

// A string value; nothing when the store, the value or its text is missing.
// A read failure (unreadable or malformed store) gives an error.
Result<std::optional<std::string>> settings_get(std::string_view name);
// Writes one value, keeping the others; the store file is replaced atomically.
Status settings_set(std::string_view name, std::string_view value);

}  // namespace fissora::platform
