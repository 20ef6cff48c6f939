// The installed browser that can show one page as an application window
// (`--app=URL`: no tabs, no address bar). Windows: Microsoft Edge, which every
// Windows 10/11 system has; POSIX: Chromium-family browsers on PATH.
// FISSORA_APP_BROWSER names the program to use instead (tests, other browsers).
#pragma once

#include <filesystem>
#include <optional>

namespace fissora::platform {

std::optional<std::filesystem::path> app_browser();

}  // namespace fissora::platform
