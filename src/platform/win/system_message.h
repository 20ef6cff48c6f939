// The system's own wording for an error code, for the Windows implementations
// (the platform interface gives it out as os_error_text in platform/error.h).
#pragma once

#include <string>

namespace fissora::platform::win {

// FormatMessageW's text for `code` in UTF-8 without the line end it comes
// with; empty when there is none. `module` names a loaded DLL whose own
// message table explains its codes (winhttp.dll for 12001 and up); the
// system's table is searched after it. Language 0: the user's own language,
// as the rest of the system shows it.
std::string system_message(unsigned long code, const wchar_t* module = nullptr);

}  // namespace fissora::platform::win
