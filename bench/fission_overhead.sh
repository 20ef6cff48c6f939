#!/usr/bin/env bash
# What a fission job costs on top of the encodes it runs, and what the program
# itself holds in memory meanwhile.
#
#   A: build/fissora run --config job.json      (the whole job, terminal view to /dev/null)
#   B: the same work as a user's own shell script would do it: one ffprobe per
#      input, then the very argument lists of `fissora plan job.json`, run one
#      after another with ffmpeg.
#
# Two jobs, measured in one run:
#   large: 4 inputs x 3 copies (640x360, 3 s), preset standard
#   small: 1 input x 1 copy (640x360, 2 s), preset standard
# A and B alternate (A B A B ...), so load from other programs on the machine
# falls on both alike. Prints every round's wall time, the ratio A/B of the
# mean and of the median wall times per job, the peak resident memory of the
# fissora process during a large job (its encoders not counted), and the
# machine's load before and after.
#
# The script builds nothing: it expects the program at build/fissora (run
# `bash scripts/build` first) or at the path in $FISSORA.
#
# Usage: bench/fission_overhead.sh [--rounds N] [--small-rounds N] [--no-warmup] [--keep]
#   --rounds N        timed rounds of each of A and B for the large job (default 3, at least 1)
#   --small-rounds N  the same for the small job (default 7)
#   --no-warmup       skip the untimed first A and B (file cache, first start)
#   --keep            keep the work folder and print its path
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
fissora=${FISSORA:-$repo/build/fissora}
rounds=3
small_rounds=7
warmup=1
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=${2:?--rounds needs a number}; shift 2 ;;
    --small-rounds) small_rounds=${2:?--small-rounds needs a number}; shift 2 ;;
    --no-warmup) warmup=0; shift ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,27p' "$0"; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
for n in "$rounds" "$small_rounds"; do
  case "$n" in ''|*[!0-9]*|0) echo "rounds need a whole number of at least 1" >&2; exit 2 ;; esac
done

. "$(dirname "$0")/common.sh"
bench_prepare bench python3 ffmpeg
mkdir -p "$work/empty"

echo "load before: $(uptime)"

# --- inputs: clips 640x360 with sound; one watermark image ------------------
gen_ffmpeg=$(command -v ffmpeg)
patterns=(testsrc2 smptebars rgbtestsrc testsrc)
make_inputs() {  # job folder, count, seconds
  mkdir -p "$1/src"
  for i in $(seq 1 "$2"); do
    "$gen_ffmpeg" -nostdin -v error -y \
      -f lavfi -i "${patterns[$((i - 1))]}=size=640x360:rate=30:duration=$3" \
      -f lavfi -i "sine=frequency=$((220 * i)):sample_rate=44100:duration=$3" \
      -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k -shortest \
      "$1/src/clip$i.mp4"
  done
}
"$gen_ffmpeg" -nostdin -v error -y -f lavfi -i "color=c=0x3366CC:size=200x80" \
  -vf "drawbox=x=10:y=10:w=180:h=60:color=white@0.8:t=4" -frames:v 1 "$work/wm/mark.png"
"$fissora" presets > "$work/presets.json"

# --- a job: the "standard" preset over the page's defaults ------------------
make_job() {  # job folder, copies
  python3 - "$1" "$2" "$work/presets.json" <<'PY'
import json, sys
job_dir, copies, presets = sys.argv[1], int(sys.argv[2]), sys.argv[3]
page = json.load(open(presets))
defaults = page["defaults"]
standard = next(p for p in page["presets"] if p["id"] == "standard")
fission = dict(defaults["fission"])
for key, value in fission.items():
    if isinstance(value, bool):
        fission[key] = key in standard["on"]
fission["wmRandomPos"] = False
# One seed: every run draws the very values (speed, crop, bitrate, watermark
# position) that the plan shows, so A runs exactly B's commands.
fission["seed"] = 20261216
quality = dict(defaults["quality"], resolutionMode="custom", customW=640, customH=360)
job = {
    "srcDir": f"{job_dir}/src",
    "dstDir": f"{job_dir}/dst",
    "quality": quality,
    "kind": {"type": "fission", "options": fission, "fission": copies},
}
json.dump(job, open(f"{job_dir}/job.json", "w"), ensure_ascii=False, indent=1)
PY
}

# --- B's script: one ffprobe per input, then the plan's argument lists -------
# Each copy's arguments are stored NUL-separated, so the shell hands them to
# ffmpeg exactly as listed.
make_script() {  # job folder
  "$fissora" plan "$1/job.json" > "$1/plan.jsonl"
  mkdir -p "$1/args"
  python3 - "$1" <<'PY'
import json, sys
job_dir = sys.argv[1]
inputs, n = [], 0
with open(f"{job_dir}/plan.jsonl") as plan, open(f"{job_dir}/copies.tsv", "w") as copies:
    for line in plan:
        copy = json.loads(line)
        if "error" in copy:
            sys.exit(f"plan: {copy['input']}: {copy['error']}")
        if copy["input"] not in inputs:
            inputs.append(copy["input"])
        n += 1
        with open(f"{job_dir}/args/{n:03d}", "wb") as f:
            f.write(b"\0".join(a.encode() for a in copy["args"]) + b"\0")
        # the file ffmpeg writes (last argument) and the name it ends up with
        copies.write(f"{job_dir}/args/{n:03d}\t{copy['args'][-1]}\t{copy['output']}\n")
with open(f"{job_dir}/inputs.txt", "w") as f:
    f.write("\n".join(inputs) + "\n")
PY
}

large="$work/large" small="$work/small"
make_inputs "$large" 4 3
make_inputs "$small" 1 2
make_job "$large" 3
make_job "$small" 1

# --- B's tools: exactly the ffmpeg / ffprobe that fissora itself finds ------
# (a job on an empty folder logs "ffmpeg: PATH" and ends at once)
ffmpeg_bin=$(python3 - "$large/job.json" "$work" "$fissora" <<'PY'
import json, subprocess, sys
job, work, fissora = sys.argv[1], sys.argv[2], sys.argv[3]
cfg = json.load(open(job))
cfg["srcDir"], cfg["dstDir"] = f"{work}/empty", f"{work}/empty-out"
out = subprocess.run([fissora, "invoke", "start_job", json.dumps({"config": cfg})],
                     capture_output=True, text=True, check=True).stdout
for line in out.splitlines():
    ev = json.loads(line)
    if isinstance(ev, dict) and ev["event"] == "job:log" and ev["payload"]["text"].startswith("ffmpeg: "):
        print(ev["payload"]["text"][len("ffmpeg: "):])
        break
PY
)
if [ -z "$ffmpeg_bin" ] || [ ! -x "$ffmpeg_bin" ]; then
  echo "fissora did not report its ffmpeg" >&2
  exit 2
fi
ffprobe_bin="$(dirname "$ffmpeg_bin")/ffprobe"
make_script "$large"
make_script "$small"

run_a() {  # job folder
  rm -rf "$1/dst"
  "$fissora" run --config "$1/job.json" > /dev/null
}

run_b() {  # job folder
  rm -rf "$1/dst"
  local input args_file written output
  while IFS= read -r input; do
    "$ffprobe_bin" -v error -show_streams -show_format -of json "$input" > /dev/null
  done < "$1/inputs.txt"
  while IFS=$'\t' read -r args_file written output; do
    mapfile -d '' args < "$args_file"
    mkdir -p "$(dirname "$written")"
    "$ffmpeg_bin" "${args[@]}" < /dev/null > /dev/null
    [ "$written" = "$output" ] || mv -f "$written" "$output"
  done < "$1/copies.tsv"
}

now() { date +%s.%N; }
timed() {
  local t0 t1
  t0=$(now)
  "$@"
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }'
}

count_outputs() { find "$1/dst" -type f -name 'clip*.mp4' ! -name '.*' | wc -l; }

# Alternating rounds of one job; prints the rounds and the ratios.
measure() {  # label, job folder, rounds, expected outputs, aim for the ratio of the medians
  local label=$1 dir=$2 n=$3 want=$4 aim=$5 r ta tb na nb
  local a_times=() b_times=()
  for r in $(seq 1 "$n"); do
    ta=$(timed run_a "$dir")
    na=$(count_outputs "$dir")
    tb=$(timed run_b "$dir")
    nb=$(count_outputs "$dir")
    if [ "$na" != "$want" ] || [ "$nb" != "$want" ]; then
      echo "$label round $r: expected $want outputs, A wrote $na, B wrote $nb" >&2
      exit 1
    fi
    a_times+=("$ta")
    b_times+=("$tb")
    printf '%s round %d: A (fissora run) %.3f s   B (shell script) %.3f s   A/B %.3f\n' \
      "$label" "$r" "$ta" "$tb" "$(awk -v a="$ta" -v b="$tb" 'BEGIN { print a / b }')"
  done
  python3 - "$label" "${a_times[*]}" "${b_times[*]}" "$aim" <<'PY'
import statistics, sys
label, aim = sys.argv[1], float(sys.argv[4])
a = [float(x) for x in sys.argv[2].split()]
b = [float(x) for x in sys.argv[3].split()]
ma, mb = statistics.mean(a), statistics.mean(b)
da, db = statistics.median(a), statistics.median(b)
print(f"{label} mean:   A {ma:.3f} s   B {mb:.3f} s   ratio A/B {ma / mb:.3f}")
print(f"{label} median: A {da:.3f} s   B {db:.3f} s   ratio A/B {da / db:.3f}   aim <= {aim}: "
      f"{'met' if da / db <= aim else 'NOT met'}")
print(f"{label} overhead per job (median A - median B): {da - db:+.3f} s")
PY
}

# Peak resident memory of the fissora process itself during one large job:
# its own high-water mark, read from /proc while it runs (a child's memory is
# never part of it).
peak_memory() {  # job folder
  rm -rf "$1/dst"
  python3 - "$fissora" "$1/job.json" <<'PY'
import subprocess, sys, time
p = subprocess.Popen([sys.argv[1], "run", "--config", sys.argv[2]], stdout=subprocess.DEVNULL)
peak = 0
while p.poll() is None:
    try:
        with open(f"/proc/{p.pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    peak = max(peak, int(line.split()[1]))
    except OSError:
        pass
    time.sleep(0.02)
if p.returncode != 0:
    sys.exit(f"the job failed with {p.returncode}")
print(f"memory: fissora run peak resident {peak / 1024:.1f} MB (its own process; ffmpeg not counted)"
      f"   aim <= 30 MB: {'met' if peak / 1024 <= 30 else 'NOT met'}")
PY
}

echo "fissora: $fissora"
echo "ffmpeg:  $ffmpeg_bin"
echo "large:   4 inputs x 3 copies, 640x360 3 s with sound, preset standard, output 640x360"
echo "small:   1 input x 1 copy, 640x360 2 s with sound, preset standard, output 640x360"
if [ "$warmup" = 1 ]; then
  run_a "$large"; run_b "$large"; run_a "$small"; run_b "$small"
  echo "warm-up done"
fi
measure large "$large" "$rounds" 12 1.02
measure small "$small" "$small_rounds" 1 1.05
peak_memory "$large"
echo "load after: $(uptime)"
