// The one file that speaks to libarchive, through its calls
// (components/archive_calls.h).
#include "components/package_archive.h"

#include <memory>
#include <string>
#include <vector>

#include "components/archive_calls.h"
#include "platform/paths.h"
#include "platform/text_locale.h"
#include "text/text.h"

namespace fissora {

namespace {

// Splits on both slash kinds and keeps empty pieces: "a//b/" gives ["a","","b",""], and "" gives
// [""]. The result is therefore never empty.
std::vector<std::string> components_of(std::string_view path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (c == '/' || c == '\\') {
      parts.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  parts.push_back(std::move(cur));
  return parts;
}

// A leading slash of either kind, or a second character ':' as in "C:x", counts as absolute.
bool is_absolute_text(std::string_view p) {
  if (p.empty()) return false;
  if (p[0] == '/' || p[0] == '\\') return true;
  // "C:" and the like: absolute or drive-relative on Windows, refused everywhere.
  return p.size() >= 2 && p[1] == ':';
}

// Deleters for unique_ptr that free through the loaded table, since the archive functions are not
// called directly.
struct ReadCloser {
  const ArchiveCalls* la;
  void operator()(archive* a) const { la->read_free(a); }
};
struct WriteCloser {
  const ArchiveCalls* la;
  void operator()(archive* a) const { la->write_free(a); }
};

// Prefers the UTF-8 form, then the raw form, then "" when libarchive has neither.
const char* entry_text(const char* utf8, const char* raw) { return utf8 ? utf8 : (raw ? raw : ""); }

#ifdef _WIN32
// libarchive for Windows keeps names as UTF-16 and makes its narrow forms
// through the ANSI code page, which loses Chinese: take the UTF-16 itself.
std::string wide_text(const wchar_t* w, const char* fallback) {
  // Without a UTF-16 name, the narrow text chosen by entry_text is used.
  if (!w) return fallback;
  const std::wstring_view v(w);
  return text::wtf8_from_utf16(std::u16string(v.begin(), v.end()));
}
#define FISSORA_ENTRY_TEXT(la, entry, what) wide_text(la.entry_##what##_w(entry), entry_text(la.entry_##what##_utf8(entry), la.entry_##what(entry)))
#else
#define FISSORA_ENTRY_TEXT(la, entry, what) std::string(entry_text(la.entry_##what##_utf8(entry), la.entry_##what(entry)))
#endif

// Points an entry at where it is written.
void set_entry_path(const ArchiveCalls& la, archive_entry* entry, const std::filesystem::path& p, bool hardlink) {
#ifdef _WIN32
  if (hardlink) la.entry_copy_hardlink_w(entry, p.c_str());
  else la.entry_copy_pathname_w(entry, p.c_str());
#else
  const std::string t = platform::path_text(p);
  if (hardlink) la.entry_update_hardlink_utf8(entry, t.c_str());
  else la.entry_update_pathname_utf8(entry, t.c_str());
#endif
}

constexpr const char* kUnpackStopped = "已取消";

}  // namespace

// Refuses empty and absolute paths and any ".." piece. It also refuses paths made only of "." and
// empty pieces, such as "./", which name no file below the destination.
bool is_safe_entry_path(std::string_view path) {
  if (path.empty() || is_absolute_text(path)) return false;
  bool any = false;
  for (const auto& part : components_of(path)) {
    if (part == "..") return false;
    if (!part.empty() && part != ".") any = true;
  }
  return any;
}

// Walks the target from the link's folder and refuses it as soon as the depth drops below zero.
// With entry "a/b/l" (depth 2), "../../x" is accepted and "../../../x" is refused, even if the
// target later climbs back.
bool is_safe_link_target(std::string_view entry_path, std::string_view target) {
  if (target.empty() || is_absolute_text(target)) return false;
  // Depth of the folder that holds the link, then walk the target from there.
  int depth = 0;
  auto parts = components_of(entry_path);
  // Drops the link's own name. This is safe because components_of always returns at least one
  // piece.
  parts.pop_back();
  for (const auto& part : parts) {
    if (part == "..") return false;
    if (!part.empty() && part != ".") ++depth;
  }
  for (const auto& part : components_of(target)) {
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
  }
  return true;
}

Status unpack_7z(const std::filesystem::path& archive_file, const std::filesystem::path& dest,
                 const UnpackLimits& limits) {
  // Entry names are UTF-16 in the package; libarchive hands them over in the
  // thread's locale, which must be able to hold Chinese.
  const auto& loaded = archive_calls();
  if (!loaded) return make_error(loaded.error());
  const ArchiveCalls& la = loaded.value();
  // The scope stays alive until the function returns, covering every header read.
  const platform::Utf8TextScope utf8_names;
  std::unique_ptr<archive, ReadCloser> in(la.read_new(), ReadCloser{&la});
  std::unique_ptr<archive, WriteCloser> out(la.write_disk_new(), WriteCloser{&la});
  if (!in || !out) return make_error("archive: out of memory");
  la.read_support_format_7zip(in.get());
  // The library's own guards as well as the checks below: no "..", no
  // writing through a link that an earlier entry planted.
  la.write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT);
#ifdef _WIN32
  // The archive is read in 64 KiB blocks.
  int r = la.read_open_filename_w(in.get(), archive_file.c_str(), 64 * 1024);
#else
  int r = la.read_open_filename(in.get(), archive_file.c_str(), 64 * 1024);
#endif
  // error_string may return null, so each error path falls back to a fixed text.
  if (r != ARCHIVE_OK) return make_error(la.error_string(in.get()) ? la.error_string(in.get()) : "cannot open archive");

  archive_entry* entry = nullptr;
  uint64_t entries = 0, bytes = 0;
  // The stop flag is polled before each header and before writing each data block.
  const auto stopped = [&] { return limits.stop && limits.stop->load(); };
  while (true) {
    if (stopped()) return make_error(kUnpackStopped);
    r = la.read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    // The entry is counted before its read status is checked, so a header that failed still counts
    // toward the limit.
    if (++entries > limits.max_entries)
      return make_error("压缩包条目过多（超过 " + std::to_string(limits.max_entries) + " 个）");
    if (r < ARCHIVE_WARN) return make_error(la.error_string(in.get()) ? la.error_string(in.get()) : "read error");
    const std::string name = FISSORA_ENTRY_TEXT(la, entry, pathname);
    if (!is_safe_entry_path(name)) return make_error("压缩包内有越出解压目录的条目：" + name);
    const auto type = la.entry_filetype(entry);
    // Only regular files, folders and symbolic links get past this point.
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
      return make_error("压缩包内有不支持的条目类型：" + name);
    // Link entries are always refused; the target check only decides which message is given.
    if (type == AE_IFLNK) {
      const std::string target = FISSORA_ENTRY_TEXT(la, entry, symlink);
      if (!is_safe_link_target(name, target)) return make_error("压缩包内有指向解压目录之外的链接：" + name);
      return make_error("压缩包内有链接条目（组件包不应包含链接）：" + name);
    }
    // A hard link's target must pass the same rules as an entry name, and it is rewritten under
    // dest before the entry's own path is.
    if (const char* hl = la.entry_hardlink(entry)) {
      (void)hl;
      const std::string link = FISSORA_ENTRY_TEXT(la, entry, hardlink);
      if (!is_safe_entry_path(link)) return make_error("压缩包内有指向解压目录之外的链接：" + name);
      set_entry_path(la, entry, dest / platform::text_path(link), true);
    }
    // Rewriting the path to an absolute one under dest makes the disk writer place the entry
    // there, whatever the current folder is.
    set_entry_path(la, entry, dest / platform::text_path(name), false);
    r = la.write_header(out.get(), entry);
    if (r < ARCHIVE_WARN) return make_error(la.error_string(out.get()) ? la.error_string(out.get()) : "write error");
    // Data is copied only for regular files with a positive size. Bytes are summed across all
    // entries, and a block that would push the total past max_bytes is refused before it is
    // written.
    if (la.entry_size(entry) > 0 && type == AE_IFREG) {
      const void* buf = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      while (true) {
        r = la.read_data_block(in.get(), &buf, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) return make_error(la.error_string(in.get()) ? la.error_string(in.get()) : "read error");
        if (stopped()) return make_error(kUnpackStopped);
        bytes += size;
        if (bytes > limits.max_bytes)
          return make_error("压缩包解压后过大（超过 " + std::to_string(limits.max_bytes) + " 字节）");
        if (la.write_data_block(out.get(), buf, size, offset) < ARCHIVE_WARN)
          return make_error(la.error_string(out.get()) ? la.error_string(out.get()) : "write error");
      }
    }
    if (la.write_finish_entry(out.get()) < ARCHIVE_WARN)
      return make_error(la.error_string(out.get()) ? la.error_string(out.get()) : "write error");
  }
  // Closing the writer can still fail, for example when pending data cannot be flushed, so its
  // result is checked like every other write.
  if (la.write_close(out.get()) < ARCHIVE_WARN)
    return make_error(la.error_string(out.get()) ? la.error_string(out.get()) : "write error");
  return ok_status();
}

}  // namespace fissora
