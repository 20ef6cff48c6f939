#include "env/machine_query.h"

#include "platform/machine.h"
#include "platform/process.h"
#include "text/text.h"

namespace fissora {

namespace {

bool contains_any(const std::string& hay, std::initializer_list<const char*> needles) {
  for (const char* n : needles)
    if (hay.find(n) != std::string::npos) return true;
  return false;
}

std::string piece(const std::vector<std::string>& pieces, size_t i) {
  return i < pieces.size() ? pieces[i] : std::string();
}

}  // namespace

std::string gpu_vendor(std::string_view name) {
  const std::string n = text::to_lower(name);
  // The order matters: "Corporation" holds "ati", so an adapter named that way
  // without an NVIDIA word counts as AMD before the Intel words are tried.
  if (contains_any(n, {"nvidia", "geforce", "quadro", "rtx"})) return "NVIDIA";
  if (contains_any(n, {"amd", "radeon", "ati"})) return "AMD";
  if (contains_any(n, {"intel", "uhd", "iris"})) return "Intel";
  if (contains_any(n, {"microsoft", "basic"})) return "Microsoft";
  return "其他";
}

bool is_virtual_adapter(std::string_view name) {
  return contains_any(text::to_lower(name), {"microsoft basic", "virtual", "idd", "remote", "mirror", "oray",
                                             "gameviewer", "sunlogin", "todesk", "parsec"});
}

MachineInfo parse_machine_report(std::string_view raw) {
  MachineInfo info;
  std::vector<GpuInfo> real, virtual_list;
  const std::string text = text::trim(text::repair_utf8(raw));
  for (std::string line : text::split(text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> pieces = text::split(line, '|');
    for (auto& p : pieces) p = text::trim(p);
    const std::string tag = piece(pieces, 0);
    if (tag == "OS") {
      info.os = piece(pieces, 1).empty() ? "Windows" : pieces[1];
      info.arch = piece(pieces, 3);
    } else if (tag == "CPU") {
      info.cpu = piece(pieces, 1);
    } else if (tag == "MEM") {
      if (!piece(pieces, 1).empty()) info.memory = pieces[1] + " GB";
    } else if (tag == "GPU") {
      GpuInfo g{piece(pieces, 1), piece(pieces, 2), ""};
      g.vendor = gpu_vendor(g.name);
      (is_virtual_adapter(g.name) ? virtual_list : real).push_back(std::move(g));
    }
  }
  info.gpus = real.empty() ? std::move(virtual_list) : std::move(real);
  return info;
}

MachineInfo query_machine() {
  const auto cmd = platform::machine_query_command();
  platform::SpawnSpec launch{cmd.program, cmd.args};
  launch.in = platform::Stdio::Null;
  launch.out = platform::Stdio::Pipe;
  launch.err = platform::Stdio::Null;
  launch.no_window = true;
  auto run = platform::run_capture(launch);
  return parse_machine_report(run ? run->out : std::string());
}

}  // namespace fissora
