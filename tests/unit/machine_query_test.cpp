// The machine report: one parser for the PowerShell and the sh script output,
// the vendor and virtual-adapter rules, and the sh script itself, both on this
// machine and on recorded machines laid out under a folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "env/machine_query.h"
#include "platform/machine.h"
#include "platform/machine_scripts.h"
#include "platform/process.h"
#include "platform/paths.h"
#include "support/system.h"
#include "support/temp_dir.h"

using namespace fissora;
namespace fs = std::filesystem;

namespace {

struct GpuRow {
  std::string name, driver, vendor;
};

// ASSERT_EQ on the counts returns before the loop, so a count mismatch never indexes past the end
// of m.gpus.
void expect_gpus(const MachineInfo& m, const std::vector<GpuRow>& want) {
  ASSERT_EQ(m.gpus.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(m.gpus[i].name, want[i].name);
    EXPECT_EQ(m.gpus[i].driver, want[i].driver);
    EXPECT_EQ(m.gpus[i].vendor, want[i].vendor);
  }
}

}  // namespace

// Each case feeds one captured report text to parse_machine_report. Lines are tag|field|field: OS
// carries name, version and architecture; memory gains " GB"; an empty OS name becomes "Windows".
// A virtual adapter is dropped when a real one is present, and all adapters are kept when none is
// real.
TEST(MachineReport, RecordedOutputs) {
  struct Case {
    const char* what;
    std::string text;
    std::string os, arch, cpu, memory;
    std::vector<GpuRow> gpus;
  };
  const std::vector<Case> cases = {
      {"Parsec plus GeForce: only the real adapter",
       "OS|Microsoft Windows 11 专业版|10.0.22631|64 位\r\nCPU|AMD Ryzen 7 5800X 8-Core Processor\r\nMEM|31.9\r\n"
       "GPU|Parsec Virtual Display Adapter|0.45.0.0\r\nGPU|NVIDIA GeForce RTX 3060|31.0.15.3699\r\n",
       "Microsoft Windows 11 专业版", "64 位", "AMD Ryzen 7 5800X 8-Core Processor", "31.9 GB",
       {{"NVIDIA GeForce RTX 3060", "31.0.15.3699", "NVIDIA"}}},
      {"only a Microsoft Basic adapter: the virtual list is used",
       "OS|Microsoft Windows 10 Pro|10.0.19045|64-bit\nCPU|Intel(R) Core(TM) i5\nMEM|8\n"
       "GPU|Microsoft Basic Display Adapter|10.0.19041.1\n",
       "Microsoft Windows 10 Pro", "64-bit", "Intel(R) Core(TM) i5", "8 GB",
       {{"Microsoft Basic Display Adapter", "10.0.19041.1", "Microsoft"}}},
      {"Corporation counts as AMD (ati before intel)", "GPU|Some Corporation Display|1.0\n", "", "", "", "",
       {{"Some Corporation Display", "1.0", "AMD"}}},
      {"empty MEM line and empty caption", "OS||10.0.22631|64-bit\nMEM|\nCPU|\n", "Windows", "64-bit", "", "", {}},
      {"OS line with only a tag", "OS\n", "Windows", "", "", "", {}},
      {"nothing printed", "", "", "", "", "", {}},
      {"blanks around pieces are trimmed, unknown lines ignored, later lines win",
       "  hello\nOS| A |v| x |extra\nCPU| first \nCPU|second\nWARNING: something\nMEM| 15.8 \n", "A", "x", "second",
       "15.8 GB", {}},
      {"GPU line without driver; adapters keep output order",
       "GPU|Intel(R) UHD Graphics 630\nGPU|AMD Radeon RX 6600|31.0.1\nGPU|Matrox G200eR2|9.1\n", "", "", "", "",
       {{"Intel(R) UHD Graphics 630", "", "Intel"}, {"AMD Radeon RX 6600", "31.0.1", "AMD"},
        {"Matrox G200eR2", "9.1", "其他"}}},
      {"all adapters virtual: all listed",
       "GPU|Oray IddDriver Device|1\nGPU|ToDesk Virtual Display Adapter|2\nGPU|Sunlogin Mirror|3\n", "", "", "", "",
       {{"Oray IddDriver Device", "1", "其他"}, {"ToDesk Virtual Display Adapter", "2", "其他"},
        {"Sunlogin Mirror", "3", "其他"}}},
      {"invalid UTF-8 becomes U+FFFD", "CPU|caf\xe9 chip\n", "", "", "caf\xef\xbf\xbd chip", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const MachineInfo m = parse_machine_report(c.text);
    EXPECT_EQ(m.os, c.os);
    EXPECT_EQ(m.arch, c.arch);
    EXPECT_EQ(m.cpu, c.cpu);
    EXPECT_EQ(m.memory, c.memory);
    expect_gpus(m, c.gpus);
  }
}

// Vendor matching is by substring, with NVIDIA tried first, so a GeForce name that mentions AMD
// stays NVIDIA and "Corporation" counts as AMD through its "ati". Names matching no vendor get the
// fallback label. Virtual status is separate, so VMware SVGA is neither a known vendor nor
// virtual.
TEST(MachineReport, VendorAndVirtualRules) {
  struct Case {
    const char* name;
    const char* vendor;
    bool is_virtual;
  };
  const std::vector<Case> cases = {
      {"NVIDIA Quadro P2000", "NVIDIA", false},
      {"GeForce GTX 1080 with AMD in the name", "NVIDIA", false},
      {"Radeon RX 580 Series", "AMD", false},
      {"Intel(R) Iris(R) Xe Graphics", "Intel", false},
      {"UHD Graphics", "Intel", false},
      {"Microsoft Remote Display Adapter", "Microsoft", true},
      {"Microsoft Basic Render Driver", "Microsoft", true},
      {"GameViewer Virtual Display", "其他", true},
      {"Parsec Virtual Display Adapter", "其他", true},
      {"VMware SVGA 3D", "其他", false},
      {"ÉCRAN NVIDIA", "NVIDIA", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gpu_vendor(c.name), c.vendor);
    EXPECT_EQ(is_virtual_adapter(c.name), c.is_virtual);
  }
}

// Pins the PowerShell script text: its exact length, the surrounding newlines, and the MEM and GPU
// lines whose tag|value output the parser expects.
TEST(MachineScripts, PowerShellTextIsKeptExactly) {
  const auto& s = platform::kPowerShellMachineScript;
  EXPECT_EQ(s.size(), 516u);
  EXPECT_EQ(s.front(), '\n');
  EXPECT_EQ(s.back(), '\n');
  EXPECT_NE(s.find("\"MEM|\" + [math]::Round($cs.TotalPhysicalMemory / 1GB, 1)\n"), std::string_view::npos);
  EXPECT_NE(s.find("ForEach-Object { \"GPU|\" + $_.Name + \"|\" + $_.DriverVersion }\n"), std::string_view::npos);
}

TEST(MachineScripts, ThisMachine) {
  FISSORA_SKIP_UNDER_WINE("no PowerShell");
  FISSORA_SKIP_ON_WINDOWS("compares with /etc/os-release and uname");
  const MachineInfo m = query_machine();
  // The os-release name, the uname architecture, a processor and the memory.
  std::ifstream rel("/etc/os-release");
  std::string line, pretty;
  while (std::getline(rel, line))
    if (line.rfind("PRETTY_NAME=", 0) == 0) pretty = line.substr(12);
  if (pretty.size() >= 2 && pretty.front() == '"') pretty = pretty.substr(1, pretty.size() - 2);
  if (!pretty.empty()) {
    EXPECT_EQ(m.os, pretty);
  } else {
    EXPECT_FALSE(m.os.empty());
  }
  std::string err;
  platform::SpawnSpec uname{"/bin/uname", {"-m"}};
  auto arch = platform::run_capture(uname);
  ASSERT_TRUE(arch);
  // uname prints the architecture with a trailing newline that the report value lacks.
  EXPECT_EQ(m.arch + "\n", arch->out);
  EXPECT_FALSE(m.cpu.empty());
  // Memory must carry exactly one decimal place, as in "15.6 GB".
  EXPECT_TRUE(std::regex_match(m.memory, std::regex(R"(\d+\.\d GB)"))) << m.memory;
}

namespace {

// Runs the sh script against a recorded machine laid out under `root`.
MachineInfo run_script_on(const fs::path& root) {
  // With sh -c, the word after the script becomes $0 and the root folder becomes $1, the folder
  // the script reads its files under.
  platform::SpawnSpec launch{"/bin/sh", {"-c", std::string(platform::kPosixMachineScript), "sh", platform::path_text(root)}};
  // Standard error is discarded so the script's warnings cannot reach the captured output.
  launch.err = platform::Stdio::Null;
  auto r = platform::run_capture(launch);
  EXPECT_TRUE(r);
  // A failed run is recorded by EXPECT_TRUE and then parsed as empty text, giving an empty report
  // rather than a crash.
  return parse_machine_report(r ? r->out : "");
}

void write(const fs::path& p, const std::string& s) { test::write_file(p, s); }

// A PATH holder: the script looks for lspci through it.
class PathOverride {
 public:
  // Saves the current PATH before replacing it; the destructor puts the saved value back when the
  // test scope ends.
  explicit PathOverride(const std::string& value) {
    old_ = platform::get_env("PATH");
    platform::set_env("PATH", value);
  }
  ~PathOverride() { platform::set_env("PATH", old_); }

 private:
  std::optional<std::string> old_;
};

}  // namespace

TEST(MachineScripts, RecordedMachineThroughSysfs) {
  FISSORA_SKIP_ON_WINDOWS("the POSIX sh script");
  test::TempDir root("machine");
  // The "|" inside PRETTY_NAME must come out as "/", since "|" separates the report's fields.
  write(root / "etc/os-release", "NAME=\"Demo\"\nPRETTY_NAME=\"Demo Linux 3 (with|bar)\"\nID=demo\n");
  // The model name contains ": ", and only the first colon separates key from value, so the full
  // name survives.
  write(root / "proc/cpuinfo",
        "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Demo CPU @ 3.00GHz: fast\n\nprocessor\t: 1\n"
        "model name\t: Demo CPU @ 3.00GHz: fast\n");
  // MemTotal 16314748 kB divided by 1024 twice is about 15.56, rounded to one decimal as 15.6 GB.
  write(root / "proc/meminfo", "MemTotal:       16314748 kB\nMemFree:         1000 kB\n");
  const fs::path drm = root / "sys/class/drm";
  // card0 has no product_name, so its name is built from the vendor and device ids as "NVIDIA
  // [10de:2504]", and its driver from the driver link's basename plus the nvidia module version.
  write(drm / "card0/device/vendor", "0x10de\n");
  write(drm / "card0/device/device", "0x2504\n");
  fs::create_directories(root / "sys/bus/pci/drivers/nvidia");
  fs::create_symlink(root / "sys/bus/pci/drivers/nvidia", drm / "card0/device/driver");
  write(root / "sys/module/nvidia/version", "535.104.05\n");
  // The connector folder and renderD128 are not cardN entries, so the script skips them; only
  // card0 and card1 become adapters.
  fs::create_directories(drm / "card0-HDMI-A-1/device");   // a connector, not an adapter
  write(drm / "card1/device/vendor", "0x1002\n");
  write(drm / "card1/device/device", "0x73ff\n");
  write(drm / "card1/device/product_name", "AMD Radeon RX 6600\n");
  fs::create_directories(drm / "renderD128");

  // A PATH of the tools the script uses and nothing else: no lspci, on any
  // machine, so the sysfs branch is the one taken.
  const fs::path bin = root / "bin";
  fs::create_directories(bin);
  // Links each needed tool from /usr/bin or /bin into the private bin, so the script runs with
  // those tools and nothing else.
  for (const char* tool : {"sed", "head", "uname", "awk", "tr", "cat", "basename", "readlink"}) {
    fs::path found;
    for (const char* dir : {"/usr/bin", "/bin"})
      if (found.empty() && fs::exists(fs::path(dir) / tool)) found = fs::path(dir) / tool;
    ASSERT_FALSE(found.empty()) << "no " << tool;
    fs::create_symlink(found, bin / tool);
  }
  PathOverride no_lspci(platform::path_text(bin));
  const MachineInfo m = run_script_on(root.path());
  EXPECT_EQ(m.os, "Demo Linux 3 (with/bar)");
  EXPECT_EQ(m.cpu, "Demo CPU @ 3.00GHz: fast");
  EXPECT_EQ(m.memory, "15.6 GB");
  expect_gpus(m, {{"NVIDIA [10de:2504]", "nvidia 535.104.05", "NVIDIA"}, {"AMD Radeon RX 6600", "", "AMD"}});
}

// When lspci is on PATH the script reads its device records; only the display classes (VGA and 3D
// controller) are kept, so the audio device is dropped. Each name is the vendor's first word plus
// the device text.
TEST(MachineScripts, RecordedMachineThroughLspci) {
  FISSORA_SKIP_ON_WINDOWS("the POSIX sh script");
  test::TempDir root("machine");
  write(root / "proc/meminfo", "MemTotal:       8000000 kB\n");
  write(root / "sys/module/nvidia/version", "550.1\n");
  // A stand-in lspci printing what `lspci -vmmk` prints for three devices.
  const fs::path bin = root / "bin";
  write(bin / "lspci",
        "#!/bin/sh\ncat <<'X'\nSlot:\t00:02.0\nClass:\tVGA compatible controller\nVendor:\tIntel Corporation\n"
        "Device:\tAlder Lake-P GT2 [Iris Xe Graphics]\nDriver:\ti915\n\n"
        "Slot:\t00:1f.3\nClass:\tAudio device\nVendor:\tIntel Corporation\nDevice:\tSound\n\n"
        "Slot:\t01:00.0\nClass:\t3D controller\nVendor:\tNVIDIA Corporation\nDevice:\tGA107M [GeForce RTX 3050 Mobile]\n"
        "Driver:\tnvidia\nX\n");
  // owner_all includes the execute bit, so sh can run the written lspci.
  fs::permissions(bin / "lspci", fs::perms::owner_all);
  // The private bin comes first so its lspci is the one found; /usr/bin and /bin supply the
  // script's other tools.
  PathOverride with_lspci(platform::path_text(bin) + ":/usr/bin:/bin");
  const MachineInfo m = run_script_on(root.path());
  // 8000000 kB is about 7.63 GB, reported as 7.6 GB.
  EXPECT_EQ(m.memory, "7.6 GB");
  EXPECT_FALSE(m.os.empty());   // no os-release there: the kernel's name
  // Only nvidia has a module version file under the root, so its driver reads "nvidia 550.1" while
  // i915 stays bare.
  expect_gpus(m, {{"Intel Alder Lake-P GT2 [Iris Xe Graphics]", "i915", "Intel"},
                  {"NVIDIA GA107M [GeForce RTX 3050 Mobile]", "nvidia 550.1", "NVIDIA"}});
}
