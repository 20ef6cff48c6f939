#!/usr/bin/env bash
# Are the copies of a fission job distinct, and what does checking cost?
#
#   1. Generates clips of several kinds (camera-like zoom, pans with hard
#      cuts, a static shot with a text overlay, synthetic motion, fine
#      texture; landscape and portrait) with three kinds of sound (a melody,
#      speech-like sound, silence) and three watermark images.
#   2. Runs the "standard" preset (the page's defaults with exactly the
#      preset's items on) over them, once as it is and once with per-copy
#      diversity, each with a fixed seed.
#   3. Runs `fissora verify SRC DST --json --config job.json` on each output
#      folder and prints, per run: copies whole-matched to their source,
#      sibling pairs whole-matched, mean and minimum quality (SSIM against
#      the source in the copy's own framing and timing), and the verify time
#      as a fraction of the job's time. For the sound: each copy's audio
#      fingerprint bit error rate against its source and its siblings, copies
#      taken for the same recording ("同源音频"), loudness and duration of
#      every copy against its source, and the time the fingerprints take.
#   4. Unless --no-full-check: compares the verdicts of verify (made on small
#      renditions) with the signature of the full-size videos.
#
# The script builds nothing: it expects build/fissora or $FISSORA.
#
# Usage: bench/distinct_copies.sh [--copies N] [--seconds S] [--resolution min720p|min1080p|source]
#                                 [--no-full-check] [--keep]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
fissora=${FISSORA:-$repo/build/fissora}
copies=3
seconds=10
resolution=min720p
full_check=1
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --copies) copies=${2:?--copies needs a number}; shift 2 ;;
    --seconds) seconds=${2:?--seconds needs a number}; shift 2 ;;
    --resolution) resolution=${2:?--resolution needs a policy}; shift 2 ;;
    --no-full-check) full_check=0; shift ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,29p' "$0"; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
case "$copies" in ''|*[!0-9]*|0|1) echo "--copies needs a whole number of at least 2" >&2; exit 2 ;; esac
case "$seconds" in ''|*[!0-9]*|0|1|2) echo "--seconds needs a whole number of at least 3" >&2; exit 2 ;; esac

. "$(dirname "$0")/common.sh"
bench_prepare distinct python3 ffmpeg
mkdir -p "$work/src" "$work/stills"

# --- footage -----------------------------------------------------------------
ff() { ffmpeg -nostdin -v error -y "$@"; }
d=$seconds
half=$(python3 -c "print($d / 2)")
# Sound of our own making: a melody (notes every 0.3 s from a fixed walk over
# the scale, with harmonics and a decay, over a slower bass line) and
# speech-like sound (a buzz whose pitch rises and falls, with formants that
# move from syllable to syllable, syllables at 4.3 per second, pauses, and
# hiss for the consonants); silence for the last clip.
melody=$(python3 -c '
n = "floor(t/0.3)"
f = f"(220*pow(2,mod({n}*7+floor({n}/4)*5,12)/12))"
bass = "(110*pow(2,mod(floor(t/1.2)*5,12)/12))"
print(f"0.35*exp(-4*mod(t,0.3))*(sin(2*PI*t*{f})+0.5*sin(4*PI*t*{f})+0.25*sin(6*PI*t*{f}))+0.15*sin(2*PI*t*{bass})")')
speech=$(python3 -c '
syl = "floor(t*4.3)"
f0 = "(125+25*sin(2*PI*t*0.7)+10*sin(2*PI*t*3.1))"
F1 = f"(350+400*mod({syl}*0.618,1))"
F2 = f"(900+1400*mod({syl}*0.382+0.3,1))"
env = "(pow(sin(PI*mod(t*4.3,1)),2)*gt(mod(t,2.7),0.35))"
amp = lambda k: f"(exp(-pow(({k}*{f0}-{F1})/120,2))+0.6*exp(-pow(({k}*{f0}-{F2})/180,2))+0.05)"
print(f"0.15*{env}*(" + "+".join(f"{amp(k)}*sin(2*PI*{k}*{f0}*t)" for k in range(1, 15)) + ")")')
ff -f lavfi -i "aevalsrc='$melody':s=44100:d=$d" -c:a pcm_s16le "$work/melody.wav"
ff -f lavfi -i "aevalsrc='$speech':s=22050:d=$d" -f lavfi -i "anoisesrc=c=pink:a=0.05:d=$d:r=22050" -filter_complex \
  "[1]bandpass=f=5000:w=3000,volume='0.5+0.5*sin(2*PI*t*4.3)':eval=frame[n];[0][n]amix=inputs=2:normalize=0" \
  -ar 44100 -c:a pcm_s16le "$work/speech.wav"
music=(-i "$work/melody.wav")
talk=(-i "$work/speech.wav")
quiet=(-f lavfi -i "anullsrc=sample_rate=44100:channel_layout=stereo:duration=$d")
snd=("${music[@]}")
enc=(-c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p -c:a aac -b:a 128k -shortest)
# camera-like zoom into a fractal, portrait
ff -f lavfi -i "mandelbrot=size=180x320:rate=25:end_scale=0.2,trim=duration=$d" "${snd[@]}" "${enc[@]}" "$work/src/zoom_portrait.mp4"
# slow pans over two stills with a hard cut, landscape
ff -f lavfi -i "mandelbrot=size=640x360:start_scale=1.5,trim=end_frame=1" -frames:v 1 "$work/stills/a.png"
ff -f lavfi -i "cellauto=size=640x360:rule=110:full=1,trim=end_frame=120" -vf "select=eq(n\,119)" -frames:v 1 "$work/stills/b.png"
ff -loop 1 -i "$work/stills/a.png" -loop 1 -i "$work/stills/b.png" "${snd[@]}" -filter_complex \
  "[0:v]zoompan=z='1+0.002*on':x='iw/2-iw/zoom/2':y='ih/2-ih/zoom/2':d=1:s=320x180:fps=25,trim=duration=$half[a];\
[1:v]zoompan=z='1.2-0.002*on':x='on':y='ih/3':d=1:s=320x180:fps=25,trim=duration=$half[b];[a][b]concat=n=2:v=1:a=0[v]" \
  -map "[v]" -map 2:a "${enc[@]}" "$work/src/pan_cuts.mp4"
# a static shot with a text overlay, portrait
ff -f lavfi -i "smptebars=size=180x320:rate=25:duration=$d,drawtext=text='SALE %{pts\:hms}':x=10:y=h/2:fontsize=18:fontcolor=white:box=1:boxcolor=black" \
  "${talk[@]}" "${enc[@]}" "$work/src/static_text_portrait.mp4"
# synthetic motion, landscape
ff -f lavfi -i "testsrc2=size=320x180:rate=25:duration=$d" "${talk[@]}" "${enc[@]}" "$work/src/motion.mp4"
# fine texture, landscape
ff -f lavfi -i "life=size=320x180:rate=25:mold=10:ratio=0.3:death_color=#203040:life_color=#e0c080,trim=duration=$d" \
  "${quiet[@]}" "${enc[@]}" "$work/src/texture.mp4"
# watermark images
ff -f lavfi -i "gradients=size=400x300:seed=1" -frames:v 1 "$work/wm/g1.png"
ff -f lavfi -i "smptehdbars=size=400x300" -frames:v 1 "$work/wm/bars.png"
ff -f lavfi -i "color=c=0x3366CC:size=200x80" -vf "drawbox=x=10:y=10:w=180:h=60:color=white@0.8:t=4" -frames:v 1 "$work/wm/mark.png"

# --- the two jobs ---------------------------------------------------------------
"$fissora" presets > "$work/presets.json"
python3 - "$work" "$copies" "$resolution" <<'PY'
import json, sys
work, copies, resolution = sys.argv[1], int(sys.argv[2]), sys.argv[3]
page = json.load(open(f"{work}/presets.json"))
standard = next(p for p in page["presets"] if p["id"] == "standard")
fission = dict(page["defaults"]["fission"])
for key, value in fission.items():
    if isinstance(value, bool):
        fission[key] = key in standard["on"]
fission["wmRandomPos"] = False
quality = dict(page["defaults"]["quality"], resolutionMode=resolution, encoder="libx264")
for name, diversity in (("standard", False), ("diversity", True)):
    job = {
        "srcDir": f"{work}/src",
        "dstDir": f"{work}/dst_{name}",
        "quality": quality,
        "kind": {"type": "fission", "options": dict(fission, diversity=diversity, seed=20260101), "fission": copies},
    }
    json.dump(job, open(f"{work}/job_{name}.json", "w"), ensure_ascii=False, indent=1)
PY

now() { python3 -c 'import time; print(time.monotonic())'; }
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)   clips: 5 x ${seconds}s, copies: $copies, resolution: $resolution"
for name in standard diversity; do
  t0=$(now)
  "$fissora" run --config "$work/job_$name.json" > "$work/run_$name.log" || true
  t1=$(now)
  set +e
  "$fissora" verify "$work/src" "$work/dst_$name" --json --config "$work/job_$name.json" > "$work/verify_$name.json"
  set -e
  t2=$(now)
  python3 - "$work" "$name" "$t0" "$t1" "$t2" <<'PY'
import json, sys
work, name, t0, t1, t2 = sys.argv[1], sys.argv[2], *map(float, sys.argv[3:])
r = json.load(open(f"{work}/verify_{name}.json"))
s = r["summary"]
print(f"\n== {name} ==")
for src in r["sources"]:
    cells = []
    for c in src["copies"]:
        if "error" in c:
            cells.append(f"{c['output']}: error {c['error']}")
            continue
        sib = ",".join(x["match"][0] for x in c["siblings"] if x["copy"] > c["copy"])
        snd = c["sound"]
        ber = lambda x: "-" if x is None else f"{x:.2f}"
        sound = (f" snd={ber(snd['source'])}/[{','.join(ber(x['sound']) for x in c['siblings'] if x['copy'] > c['copy'])}]"
                 if snd["source"] is not None else f" snd={snd['kind']}")
        cells.append(f"#{c['copy']} src={c['source']['match']}"
                     f"{'(' + str(c['source']['frames']) + ')' if c['source']['match'] == 'segment' else ''}"
                     f" sib=[{sib}] ssim={c['ssim']:.3f}{sound}{'!' if snd['same'] else ''}")
    print(f"  {src['source']:26s} " + " | ".join(cells))
print(f"  copies whole-matched to source : {s['whole_to_source']} / {s['copies']}")
print(f"  sibling pairs whole-matched    : {s['whole_sibling_pairs']} / {s['sibling_pairs']}")
print(f"  quality (SSIM, framed)         : mean {s['ssim_mean']:.3f}, min {s['ssim_min']:.3f}")
print(f"  sound: same recording (< {s['same_sound_below']}) : {s['same_sound_copies']} / {s['copies']} copies "
      f"({s['same_sound_to_source']} / {s['sound_compared']} to source, {s['same_sound_sibling_pairs']} / "
      f"{s['sound_sibling_pairs']} sibling pairs), lowest error {s['sound_min'] if s['sound_min'] is None else round(s['sound_min'], 3)}")
print(f"  job {t1 - t0:.1f} s, verify {t2 - t1:.1f} s: verify = {100 * (t2 - t1) / (t1 - t0):.1f} % of the job")
PY
  # Loudness (EBU R128 integrated) and duration of each copy against its
  # source, with the length its speed implies; and the time verify's sound
  # part takes: the fingerprint runs alone, over the same files.
  python3 - "$work" "$name" "$t0" "$t1" <<'PY'
import json, re, subprocess, sys, time
work, name, t0, t1 = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
r = json.load(open(f"{work}/verify_{name}.json"))
def loud(f):
    err = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-i", f, "-map", "0:a:0?", "-af", "ebur128",
                          "-f", "null", "-"], capture_output=True, text=True).stderr
    m = re.findall(r"I:\s+(-?[\d.]+|-inf) LUFS", err)
    return m[-1] if m else "-"
def dur(f):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", f],
                         capture_output=True, text=True).stdout.strip()
    return float(out or 0)
speeds = {}
for line in open(f"{work}/run_{name}.log", encoding="utf-8", errors="replace"):
    m = re.search(r"-> (?:裂变 \d+/\d+: )?(\S+) \(.*?变速([\d.]+)", line)
    if m:
        speeds[m[1]] = float(m[2])
files, t_print = [], 0.0
for src in r["sources"]:
    sf = f"{work}/src/{src['source']}"
    sd = dur(sf)
    row = [f"{src['source']:26s} {loud(sf):>6s} LUFS {sd:5.2f} s |"]
    files.append(sf)
    for c in src["copies"]:
        cf = f"{work}/dst_{name}/{c['output']}"
        files.append(cf)
        sp = speeds.get(c["output"].split("/")[-1], 1.0)
        row.append(f"#{c['copy']} {loud(cf):>6s} LUFS {dur(cf):5.2f} s (speed {sp:.3f}: {sd / sp:5.2f} s)")
    print("  " + " ".join(row))
for f in files:
    a = time.monotonic()
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-loglevel", "info", "-i", f, "-map", "0:a:0?", "-vn",
                    "-sn", "-dn", "-af", "volumedetect", "-f", "chromaprint", "-fp_format", "raw", "pipe:1"],
                   capture_output=True)
    t_print += time.monotonic() - a
print(f"  sound fingerprints: {t_print:.1f} s for {len(files)} files = {100 * t_print / (t1 - t0):.1f} % of the job")
PY
done

if [ "$full_check" = 1 ]; then
  # The signature of the full-size videos (source and copies as written) for
  # each group, against verify's verdicts on the renditions.
  python3 - "$work" <<'PY'
import json, re, subprocess, sys, os
work = sys.argv[1]
agree = total = 0
diffs = []
for name in ("standard", "diversity"):
    r = json.load(open(f"{work}/verify_{name}.json"))
    for src in r["sources"]:
        files = [f"{work}/src/{src['source']}"] + [f"{work}/dst_{name}/{c['output']}" for c in src["copies"]]
        args = ["ffmpeg", "-nostdin", "-hide_banner", "-nostats"]
        for f in files:
            args += ["-i", f]
        graph = "".join(f"[{i}:v]" for i in range(len(files))) + f"signature=nb_inputs={len(files)}:detectmode=full"
        err = subprocess.run(args + ["-filter_complex", graph, "-f", "null", "-"], capture_output=True, text=True).stderr
        whole, last = set(), None
        for line in err.splitlines():
            m = re.search(r"matching of video (\d+) at [-\d.]+ and (\d+) at", line)
            if m and "no matching" not in line:
                last = (int(m[1]), int(m[2]))
            elif "whole video matching" in line and last:
                whole.add(last)
        for k, c in enumerate(src["copies"], start=1):
            pairs = [((0, k), c["source"]["match"] == "whole")]
            for sib in c["siblings"]:
                j = next(i for i, x in enumerate(src["copies"], start=1) if x["copy"] == sib["copy"])
                if j > k:
                    pairs.append(((k, j), sib["match"] == "whole"))
            for pair, small in pairs:
                total += 1
                if (pair in whole) == small:
                    agree += 1
                else:
                    diffs.append(f"{name} {src['source']} {pair}: renditions {'whole' if small else 'not whole'}, full size {'whole' if pair in whole else 'not whole'}")
print(f"\nrenditions vs full size: {agree} / {total} verdicts (whole or not) agree")
for d in diffs:
    print("  " + d)
PY
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
