#!/usr/bin/env bash
# What a fission job costs on top of the encodes it runs.
#
#   A: build/fissora run --config job.json      (the whole job, terminal view to /dev/null)
#   B: the same work as a user's own shell script would do it: one ffprobe per
#      input, then the very argument lists of `fissora plan job.json`, run one
#      after another with ffmpeg.
#
# A and B alternate (A B A B ...), so load from other programs on the machine
# falls on both alike. Prints every round's wall time and the ratio A/B of the
# mean and of the median wall times.
#
# The script builds nothing: it expects the program at build/fissora (run
# `bash scripts/build` first) or at the path in $FISSORA.
#
# Usage: bench/fission_overhead.sh [--rounds N] [--no-warmup] [--keep]
#   --rounds N    timed rounds of each of A and B (default 3, at least 1)
#   --no-warmup   skip the untimed first A and B (file cache, first start)
#   --keep        keep the work folder and print its path
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
fissora=${FISSORA:-$repo/build/fissora}
rounds=3
warmup=1
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=${2:?--rounds needs a number}; shift 2 ;;
    --no-warmup) warmup=0; shift ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,21p' "$0"; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
case "$rounds" in ''|*[!0-9]*|0) echo "--rounds needs a whole number of at least 1" >&2; exit 2 ;; esac

if [ ! -x "$fissora" ]; then
  echo "no program at $fissora: build it first (bash scripts/build) or set FISSORA=path" >&2
  exit 2
fi
for tool in python3 ffmpeg; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/fissora-bench-XXXXXX")
if [ "$keep" = 1 ]; then
  echo "work folder: $work"
else
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/src" "$work/wm" "$work/appdata" "$work/tmp" "$work/empty"
# Statistics, temporary files and the watermark folder stay in the work folder.
export APPDATA="$work/appdata" TMPDIR="$work/tmp" FISSORA_WATERMARK_DIR="$work/wm"

# --- inputs: 4 clips 640x360, 3 s, with sound; one watermark image ----------
gen_ffmpeg=$(command -v ffmpeg)
patterns=(testsrc2 smptebars rgbtestsrc testsrc)
for i in 1 2 3 4; do
  "$gen_ffmpeg" -nostdin -v error -y \
    -f lavfi -i "${patterns[$((i - 1))]}=size=640x360:rate=30:duration=3" \
    -f lavfi -i "sine=frequency=$((220 * i)):sample_rate=44100:duration=3" \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k -shortest \
    "$work/src/clip$i.mp4"
done
"$gen_ffmpeg" -nostdin -v error -y -f lavfi -i "color=c=0x3366CC:size=200x80" \
  -vf "drawbox=x=10:y=10:w=180:h=60:color=white@0.8:t=4" -frames:v 1 "$work/wm/mark.png"

# --- the job: the "standard" preset over the page's defaults, 3 copies ------
"$fissora" presets > "$work/presets.json"
python3 - "$work" <<'EOF'
import json, sys
work = sys.argv[1]
page = json.load(open(f"{work}/presets.json"))
defaults = page["defaults"]
standard = next(p for p in page["presets"] if p["id"] == "standard")
fission = dict(defaults["fission"])
for key, value in fission.items():
    if isinstance(value, bool):
        fission[key] = key in standard["on"]
fission["wmRandomPos"] = False
quality = dict(defaults["quality"], resolutionMode="custom", customW=640, customH=360)
job = {
    "srcDir": f"{work}/src",
    "dstDir": f"{work}/dst",
    "quality": quality,
    "kind": {"type": "fission", "options": fission, "fission": 3},
}
json.dump(job, open(f"{work}/job.json", "w"), ensure_ascii=False, indent=1)
EOF

# --- B's tools: exactly the ffmpeg / ffprobe that fissora itself finds ------
# (a job on an empty folder logs "ffmpeg: PATH" and ends at once)
ffmpeg_bin=$(python3 - "$work" "$fissora" <<'EOF'
import json, subprocess, sys
work, fissora = sys.argv[1], sys.argv[2]
cfg = json.load(open(f"{work}/job.json"))
cfg["srcDir"], cfg["dstDir"] = f"{work}/empty", f"{work}/empty-out"
out = subprocess.run([fissora, "invoke", "start_job", json.dumps({"config": cfg})],
                     capture_output=True, text=True, check=True).stdout
for line in out.splitlines():
    ev = json.loads(line)
    if isinstance(ev, dict) and ev["event"] == "job:log" and ev["payload"]["text"].startswith("ffmpeg: "):
        print(ev["payload"]["text"][len("ffmpeg: "):])
        break
EOF
)
if [ -z "$ffmpeg_bin" ] || [ ! -x "$ffmpeg_bin" ]; then
  echo "fissora did not report its ffmpeg" >&2
  exit 2
fi
ffprobe_bin="$(dirname "$ffmpeg_bin")/ffprobe"

# --- B's script: one ffprobe per input, then the plan's argument lists -------
# Each copy's arguments are stored NUL-separated, so the shell hands them to
# ffmpeg exactly as listed.
"$fissora" plan "$work/job.json" > "$work/plan.jsonl"
mkdir -p "$work/args"
python3 - "$work" <<'EOF'
import json, os, sys
work = sys.argv[1]
inputs, n = [], 0
with open(f"{work}/plan.jsonl") as plan, open(f"{work}/copies.tsv", "w") as copies:
    for line in plan:
        copy = json.loads(line)
        if "error" in copy:
            sys.exit(f"plan: {copy['input']}: {copy['error']}")
        if copy["input"] not in inputs:
            inputs.append(copy["input"])
        n += 1
        with open(f"{work}/args/{n:03d}", "wb") as f:
            f.write(b"\0".join(a.encode() for a in copy["args"]) + b"\0")
        # the file ffmpeg writes (last argument) and the name it ends up with
        copies.write(f"{work}/args/{n:03d}\t{copy['args'][-1]}\t{copy['output']}\n")
with open(f"{work}/inputs.txt", "w") as f:
    f.write("\n".join(inputs) + "\n")
print(f"plan: {len(inputs)} inputs, {n} copies", file=sys.stderr)
EOF

run_a() {
  rm -rf "$work/dst"
  "$fissora" run --config "$work/job.json" > /dev/null
}

run_b() {
  rm -rf "$work/dst"
  local input args_file written output
  while IFS= read -r input; do
    "$ffprobe_bin" -v error -show_streams -show_format -of json "$input" > /dev/null
  done < "$work/inputs.txt"
  while IFS=$'\t' read -r args_file written output; do
    mapfile -d '' args < "$args_file"
    mkdir -p "$(dirname "$written")"
    "$ffmpeg_bin" "${args[@]}" < /dev/null > /dev/null
    [ "$written" = "$output" ] || mv -f "$written" "$output"
  done < "$work/copies.tsv"
}

now() { date +%s.%N; }
timed() {
  local t0 t1
  t0=$(now)
  "$@"
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }'
}

count_outputs() { find "$work/dst" -type f -name 'clip*.mp4' ! -name '.*' | wc -l; }

echo "fissora: $fissora"
echo "ffmpeg:  $ffmpeg_bin"
echo "job:     4 inputs x 3 copies, 640x360 3 s with sound, preset standard, output 640x360"
if [ "$warmup" = 1 ]; then
  run_a
  run_b
  echo "warm-up done"
fi

a_times=()
b_times=()
for r in $(seq 1 "$rounds"); do
  ta=$(timed run_a)
  na=$(count_outputs)
  tb=$(timed run_b)
  nb=$(count_outputs)
  if [ "$na" != 12 ] || [ "$nb" != 12 ]; then
    echo "round $r: expected 12 outputs, A wrote $na, B wrote $nb" >&2
    exit 1
  fi
  a_times+=("$ta")
  b_times+=("$tb")
  printf 'round %d: A (fissora run) %.3f s   B (shell script) %.3f s   A/B %.3f\n' \
    "$r" "$ta" "$tb" "$(awk -v a="$ta" -v b="$tb" 'BEGIN { print a / b }')"
done

python3 - "${a_times[*]}" "${b_times[*]}" <<'EOF'
import statistics, sys
a = [float(x) for x in sys.argv[1].split()]
b = [float(x) for x in sys.argv[2].split()]
ma, mb = statistics.mean(a), statistics.mean(b)
da, db = statistics.median(a), statistics.median(b)
print(f"mean:   A {ma:.3f} s   B {mb:.3f} s   ratio A/B {ma / mb:.3f}")
print(f"median: A {da:.3f} s   B {db:.3f} s   ratio A/B {da / db:.3f}")
print(f"overhead per job (mean A - mean B): {ma - mb:+.3f} s")
EOF
