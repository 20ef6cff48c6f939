// UTF-8 <-> UTF-16 and command lines for the Windows implementations (not part of the
// platform interface: the core speaks UTF-8 only).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fissora::platform::win {

// Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view w);
// Invalid UTF-8 becomes U+FFFD.
std::wstring widen(std::string_view s);
// Nothing when the text is not valid UTF-8 (for arguments that must arrive exactly).
std::optional<std::wstring> widen_exact(std::string_view s);
bool has_unpaired_surrogate(std::wstring_view w);
// A CreateProcessW command line that CommandLineToArgvW and the C runtime
// split back into exactly `program` and `args`.
std::wstring command_line(const std::wstring& program, const std::vector<std::wstring>& args);

}  // namespace fissora::platform::win
