// File tests that std::filesystem answers the same way everywhere, and the
// text forms of paths that do not depend on the system's own encoding.
#include "platform/paths.h"

#include "text/text.h"

namespace fissora::platform {

namespace {
constexpr std::string_view kRefPrefix = "file://";
}  // namespace

std::string path_ref(const fs::path& p) {
  const std::string exact = path_arg(p);
  // A text that already begins with the prefix is written in the escaped
  // form too, or it would be decoded on the way back.
  if (text::is_valid_utf8(exact) && !text::starts_with(exact, kRefPrefix)) return exact;
  return std::string(kRefPrefix) + text::escape_non_utf8(exact);
}

fs::path text_path(const std::string& s) {
  if (text::starts_with(s, kRefPrefix)) return arg_path(text::percent_decode(std::string_view(s).substr(kRefPrefix.size())));
  return arg_path(s);
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

fs::path relative_path(const fs::path& src_dir, const fs::path& input) {
  // The scan joins the folder as given with the entry's path below it, so a
  // plain prefix test on components is exact here.
  // A trailing separator on the folder is an empty last component; it must
  // not use up a component of the input.
  auto i = input.begin();
  for (auto s = src_dir.begin(); s != src_dir.end(); ++s) {
    if (s->empty()) continue;
    if (i == input.end() || *s != *i) return input;
    ++i;
  }
  fs::path rel;
  for (; i != input.end(); ++i) rel /= *i;
  if (rel.empty()) return input;
  return rel;
}

std::string relative_name(const fs::path& src_dir, const fs::path& input) {
  return platform::path_text(relative_path(src_dir, input));
}

}  // namespace fissora::platform
