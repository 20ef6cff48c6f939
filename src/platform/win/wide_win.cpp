// UTF-8 <-> UTF-16 conversions shared by the Windows implementations.
#include <windows.h>

#include <climits>
#include <vector>

#include "platform/win/wide.h"
#include "text/text.h"

namespace fissora::platform::win {

std::string narrow(std::wstring_view w) {
  std::string out;
  for (size_t i = 0; i < w.size(); ++i) {
    uint32_t c = static_cast<uint16_t>(w[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint16_t>(w[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    text::append_utf8(out, static_cast<char32_t>(c));
  }
  return out;
}

bool has_unpaired_surrogate(std::wstring_view w) {
  for (size_t i = 0; i < w.size(); ++i) {
    const wchar_t c = w[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
        ++i;
        continue;
      }
      return true;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) return true;
  }
  return false;
}

static std::optional<std::wstring> convert(std::string_view s, DWORD flags) {
  if (s.empty()) return std::wstring();
  if (s.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  const int len = static_cast<int>(s.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, flags, s.data(), len, nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring w(static_cast<size_t>(n), L'\0');
  if (::MultiByteToWideChar(CP_UTF8, flags, s.data(), len, w.data(), n) != n) return std::nullopt;
  return w;
}

std::wstring widen(std::string_view s) { return convert(s, 0).value_or(std::wstring()); }

std::optional<std::wstring> widen_exact(std::string_view s) { return convert(s, MB_ERR_INVALID_CHARS); }

// Quotes one argument so that CommandLineToArgvW (and the C runtime's own
// parser) gives it back unchanged: backslashes are literal except before a
// double quote, where they are doubled, and a quote is escaped.
static void append_argument(std::wstring& cmd, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    cmd += arg;
    return;
  }
  cmd += L'"';
  for (auto it = arg.begin();; ++it) {
    size_t backslashes = 0;
    while (it != arg.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == arg.end()) {
      // The closing quote follows: every backslash before it is doubled.
      cmd.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      cmd.append(backslashes * 2 + 1, L'\\');
      cmd += L'"';
    } else {
      cmd.append(backslashes, L'\\');
      cmd += *it;
    }
  }
  cmd += L'"';
}

// The program name is parsed differently from the arguments: up to the next
// quote when it starts with one, no escapes. A path cannot hold a quote.
std::wstring command_line(const std::wstring& program, const std::vector<std::wstring>& args) {
  std::wstring cmd = L"\"" + program + L"\"";
  for (const auto& a : args) {
    cmd += L' ';
    append_argument(cmd, a);
  }
  return cmd;
}

}  // namespace fissora::platform::win
