#!/usr/bin/env bash
# The window's start-up and its run log under a burst of events, side by side
# with the barest WebKitGTK window (bench/bare_window.c, built here):
#
#   first contentful paint: from just before the program is started until
#     the engine's paint timing says text was first drawn; fissora's window
#     (its own check, FISSORA_SMOKE_DIR, which only the test build of the
#     window library carries) against the bare window on a static page.
#   loaded + two frames: until the page is loaded and two animation frames
#     have passed, for both.
#   first page drawn: until fissora's content area holds its first page and
#     two more frames have passed.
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
    return (report["first_contentful_paint_clock_ms"] - t0, report["first_paint_clock_ms"] - t0,
            report["page_drawn_clock_ms"] - t0, report["burst"]["ms"])

def run_bare():
    env = env_for(f"{work}/home-bare")
    t0 = time.monotonic() * 1000
    out = json.loads(subprocess.run([bare], env=env, check=True, timeout=300, capture_output=True, text=True).stdout)
    return out["first_contentful_paint_clock_ms"] - t0, out["first_paint_clock_ms"] - t0

# One untimed start of each: file cache, font cache, the web data folders.
run_fissora(0)
run_bare()
rows = []
for r in range(1, rounds + 1):
    f_fcp, f_two, f_page, ev = run_fissora(r)
    b_fcp, b_two = run_bare()
    rows.append((f_fcp, f_two, f_page, ev, b_fcp, b_two))
    print(f"round {r}: first contentful paint fissora {f_fcp / 1000:.3f} s, bare {b_fcp / 1000:.3f} s   "
          f"loaded + two frames fissora {f_two / 1000:.3f} s, bare {b_two / 1000:.3f} s   "
          f"fissora's first page drawn {f_page / 1000:.3f} s   10,000 job:log events {ev / 1000:.3f} s", flush=True)
med = lambda i: statistics.median(row[i] for row in rows)
f_fcp, f_two, f_page, b_fcp, b_two = med(0), med(1), med(2), med(4), med(5)
burst = [row[3] for row in rows]
met = lambda ok: "met" if ok else "NOT met"
print(f"first contentful paint median: fissora {f_fcp / 1000:.3f} s   bare WebKitGTK window {b_fcp / 1000:.3f} s"
      f"   ratio {f_fcp / b_fcp:.3f}   aim <= 1.2: {met(f_fcp / b_fcp <= 1.2)}; aim <= 0.8 s: {met(f_fcp <= 800)}")
print(f"loaded + two frames median: fissora {f_two / 1000:.3f} s   bare {b_two / 1000:.3f} s   ratio {f_two / b_two:.3f}")
# The bare page is whole at its first paint; fissora's first page comes
# when its content area is built and drawn.
print(f"first page drawn median: fissora {f_page / 1000:.3f} s   ratio to the bare window's first contentful paint"
      f" {f_page / b_fcp:.3f}")
mev = statistics.median(burst)
print(f"10,000 job:log events median: {mev / 1000:.3f} s (best {min(burst) / 1000:.3f} s)   aim <= 0.5 s: {met(mev <= 500)}")
PY
echo "load after: $(uptime)"
