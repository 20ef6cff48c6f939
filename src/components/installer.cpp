#include "components/installer.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "components/package_archive.h"
#include "components/package_checksum.h"
#include "components/service_library.h"
#include "locate/tool_locator.h"
#include "net/http.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "text/text.h"

namespace fissora {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUrlVariable = "ffmpegurl";
// The package's SHA-256, handed out next to its address. Without it only an
// https address is accepted, so the package at least comes from a checked peer.
constexpr const char* kChecksumVariable = "ffmpegsha256";

nlohmann::json variable_request(const std::string& handle, const char* name) {
  nlohmann::json q = nlohmann::json::object();
  q["handle"] = handle;
  q["method"] = "session_common_variable";
  q["name"] = name;
  return q;
}

std::atomic<bool> g_stop{false};
std::mutex g_work_mu;
fs::path g_work;   // the work folder of the installation in progress, if any

// Removes the work folder however the installation ends, and lets a stop
// request find it meanwhile.
struct WorkFolder {
  fs::path path;
  explicit WorkFolder(fs::path p) : path(std::move(p)) {
    std::lock_guard lk(g_work_mu);
    g_work = path;
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  ~WorkFolder() {
    std::lock_guard lk(g_work_mu);
    std::error_code ec;
    fs::remove_all(path, ec);
    g_work.clear();
  }
};

constexpr const char* kStopped = "已取消安装。";

struct FileCloser {
  std::FILE* f = nullptr;
  ~FileCloser() {
    if (f) std::fclose(f);
  }
};

std::string fs_error(const std::error_code& ec) { return platform::os_error_text(ec.value()); }

std::mutex g_progress_mu;
InstallProgress g_progress;

void progress_step(const char* step) {
  std::lock_guard lk(g_progress_mu);
  g_progress.running = true;
  g_progress.step = step;
}

// Marks the installation running for its whole length, whichever way it ends.
struct ProgressScope {
  ProgressScope() {
    std::lock_guard lk(g_progress_mu);
    g_progress = InstallProgress{true, "正在检查组件", 0};
  }
  ~ProgressScope() {
    std::lock_guard lk(g_progress_mu);
    g_progress = InstallProgress{};
  }
};

}  // namespace

InstallProgress install_progress() {
  std::lock_guard lk(g_progress_mu);
  return g_progress;
}

std::string service_variable_text(const nlohmann::json& data, const std::string& name) {
  const nlohmann::json* found = nullptr;
  if (data.is_object()) {
    if (auto it = data.find("变量值"); it != data.end() && it->is_string()) found = &*it;
  }
  if (!found && data.is_string()) found = &data;
  if (!found && data.is_object()) {
    if (auto it = data.find(name); it != data.end() && it->is_string()) found = &*it;
  }
  if (!found && data.is_object() && data.size() == 1 && data.begin()->is_string()) found = &*data.begin();
  return found ? text::trim(found->get<std::string>()) : std::string();
}

void request_install_stop() { g_stop = true; }
bool install_stop_requested() { return g_stop; }

void remove_install_work_folder() {
  std::lock_guard lk(g_work_mu);
  std::error_code ec;
  if (!g_work.empty()) fs::remove_all(g_work, ec);
}

namespace {

// Where the package is and the SHA-256 it must have ("" when the service
// knows none; then only an https address is taken).
struct PackageSource {
  std::string url;
  std::string checksum;
};

Result<PackageSource> package_source(const std::string& handle, const ServiceCall& service) {
  progress_step("正在获取组件地址");
  auto data = service(variable_request(handle, kUrlVariable));
  if (!data) return make_error("获取组件地址失败：" + data.error());
  PackageSource src;
  src.url = service_variable_text(data.value(), kUrlVariable);
  if (src.url.empty()) return make_error("服务端下发的组件地址为空。");
  const bool https = text::starts_with(src.url, "https://");
  if (!https && !text::starts_with(src.url, "http://")) return make_error("组件地址格式不正确：" + src.url);

  // A service that knows no checksum answers with an error; that is "none".
  if (auto sum = service(variable_request(handle, kChecksumVariable))) {
    src.checksum = service_variable_text(sum.value(), kChecksumVariable);
  }
  if (!src.checksum.empty() && !is_sha256_hex(src.checksum))
    return make_error("组件校验值格式不正确：" + src.checksum);
  if (src.checksum.empty() && !https) return make_error("服务端未下发组件校验值，只接受 https 地址：" + src.url);
  src.checksum = text::ascii_lower(src.checksum);
  return src;
}

// The package into `package`, counted in the progress as it arrives; a stop
// request ends it at the next piece.
Status download_package(const PackageSource& src, const fs::path& package) {
  FileCloser file;
  std::string create_error, write_error;
  progress_step("正在下载组件包");
  // The file is made when the first bytes arrive, so a refused request never creates it.
  net::BodySink sink = [&](const char* bytes, size_t n) {
    if (g_stop) return false;
    {
      std::lock_guard lk(g_progress_mu);
      g_progress.bytes += n;
    }
    if (!file.f) {
      auto f = platform::open_file_for_write(package);
      if (!f) {
        create_error = f.error();
        return false;
      }
      file.f = f.value();
    }
    if (n > 0 && std::fwrite(bytes, 1, n, file.f) != n) {
      write_error = platform::last_os_error_text();
      return false;
    }
    return true;
  };
  net::GetOptions opt;
  opt.timeout_seconds = kDownloadTimeoutSeconds;
  opt.https_only = src.checksum.empty();
  const Status got = net::http_get_stream(src.url, sink, opt);
  if (g_stop) return make_error(kStopped);
  if (!create_error.empty()) return make_error("创建文件失败：" + create_error);
  if (!write_error.empty()) return make_error("写入组件包失败：" + write_error);
  if (!got) return make_error("下载组件失败：" + got.error());
  if (!file.f) {
    auto f = platform::open_file_for_write(package);
    if (!f) return make_error("创建文件失败：" + f.error());
    file.f = f.value();
  }
  const bool closed = std::fclose(file.f) == 0;
  file.f = nullptr;
  if (!closed) return make_error("写入组件包失败：" + platform::last_os_error_text());
  return ok_status();
}

// A package too small to hold the tools, or not the one the service named.
Status check_package(const fs::path& package, const std::string& checksum) {
  std::error_code ec;
  uint64_t size = fs::file_size(package, ec);
  if (ec) size = 0;
  if (size < kMinPackageBytes)
    return make_error("组件包异常（仅 " + std::to_string(size) + " 字节），下载地址可能已失效。");
  if (checksum.empty()) return ok_status();
  progress_step("正在校验组件包");
  auto actual = sha256_file_hex(package);
  if (!actual) return make_error("组件包校验失败：" + actual.error());
  if (actual.value() != checksum)
    return make_error("组件包校验失败：SHA-256 与服务端下发的值不一致（" + actual.value() + "），未安装。");
  return ok_status();
}

// Unpacks into `out_dir`; the folder that holds both tools (itself or its bin/).
Result<fs::path> unpack_tools(const fs::path& package, const fs::path& out_dir) {
  progress_step("正在解压组件包");
  UnpackLimits limits;
  limits.stop = &g_stop;
  if (auto unpacked = unpack_7z(package, out_dir, limits); !unpacked) {
    if (g_stop) return make_error(kStopped);
    return make_error("解压组件包失败：" + unpacked.error());
  }
  if (has_both_tools(out_dir)) return out_dir;
  if (has_both_tools(out_dir / "bin")) return out_dir / "bin";
  return make_error("组件包内容不完整（未找到 ffmpeg.exe / ffprobe.exe）。");
}

// The regular files of `source` into the program's own tools folder.
Status copy_tools(const fs::path& source, const fs::path& local) {
  std::error_code ec;
  fs::create_directories(local, ec);
  if (ec) return make_error("写入组件目录失败：" + fs_error(ec));
  for (fs::directory_iterator it(source, ec), end; it != end; it.increment(ec)) {
    if (ec) break;
    // The entry itself, not what it may point to: only files the package brought are copied.
    const bool is_file = fs::is_regular_file(it->symlink_status(ec));
    if (ec) return make_error("写入组件目录失败：" + fs_error(ec));
    if (!is_file) continue;
    if (auto st = platform::copy_file_replacing(it->path(), local / it->path().filename()); !st)
      return make_error("写入组件目录失败：" + st.error());
  }
  if (ec) return make_error("写入组件目录失败：" + fs_error(ec));
  return ok_status();
}

}  // namespace

// Tools found already are used as they are; otherwise the package's address,
// download, check, unpacking and copy, each step's failure its own message.
Result<ComponentInfo> install_components(const std::string& handle, const ComponentPlace& place,
                                         const ServiceCall& service) {
  ProgressScope progress;
  if (auto installed = installed_tools(place)) return *installed;
  const fs::path& local = place.local_bin;

  auto src = package_source(handle, service);
  if (!src) return make_error(src.error());

  const int64_t ms = platform::system_time_ns() / 1000000;
  // "zm_": the maker's prefix (product/product.h.in).
  const fs::path work = place.temp_root / ("zm_comp_" + std::to_string(ms < 0 ? 0 : ms));
  // New and private: a folder someone planted under this name is never used.
  if (auto made = platform::make_private_dir(work); !made) return make_error("创建临时目录失败：" + made.error());
  WorkFolder guard(work);
  const fs::path out_dir = work / "out";
  if (auto made = platform::make_private_dir(out_dir); !made) return make_error("创建临时目录失败：" + made.error());

  const fs::path package = work / "comp.7z";
  if (auto st = download_package(*src, package); !st) return make_error(st.error());
  if (auto st = check_package(package, src->checksum); !st) return make_error(st.error());
  auto source = unpack_tools(package, out_dir);
  if (!source) return make_error(source.error());
  if (auto st = copy_tools(*source, local); !st) return make_error(st.error());

  if (!has_both_tools(local)) return make_error("组件安装后仍不完整。");
  if (place.record_tool_dir) place.record_tool_dir(platform::path_text(local));
  return component_info_of(local, kSourceDownloaded);
}

Result<ComponentInfo> install_components(const std::string& handle) {
  return install_components(handle, live_component_place(), service_call);
}

}  // namespace fissora
