// fissora components status | install [--handle H]: where the FFmpeg tools
// are, and the component installer, which no page command starts.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>

#include "cli/cli.h"
#include "cli/interrupts.h"
#include "components/installer.h"
#include "locate/component_status.h"
#include "text/terminal_text.h"

namespace fissora::cli {

void add_components_command(CLI::App& app, CliContext& ctx) {
  auto* cmd = app.add_subcommand("components", "FFmpeg 组件：查看状态或下载安装");
  cmd->require_subcommand(1);

  auto* status = cmd->add_subcommand("status", "打印组件状态（JSON）");
  status->callback([&ctx] {
    std::cout << component_info_json(component_status()).dump() << "\n";
    ctx.exit_code = 0;
  });

  auto* install = cmd->add_subcommand("install", "下载并安装 ffmpeg / ffprobe 到程序的 bin 目录");
  auto handle = std::make_shared<std::string>();
  install->add_option("--handle", *handle, "会员服务句柄");
  install->footer(
      "地址由会员服务库（程序旁的 libzenmo_member.so）下发。项目自带的服务库从环境变量\n"
      "ZENMO_FFMPEGURL（组件包地址）与 ZENMO_FFMPEGSHA256（组件包 SHA-256）读取；\n"
      "未提供校验值时只接受 https 地址。");
  install->callback([&ctx, handle] {
    // Ctrl-C or a stop signal ends the installation without leaving its work
    // folder behind: first by asking it to stop, and when it does not within
    // a few seconds (a stalled download), by removing the folder and ending.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    on_interrupt([finished](int count) {
      request_install_stop();
      for (int i = 0; i < 300 && count == 1 && !*finished; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (*finished) return;
      remove_install_work_folder();
      std::_Exit(130);
    });
    auto r = install_components(*handle);
    *finished = true;
    if (!r && install_stop_requested()) {
      std::cerr << r.error() << "\n";
      ctx.exit_code = 130;
      return;
    }
    if (r) {
      std::cout << component_info_json(r.value()).dump() << "\n";
      ctx.exit_code = 0;
    } else {
      std::cerr << text::terminal_safe(r.error()) << "\n";
      ctx.exit_code = 1;
    }
  });
}

}  // namespace fissora::cli
