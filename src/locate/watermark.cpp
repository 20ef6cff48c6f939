/*
 * Finds the watermark image folder, lists the images in it, and picks one at random for each copy.
 * When the folder has no images, it downloads a randomly numbered image from an image server into
 * a new temporary file. watermark_folder() uses the environment variable first, then the settings
 * value, then the search in watermark_folder_in built from the running program and the data
 * folder. check_watermark_source tests once, before a job, that an image can be had at all.
 * pick_watermark runs per copy and marks a downloaded file temporary so its caller deletes it.
 */
#include "locate/watermark.h"

#include <array>
#include <cerrno>
#include <cstdio>

#include "net/http.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "product/product.h"
#include "stats/stats.h"
#include "text/text.h"

namespace fissora {

namespace {
// Compared after ASCII lowering, so "Logo.PNG" and "a.Jpeg" count.
constexpr std::array<const char*, 5> kImageExtensions = {"jpg", "jpeg", "png", "bmp", "webp"};
// 64 × 1024 × 1024 bytes, passed as max_bytes: a longer download is cut to this size, not refused.
constexpr uint64_t kMaxImageBytes = 67'108'864;
constexpr const char* kDefaultImageBase = "https://img.lanqi-soft.com/watermark/";

// Writes the body to zm_wm_<ns>.jpg in the temporary folder. The file is
// created new (never through an existing file or link of that name); on a
// name clash the next nanosecond is tried.
Result<fs::path> write_temporary(const std::string& body) {
  int64_t ns = platform::system_time_ns();
  // Names are tried for nanoseconds ns, ns+1, … for at most 100 attempts.
  for (int attempt = 0; attempt < 100; ++attempt, ++ns) {
    const fs::path p = platform::temp_dir() / ("zm_wm_" + std::to_string(ns) + ".jpg");
    bool taken = false;
    auto opened = platform::create_new_file(p, &taken);
    if (!opened) {
      // Only a name that already exists moves on to the next name; any other failure to create the
      // file ends the call.
      if (taken) continue;
      return make_error(opened.error());
    }
    std::FILE* f = *opened;
    const size_t written = std::fwrite(body.data(), 1, body.size(), f);
    // errno is saved right after a short write, before fclose can change it.
    const int err = written == body.size() ? 0 : errno;
    // A close failure is reported only when the write succeeded; in either failure the file is
    // removed so no partial image is left behind.
    if (std::fclose(f) != 0 && err == 0) {
      const int e = errno;
      std::error_code ec;
      fs::remove(p, ec);
      return make_error(platform::os_error_text(e));
    }
    if (err != 0) {
      std::error_code ec;
      fs::remove(p, ec);
      return make_error(platform::os_error_text(err));
    }
    return p;
  }
  // Reached only when all 100 names already existed.
  return make_error(platform::os_error_text(EEXIST));
}
}  // namespace

fs::path watermark_folder_in(const WatermarkSearch& where) {
  const fs::path name = platform::text_path(kWatermarkFolderName);
  if (where.program_dir && !where.program_dir->empty()) {
    // Unlike the tool search, this walk has no level limit; it goes up to the root.
    for (fs::path d = *where.program_dir;; d = d.parent_path()) {
      if (platform::is_dir(d / name)) return d / name;
      if (!d.has_parent_path() || d.parent_path() == d) break;
    }
  }
  // The data folder's "图片" is used only when it exists as a folder.
  if (where.data_dir && platform::is_dir(*where.data_dir / name)) return *where.data_dir / name;
  // Nothing yet: name the folder the user can make. An installed program's
  // own folder is not writable for the user, and a package never writes there.
  if (where.system_install && where.data_dir) return *where.data_dir / name;
  // A relative "图片" is resolved against the current working folder.
  if (!where.program_dir || where.program_dir->empty()) return name;
  return *where.program_dir / name;
}

fs::path watermark_folder() {
  // A folder chosen explicitly (scripts, tests, the user's settings) wins over the search.
  if (auto v = platform::get_env("FISSORA_WATERMARK_DIR"); v && !text::trim(*v).empty())
    return platform::text_path(text::trim(*v));
  if (auto s = platform::settings_get(kWatermarkDirSetting); s && s.value() && !text::trim(*s.value()).empty())
    return platform::text_path(text::trim(*s.value()));
  WatermarkSearch where;
  if (auto exe = platform::exe_path(); exe && exe->has_parent_path()) where.program_dir = exe->parent_path();
  where.data_dir = data_folder_location();
  where.system_install = product::kSystemInstall;
  return watermark_folder_in(where);
}

bool is_watermark_image(const fs::directory_entry& entry) {
  std::error_code ec;
  if (!entry.is_regular_file(ec) || ec) return false;  // links followed; folders never count
  const std::string name = platform::path_text(entry.path().filename());
  const auto dot = name.rfind('.');
  // A name with no dot, or with only a leading dot such as ".jpg", has no extension. For "a.JPG",
  // ext is "JPG", which lowers to "jpg" and matches.
  if (dot == std::string::npos || dot == 0) return false;
  const std::string ext = name.substr(dot + 1);
  if (!text::is_valid_utf8(ext)) return false;
  const std::string lower = text::ascii_lower(ext);
  for (const char* e : kImageExtensions)
    if (lower == e) return true;
  return false;
}

std::vector<fs::path> list_watermark_images(const fs::path& folder) {
  std::vector<fs::path> images;
  std::error_code ec;
  // An error opening the folder or while reading it ends the listing with what was collected, so a
  // missing folder gives an empty list.
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (is_watermark_image(*it)) images.push_back(it->path());
  return images;
}

std::string watermark_base_url() {
  // The value is used as given, with no "/" added: the image address is base + "17.jpg".
  if (auto v = platform::get_env("FISSORA_WATERMARK_BASE"); v && !text::trim(*v).empty()) return text::trim(*v);
  if (auto s = platform::settings_get("watermarkBase"); s && s.value() && !text::trim(*s.value()).empty())
    return text::trim(*s.value());
  return kDefaultImageBase;
}

Status check_watermark_source(const fs::path& folder) {
  return check_watermark_source(folder, list_watermark_images(folder).size());
}

Status check_watermark_source(const fs::path& folder, size_t usable) {
  // Images in the folder mean no network request is made.
  if (usable > 0) return ok_status();
  // One of 1…885 is drawn, here from thread_rng rather than a caller's generator. A draw of 17
  // asks for <base>17.jpg.
  std::uniform_int_distribution<int> number(1, kDownloadableImages);
  const std::string url = watermark_base_url() + std::to_string(number(thread_rng())) + ".jpg";
  // A short limit: this only asks whether the server answers at all.
  auto body = net::http_get(url, {10, kMaxImageBytes});
  std::string why;
  if (!body) why = body.error();
  else if (body->empty()) why = "水印下载为空";
  else return ok_status();
  return make_error("水印图片不可用：「图片」文件夹（" + platform::path_text(folder) +
                    "）里没有图片，图片服务器也取不到图片（" + why +
                    "）。请把 jpg / png / bmp / webp 图片放进该文件夹，或在「视频裂变」页的「图片水印」组关闭「叠加图片水印」后再开始。");
}

Result<WatermarkPick> pick_watermark(const fs::path& folder, Rng& rng) {
  return pick_watermark(list_watermark_images(folder), rng);
}

Result<WatermarkPick> pick_watermark(const std::vector<fs::path>& images, Rng& rng) {
  if (!images.empty()) {
    // The list is non-empty here, so size() − 1 cannot wrap.
    std::uniform_int_distribution<size_t> pick(0, images.size() - 1);
    return WatermarkPick{images[pick(rng)], false};
  }
  std::uniform_int_distribution<int> number(1, kDownloadableImages);
  const std::string url = watermark_base_url() + std::to_string(number(rng)) + ".jpg";
  // A 30-second limit, against the probe's 10 seconds.
  auto body = net::http_get(url, {30, kMaxImageBytes});
  if (!body) return make_error("下载水印失败: " + body.error());
  if (body->empty()) return make_error("水印下载为空");
  auto file = write_temporary(*body);
  if (!file) return make_error(file.error());
  return WatermarkPick{*file, true};
}

}  // namespace fissora
