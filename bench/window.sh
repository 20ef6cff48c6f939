#!/usr/bin/env bash
# The window's start-up and its run log under a burst of events, side by side
# with the barest WebKitGTK window (bench/bare_window.c, built here):
#
#   first paint: from just before the program is started until its page is
#     loaded and two animation frames have passed; fissora's window (its own
#     check, FISSORA_SMOKE_DIR, which only the test build of the window
#     library carries) against the bare window on a static page.
#   events: 10,000 job:log events sent from a worker thread until the page's
#     listener has taken in the last one (measured by fissora's window check).
#
# Rounds alternate (fissora, bare, fissora, bare ...) under one Xvfb server.
# Prints every round, the medians, the ratio of the medians and the load.
#
# Usage: bench/window.sh [--rounds N] [--keep]     (default 5 rounds)
# Needs xvfb-run, cc, pkg-config and the GTK/WebKitGTK development files
# (scripts/install-deps), and the test build of the window with its check:
# build/window-check/fissora beside its libfissora-window.so (or FISSORA=path).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
fissora=${FISSORA:-$repo/build/window-check/fissora}
rounds=5
keep=0
. "$here/common.sh"
bench_rounds_options 18 "$@"
for tool in xvfb-run cc pkg-config python3; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/install-deps)" >&2; exit 2; }
done
bench_need_program

# Both windows draw on one private X server of a fixed size.
if [ -z "${FISSORA_BENCH_XVFB:-}" ]; then
  export FISSORA_BENCH_XVFB=1
  exec xvfb-run -a -s "-screen 0 1280x900x24" bash "$0" "$@"
fi
unset WAYLAND_DISPLAY
export WEBKIT_DISABLE_COMPOSITING_MODE=1

bench_work_folder window-bench

# shellcheck disable=SC2046
cc -O2 -o "$work/bare_window" "$here/bare_window.c" $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)

echo "load before: $(uptime)"
python3 - "$fissora" "$work/bare_window" "$work" "$rounds" <<'PY'
import json, os, statistics, subprocess, sys, time

fissora, bare, work, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])

def env_for(home):
    env = dict(os.environ, HOME=home, APPDATA=f"{home}/appdata", XDG_CACHE_HOME=f"{home}/cache",
               XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config")
    os.makedirs(home, exist_ok=True)
    return env

def run_fissora(n):
    smoke = f"{work}/smoke{n}"
    os.makedirs(smoke)
    env = env_for(f"{work}/home-fissora")
    env["FISSORA_SMOKE_DIR"] = smoke
    t0 = time.monotonic() * 1000
    subprocess.run([fissora], env=env, check=True, timeout=300, stdout=subprocess.DEVNULL)
    report = json.load(open(f"{smoke}/smoke.json"))
    return report["first_paint_clock_ms"] - t0, report["burst"]["ms"]

def run_bare():
    env = env_for(f"{work}/home-bare")
    t0 = time.monotonic() * 1000
    out = subprocess.run([bare], env=env, check=True, timeout=300, capture_output=True, text=True).stdout
    return json.loads(out)["first_paint_clock_ms"] - t0

# One untimed start of each: file cache, font cache, the web data folders.
run_fissora(0)
run_bare()
fp, bp, burst = [], [], []
for r in range(1, rounds + 1):
    f, b_ev = run_fissora(r)
    b = run_bare()
    fp.append(f); bp.append(b); burst.append(b_ev)
    print(f"round {r}: first paint fissora {f / 1000:.3f} s   bare {b / 1000:.3f} s   ratio {f / b:.3f}"
          f"   10,000 job:log events {b_ev / 1000:.3f} s", flush=True)
mf, mb = statistics.median(fp), statistics.median(bp)
met = lambda ok: "met" if ok else "NOT met"
print(f"first paint median: fissora {mf / 1000:.3f} s   bare WebKitGTK window {mb / 1000:.3f} s   ratio {mf / mb:.3f}"
      f"   aim <= 1.2: {met(mf / mb <= 1.2)}; aim <= 0.8 s: {met(mf <= 800)}")
mev = statistics.median(burst)
print(f"10,000 job:log events median: {mev / 1000:.3f} s (best {min(burst) / 1000:.3f} s)   aim <= 0.5 s: {met(mev <= 500)}")
PY
echo "load after: $(uptime)"
