// What machine this is: operating system, processor, memory and graphics
// adapters, read by one script run (PowerShell on Windows, sh on POSIX) whose
// "OS|", "CPU|", "MEM|", "GPU|" lines one parser reads. Never fails: a fact
// that cannot be had is "" (or no adapter).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fissora {

struct GpuInfo {
  std::string name;
  std::string driver;
  std::string vendor;   // "NVIDIA", "AMD", "Intel", "Microsoft" or "其他"
};

struct MachineInfo {
  std::string os;
  std::string arch;
  std::string cpu;
  std::string memory;   // "15.8 GB", or ""
  std::vector<GpuInfo> gpus;
};

// The vendor of an adapter by its name (first matching group wins).
std::string gpu_vendor(std::string_view name);
// Virtual, mirror and remote-desktop adapters, listed only when nothing else is.
bool is_virtual_adapter(std::string_view name);

// Reads the script's output (raw bytes; invalid UTF-8 is repaired here).
MachineInfo parse_machine_report(std::string_view text);

// Runs the platform's script and parses what it printed.
MachineInfo query_machine();

}  // namespace fissora
