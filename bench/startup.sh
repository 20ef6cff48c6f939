#!/usr/bin/env bash
# Start-up of the terminal commands, side by side with the bare
# `ffprobe -version` of the ffprobe the program finds:
#
#   fissora --version
#   fissora plan job.json          (one input, one copy: the plan a job starts with)
#   and, for reference, the ffprobe of that clip that the plan runs itself
#   fissora invoke is_running
#
# Rounds alternate (ffprobe, each command, ffprobe, ...) after one untimed
# warm-up of each; prints every round, the medians, each command's ratio to
# ffprobe against the aim (at most 1.2) and the load before and after.
#
# Usage: bench/startup.sh [--rounds N] [--keep]     (default 15 rounds)
# The script builds nothing: it expects build/fissora or $FISSORA.
# FISSORA_AGAINST=path runs another build's three commands in the same rounds
# (each right after this build's), for a before/after of one run.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
fissora=${FISSORA:-$repo/build/fissora}
against=${FISSORA_AGAINST:-}
rounds=15
keep=0
. "$here/common.sh"
bench_rounds_options 14 "$@"
bench_prepare startup python3 ffmpeg
[ -z "$against" ] || [ -x "$against" ] || { echo "FISSORA_AGAINST: no program at $against" >&2; exit 2; }

echo "load before: $(uptime)"
mkdir -p "$work/src"
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=640x360:rate=30:duration=2" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=2" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest "$work/src/clip1.mp4"
ffmpeg -nostdin -v error -y -f lavfi -i "color=c=0x3366CC:size=200x80" -frames:v 1 "$work/wm/mark.png"
"$fissora" presets > "$work/presets.json"
python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
page = json.load(open(f"{work}/presets.json"))
standard = next(p for p in page["presets"] if p["id"] == "standard")
fission = {k: (k in standard["on"]) if isinstance(v, bool) else v for k, v in page["defaults"]["fission"].items()}
job = {"srcDir": f"{work}/src", "dstDir": f"{work}/dst", "quality": page["defaults"]["quality"],
       "kind": {"type": "fission", "options": fission, "fission": 1}}
json.dump(job, open(f"{work}/job.json", "w"), ensure_ascii=False)
PY
ffprobe_bin=$("$fissora" components status | python3 -c 'import json, sys; print(json.load(sys.stdin).get("ffprobe") or "")')
[ -x "${ffprobe_bin:-}" ] || { echo "fissora found no ffprobe" >&2; exit 2; }
echo "ffprobe: $ffprobe_bin"

python3 - "$fissora" "$ffprobe_bin" "$work" "$rounds" "$against" <<'PY'
import statistics, subprocess, sys, time
fissora, ffprobe, work, rounds, against = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
def program_rows(label, program):
    return [(f"{label} --version", [program, "--version"]),
            (f"{label} plan (1 file)", [program, "plan", f"{work}/job.json"]),
            (f"{label} invoke is_running", [program, "invoke", "is_running"])]
ours = program_rows("fissora", fissora)
other = program_rows("other", against) if against else []
clip_probe = ("ffprobe of the clip", [ffprobe, "-v", "error", "-show_streams", "-show_format", "-of", "json",
                                      f"{work}/src/clip1.mp4"])
commands = {"ffprobe -version": [ffprobe, "-version"]}
for i, row in enumerate(ours):
    if "plan" in row[0]:
        commands[clip_probe[0]] = clip_probe[1]
    commands[row[0]] = row[1]
    if other:
        commands[other[i][0]] = other[i][1]
def once(argv):
    t0 = time.monotonic()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    return time.monotonic() - t0
for argv in commands.values():   # untimed: file cache, the first plan's encoder test
    once(argv)
times = {name: [] for name in commands}
for r in range(1, rounds + 1):
    for name, argv in commands.items():
        times[name].append(once(argv))
    print(f"round {r}: " + "   ".join(f"{n} {times[n][-1] * 1000:.0f} ms" for n in commands), flush=True)
base = statistics.median(times["ffprobe -version"])
print(f"ffprobe -version median: {base * 1000:.1f} ms")
probe = statistics.median(times["ffprobe of the clip"])
print(f"ffprobe of the clip median: {probe * 1000:.1f} ms   ratio to ffprobe -version {probe / base:.3f}"
      "   (the probe fissora plan runs itself: no aim, its floor)")
for name, _ in ours + other:
    m = statistics.median(times[name])
    ratio = m / base
    extra = f"   ratio to the clip's ffprobe {m / probe:.3f}" if "plan" in name else ""
    print(f"{name} median: {m * 1000:.1f} ms   ratio to ffprobe -version {ratio:.3f}   aim <= 1.2: "
          f"{'met' if ratio <= 1.2 else 'NOT met'}{extra}")
if other:
    print(f"other: {against}")
PY
echo "load after: $(uptime)"
