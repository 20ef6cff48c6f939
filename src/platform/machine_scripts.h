// The texts of the two machine-query scripts. Both print the same lines, which
// one parser reads (env/machine_query):
//   OS|<name>|<version>|<architecture>
//   CPU|<processor name>
//   MEM|<installed memory in GB, one decimal>
//   GPU|<adapter name>|<driver version>      (one line per adapter)
// They live in a header so that the tests can check both texts on any system.
#pragma once

#include <string_view>

namespace fissora::platform {

// Windows PowerShell through CIM. Kept byte for byte: 516 bytes, a line feed
// before the first line and after the last.
inline constexpr std::string_view kPowerShellMachineScript = R"PS(
$os = Get-CimInstance Win32_OperatingSystem -ErrorAction SilentlyContinue
$cs = Get-CimInstance Win32_ComputerSystem -ErrorAction SilentlyContinue
$cpu = Get-CimInstance Win32_Processor -ErrorAction SilentlyContinue | Select-Object -First 1
"OS|" + $os.Caption + "|" + $os.Version + "|" + $os.OSArchitecture
"CPU|" + $cpu.Name
"MEM|" + [math]::Round($cs.TotalPhysicalMemory / 1GB, 1)
Get-CimInstance Win32_VideoController -ErrorAction SilentlyContinue | ForEach-Object { "GPU|" + $_.Name + "|" + $_.DriverVersion }
)PS";

// POSIX sh: /etc/os-release, uname, /proc/cpuinfo, /proc/meminfo, and the
// graphics adapters from lspci where it is installed, else /sys/class/drm.
// An optional first argument is a folder read in place of "/" (the tests hand
// it a recorded machine). Values never contain "|", which separates fields.
// Vendor names lose their " Corporation" suffix, as Windows adapter names do
// not carry it (the vendor rule would otherwise read "Corporation" as AMD).
inline constexpr std::string_view kPosixMachineScript = R"SH(
export LC_ALL=C
r=${1:-}
one() { printf '%s' "$1" | tr '|\t\r\n' '/   '; }
name=
for f in "$r/etc/os-release" "$r/usr/lib/os-release"; do
  if [ -r "$f" ]; then
    name=$(sed -n 's/^PRETTY_NAME=//p' "$f" | head -n 1 | sed -e 's/^"\(.*\)"$/\1/' -e "s/^'\(.*\)'\$/\1/")
    break
  fi
done
[ -n "$name" ] || name=$(uname -s 2>/dev/null)
printf 'OS|%s|%s|%s\n' "$(one "$name")" "$(one "$(uname -r 2>/dev/null)")" "$(one "$(uname -m 2>/dev/null)")"
cpu=$(awk '/^(model name|Model|Hardware|cpu model)[ \t]*:/ { v = $0; sub(/^[^:]*:[ \t]*/, "", v); print v; exit }' "$r/proc/cpuinfo" 2>/dev/null)
printf 'CPU|%s\n' "$(one "$cpu")"
mem=$(awk '/^MemTotal:/ { printf "%.1f", $2 / 1048576; exit }' "$r/proc/meminfo" 2>/dev/null)
printf 'MEM|%s\n' "$mem"
gpus=
if command -v lspci >/dev/null 2>&1; then
  gpus=$(lspci -vmmk 2>/dev/null | awk -F '\t' -v r="$r" '
    function ver(drv,   f, v) { v = ""; f = r "/sys/module/" drv "/version"; if ((getline v < f) <= 0) v = ""; close(f); return v }
    function flush(   n, d) {
      if (cls ~ /VGA|3D|Display/) {
        sub(/ Corporation$/, "", ven); n = ven " " dev; gsub(/\|/, "/", n)
        d = drv; if (drv != "" && ver(drv) != "") d = drv " " ver(drv); gsub(/\|/, "/", d)
        print "GPU|" n "|" d
      }
      cls = ven = dev = drv = ""
    }
    /^$/ { flush(); next }
    $1 == "Class:" { cls = $2 } $1 == "Vendor:" { ven = $2 } $1 == "Device:" { dev = $2 } $1 == "Driver:" { drv = $2 }
    END { flush() }')
fi
if [ -z "$gpus" ]; then
  for d in "$r"/sys/class/drm/card[0-9]*; do
    case "${d##*/}" in *-*) continue ;; esac
    [ -d "$d/device" ] || continue
    ven=$(cat "$d/device/vendor" 2>/dev/null)
    dev=$(cat "$d/device/device" 2>/dev/null)
    case "$ven" in
      0x10de) vn=NVIDIA ;; 0x1002) vn=AMD ;; 0x8086) vn=Intel ;; 0x1414) vn=Microsoft ;;
      0x15ad) vn=VMware ;; 0x1234) vn=QEMU ;; 0x1af4) vn=Virtio ;; 0x80ee) vn=VirtualBox ;; *) vn=GPU ;;
    esac
    n=$(cat "$d/device/product_name" 2>/dev/null)
    [ -n "$n" ] || n="$vn [${ven#0x}:${dev#0x}]"
    drv=
    [ -e "$d/device/driver" ] && drv=$(basename "$(readlink "$d/device/driver")")
    v=
    [ -n "$drv" ] && [ -r "$r/sys/module/$drv/version" ] && v=$(head -n 1 "$r/sys/module/$drv/version")
    [ -n "$v" ] && drv="$drv $v"
    printf 'GPU|%s|%s\n' "$(one "$n")" "$(one "$drv")"
  done
else
  printf '%s\n' "$gpus"
fi
)SH";

}  // namespace fissora::platform
