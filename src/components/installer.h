// The component installer: fetches the FFmpeg tools as a 7z package from the
// address the vendor service hands out, checks it, unpacks it in a new private
// work folder under the temporary folder, copies the tools into the program's
// own "bin" folder and records that folder. Runs on a blocking worker: the
// page's command install_components (the environment page offers it when no
// ffmpeg was found) and `fissora components install` start it.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "locate/component_status.h"
#include "text/result.h"

namespace fissora {

inline constexpr uint64_t kMinPackageBytes = 65536;
inline constexpr long kDownloadTimeoutSeconds = 900;

// A request to the vendor service, answering the reply's `data`.
using ServiceCall = std::function<Result<nlohmann::json>(const nlohmann::json& request)>;

// The variable's text in a `session_common_variable` reply's data (by the
// first rule that gives a string: "变量值", the data itself, the variable's
// own name, a single member), trimmed; "" when none applies.
std::string service_variable_text(const nlohmann::json& data, const std::string& name);

// The tools' folder on success ("本地", "注册表" or "已下载"); on failure the
// message. Every failure after
// the work folder was made removes it again; nothing is installed unless the
// package passed its checks.
Result<ComponentInfo> install_components(const std::string& handle);
Result<ComponentInfo> install_components(const std::string& handle, const ComponentPlace& place,
                                         const ServiceCall& service);

// Stopping from outside, for a terminal command that receives Ctrl-C or a
// stop signal. request_install_stop() makes a running installation end at the
// next piece of its download or unpacking with "已取消安装。" (the work folder
// goes as on every failure); install_stop_requested() tells afterwards.
// remove_install_work_folder() removes the work folder of the installation in
// progress at once, for a program that ends without waiting for it.
void request_install_stop();
bool install_stop_requested();
void remove_install_work_folder();
// What the installation under way is doing, for a page that waits on it:
// its step in words and the bytes of the package received so far. `running`
// is false between installations.
struct InstallProgress {
  bool running = false;
  std::string step;
  uint64_t bytes = 0;
};
InstallProgress install_progress();

}  // namespace fissora
