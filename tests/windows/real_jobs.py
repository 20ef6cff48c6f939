#!/usr/bin/env python3
"""Whole jobs of the Windows program under Wine with the real Windows tools.

The component package (scripts/package-win-components) is served on the
loopback and installed by `fissora.exe components install`; then, on clips in
folders with Chinese names and spaces, the Windows program runs a fission job
(preset standard, 2 copies, --diversity --verify), two landscape-to-portrait
conversions, `verify`, `plan` + `exec --slice`, a cancel during an encode and
two jobs at once into one output folder. Each job runs the same way with the
Linux program and Linux ffmpeg; every output is checked here with the Linux
ffprobe / ffmpeg (decodes to its end, frame size, duration, orientation),
its name bytes must be the expected UTF-8, and the log and exit code must be
the Linux job's.

What Wine cannot show: the cancel is the terminal's Ctrl-C, which Wine
raises as the console control event when its process gets SIGINT (what this
test sends); a Windows console's own Ctrl-C, Ctrl-Break and closing the
console window are not exercised. The child ffmpeg.exe is seen through
/proc, where Wine shows a Windows program's command line.

  real_jobs.py WIN_BUILD LINUX_FISSORA
A test of the Windows build's ctest run (scripts/test-win, which prepares the
Wine prefix and names the package in FISSORA_WIN_COMPONENTS as Wine sees it);
without a package it skips (exit 77).
"""
import functools
import http.server
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

WIN_BUILD, LINUX_FISSORA = sys.argv[1:3]
_named = os.environ.get("FISSORA_WIN_COMPONENTS", "")
PACKAGE = _named[2:].replace("\\", "/") if _named.startswith("Z:") else _named
if not PACKAGE or not os.path.isfile(PACKAGE):
    print("skipped: FISSORA_WIN_COMPONENTS names no component package (scripts/test-win sets it)")
    sys.exit(77)
if not os.access(LINUX_FISSORA, os.X_OK):
    print(f"skipped: no Linux program at {LINUX_FISSORA} to compare with (scripts/build makes it)")
    sys.exit(77)
failures = []
started_at = time.monotonic()


def note(msg):
    print(f"[{time.monotonic() - started_at:6.1f}s] {msg}", flush=True)


def check(cond, what):
    if cond:
        return True
    failures.append(what)
    print("FAILED: " + what, flush=True)
    return False


def win_path(p):
    """The Wine path of a Linux path (Wine's Z: drive is the root)."""
    return "Z:" + os.path.abspath(p).replace("/", "\\")


work = tempfile.mkdtemp(prefix="fissora-realjobs-")
WINE_ENV = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", WINEDEBUG="-all",
                WINEDLLOVERRIDES="mscoree,mshtml=",
                FISSORA_SETTINGS_KEY="SOFTWARE\\fissora-tests\\" + os.path.basename(work))
WINE_ENV.pop("FISSORA_WATERMARK_DIR", None)
LINUX_ENV = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8",
                 XDG_CONFIG_HOME=os.path.join(work, "linux-config"),
                 XDG_DATA_HOME=os.path.join(work, "linux-data"))

program_dir = os.path.join(work, "岚栖 程序")
program = os.path.join(program_dir, "fissora.exe")


def wine(args, timeout=900, env=None):
    r = subprocess.run(["wine", program] + args, capture_output=True, timeout=timeout, env=env or WINE_ENV)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def linux(args, timeout=900):
    r = subprocess.run([LINUX_FISSORA] + args, capture_output=True, timeout=timeout, env=LINUX_ENV)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def ffmpeg(args):
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"] + args, check=True)


def probe(path):
    r = subprocess.run(["ffprobe", "-v", "error", "-print_format", "json", "-show_format", "-show_streams", path],
                       capture_output=True)
    if r.returncode != 0:
        return None
    return json.loads(r.stdout)


def decodes_to_end(path):
    r = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"], capture_output=True)
    return r.returncode == 0 and not r.stderr.strip()


def facts(path):
    j = probe(path)
    if not j:
        return None
    v = [s for s in j["streams"] if s["codec_type"] == "video"]
    a = [s for s in j["streams"] if s["codec_type"] == "audio"]
    return {"w": v[0]["width"] if v else 0, "h": v[0]["height"] if v else 0,
            "duration": float(j["format"].get("duration", 0)), "audio": bool(a),
            "size": os.path.getsize(path)}


def files_below(root):
    """Every file below root by relative path, as bytes."""
    out = set()
    rootb = os.fsencode(root)
    for d, _, names in os.walk(rootb):
        for n in names:
            out.add(os.path.relpath(os.path.join(d, n), rootb))
    return out


def normalize_log(text, roots):
    """The log with the parts that differ by system alone taken out: folder
    roots, path separators, numbers (times, speeds, sizes)."""
    lines = []
    for line in text.splitlines():
        # Which ffmpeg ran: the installed ffmpeg.exe here, the system's there.
        if line.startswith("ffmpeg: "):
            line = "ffmpeg: <tool>"
        # The sound fingerprint needs FFmpeg's chromaprint muxer, which the
        # Windows tools are built without (no MinGW build of the library
        # yet): there the sound check says it cannot compare. The picture
        # verdicts around it must still agree.
        line = re.sub(r"声音(无法比对)?: .*$", "声音: <sound>", line)
        for r in roots:
            # As written, and as JSON writes it (plan lines).
            line = line.replace(r.replace("\\", "\\\\"), "<root>").replace(r, "<root>")
        line = line.replace("\\\\", "/").replace("\\", "/")
        line = re.sub(r"\d+(\.\d+)?", "#", line)
        lines.append(line.rstrip())
    return sorted(l for l in lines if l)


# ---------------------------------------------------------------- material
note("making the clips with the Linux ffmpeg")
for side in ("win", "linux"):
    src = os.path.join(work, side, "素材 目录")
    os.makedirs(os.path.join(src, "子 目录"))
    ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=2", "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=44100:duration=2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
            "-c:a", "aac", "-shortest", os.path.join(src, "横屏样片.mp4")])
    ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=180x320:rate=25:duration=2", "-f", "lavfi", "-i",
            "sine=frequency=660:sample_rate=48000:duration=2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
            "-c:a", "aac", "-shortest", os.path.join(src, "竖屏样片.mp4")])
    ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=240x136:rate=25:duration=2", "-f", "lavfi", "-i",
            "sine=frequency=330:sample_rate=44100:duration=2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
            "-c:a", "aac", "-shortest", os.path.join(src, "子 目录", "子片 一.mkv")])
    with open(os.path.join(src, "损坏的.mp4"), "wb") as f:
        f.write(b"\x00\x00\x00\x18ftypmp42" + os.urandom(4096))
images = os.path.join(program_dir, "图片")
os.makedirs(images)
ffmpeg(["-f", "lavfi", "-i", "color=c=red@0.8:size=96x48,format=rgba", "-frames:v", "1",
        os.path.join(images, "水印 一.png")])
ffmpeg(["-f", "lavfi", "-i", "color=c=blue:size=64x64", "-frames:v", "1", os.path.join(images, "水印二.png")])
LINUX_ENV["FISSORA_WATERMARK_DIR"] = images
# A long clip for the cancel and the second job, alone in its folder.
long_src = os.path.join(work, "长 素材")
os.makedirs(long_src)
ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=30", "-f", "lavfi", "-i",
        "sine=duration=30", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
        "-shortest", os.path.join(long_src, "长片.mp4")])

# ---------------------------------------------------------------- install
note("installing the component package through fissora.exe components install")
os.makedirs(program_dir, exist_ok=True)
shutil.copy(os.path.join(WIN_BUILD, "fissora.exe"), program)
shutil.copy(os.path.join(WIN_BUILD, "zenmo_member.dll"), program_dir)
served = os.path.join(work, "served")
os.makedirs(served)
shutil.copy(PACKAGE, os.path.join(served, "components.7z"))
sha256 = open(PACKAGE + ".sha256").read().strip()
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=served)
handler.log_message = lambda *a: None
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
env = dict(WINE_ENV, ZENMO_FFMPEGURL=f"http://127.0.0.1:{server.server_address[1]}/components.7z",
           ZENMO_FFMPEGSHA256=sha256)
code, out, err = wine(["components", "install"], env=env)
server.shutdown()
if not check(code == 0, f"components install: exit {code}: {out} {err}"):
    sys.exit(1)
check(os.path.isfile(os.path.join(program_dir, "bin", "ffmpeg.exe")), "ffmpeg.exe installed in the program's bin")
code, out, err = wine(["components", "status"])
status = json.loads(out)
check(status["source"] == "本地" and status["ffmpeg"].endswith("\\bin\\ffmpeg.exe"), f"components status: {out}")


def side_paths(side):
    root = os.path.join(work, side)
    conv = win_path if side == "win" else (lambda p: p)
    return root, conv


def run_both(name, args_for, expect_outputs=None):
    """Runs one job on both sides; returns {side: (code, out, err, dst)}."""
    results = {}
    for side in ("win", "linux"):
        root, conv = side_paths(side)
        dst = os.path.join(root, name)
        args = args_for(conv(os.path.join(root, "素材 目录")), conv(dst), root, conv)
        t = time.monotonic()
        code, out, err = (wine if side == "win" else linux)(args)
        note(f"{name} on {side}: exit {code} in {time.monotonic() - t:.1f}s")
        results[side] = (code, out, err, dst)
    wc, wout, werr, wdst = results["win"]
    lc, lout, lerr, ldst = results["linux"]
    check(wc == lc, f"{name}: exit code {wc} under Wine, {lc} on Linux\n--- win\n{wout}{werr}\n--- linux\n{lout}{lerr}")
    roots_w = [win_path(os.path.join(work, "win")), win_path(program_dir)]
    roots_l = [os.path.join(work, "linux"), program_dir]
    nw = normalize_log(wout + werr, roots_w)
    nl = normalize_log(lout + lerr, roots_l)
    if not check(nw == nl, f"{name}: the log differs from Linux"):
        for line in sorted(set(nw) ^ set(nl)):
            print(("  win only:   " if line in nw else "  linux only: ") + line)
    if os.path.isdir(wdst) or os.path.isdir(ldst):
        fw, fl = files_below(wdst), files_below(ldst)
        check(fw == fl, f"{name}: output names differ: win {sorted(fw)} linux {sorted(fl)}")
        if expect_outputs is not None:
            want = {n.encode("utf-8") for n in expect_outputs}
            check(fw == want, f"{name}: outputs {sorted(fw)}, expected {sorted(want)}")
        for rel in sorted(fw & fl):
            pw, pl = os.path.join(os.fsencode(wdst), rel), os.path.join(os.fsencode(ldst), rel)
            a, b = facts(pw), facts(pl)
            label = f"{name}/{rel.decode('utf-8', 'replace')}"
            if not check(a is not None, f"{label}: Linux ffprobe cannot read the Windows output"):
                continue
            check(decodes_to_end(pw), f"{label}: does not decode to its end")
            check((a["w"], a["h"]) == (b["w"], b["h"]), f"{label}: {a['w']}x{a['h']} under Wine, {b['w']}x{b['h']} on Linux")
            check(abs(a["duration"] - b["duration"]) < 0.15, f"{label}: {a['duration']}s under Wine, {b['duration']}s on Linux")
            check(a["audio"] == b["audio"], f"{label}: sound {a['audio']} under Wine, {b['audio']} on Linux")
            check(0.5 < a["size"] / max(b["size"], 1) < 2.0, f"{label}: {a['size']} bytes under Wine, {b['size']} on Linux")
    return results


# ---------------------------------------------------------------- jobs
# Every job from a config file: the page's settings, with the quality kept at
# the clips' own size (the page's default scales to 1080P, which makes each
# copy cost minutes here without showing more).
def write_config(side, name, dst_name, kind):
    root, conv = side_paths(side)
    code, out, err = (wine if side == "win" else linux)(["presets"])
    page = json.loads(out)
    defaults = page["defaults"]
    quality = dict(defaults["quality"], resolutionMode="source", preset="fast")
    if kind == "fission":
        options = dict(defaults["fission"], seed=11)
        k = {"type": "fission", "options": options, "fission": 2}
    elif kind.startswith("preset:"):
        # A quick preset as the page applies it: every switch off, then its own on.
        preset = next(p for p in page["presets"] if p["id"] == kind.split(":")[1])
        options = {key: (False if isinstance(v, bool) else v) for key, v in defaults["fission"].items()}
        options.update({key: True for key in preset["on"]})
        options["seed"] = 7
        k = {"type": "fission", "options": options, "fission": 2}
    else:
        options = dict(defaults["convert"]["toPortrait"], mode=kind, resolution="720p")
        k = {"type": "convert", "options": options}
    path = os.path.join(root, name)
    with open(path, "w", encoding="utf-8") as f:
        json.dump({"srcDir": conv(os.path.join(root, "素材 目录")), "dstDir": conv(os.path.join(root, dst_name)),
                   "quality": quality, "kind": k}, f, ensure_ascii=False)
    return conv(path)


fission_outputs = ["横屏样片.mp4", "横屏样片_2.mp4", "竖屏样片.mp4", "竖屏样片_2.mp4",
                   "子 目录/子片 一.mkv", "子 目录/子片 一_2.mkv"]
configs = {side: {"standard": write_config(side, "裂变.json", "成品 裂变", "preset:standard"),
                  "blur": write_config(side, "竖屏 blur.json", "成品 竖屏 blur", "blur"),
                  "crop": write_config(side, "竖屏 crop.json", "成品 竖屏 crop", "crop"),
                  "plan": write_config(side, "任务.json", "成品 计划", "fission")}
           for side in ("win", "linux")}
side_of = {}


def with_config(name, *more):
    def args(src, dst, root, conv):
        side = "win" if conv is win_path else "linux"
        return ["run", "--config", configs[side][name]] + list(more)
    return args


run_both("成品 裂变", with_config("standard", "--diversity", "--verify"), fission_outputs)

for mode in ("blur", "crop"):
    res = run_both(f"成品 竖屏 {mode}", with_config(mode))
    dst = res["win"][3]
    for rel in files_below(dst):
        f = facts(os.path.join(os.fsencode(dst), rel))
        check(f and f["h"] > f["w"], f"{mode}: {rel!r} is not portrait: {f}")

run_both("成品 裂变", lambda src, dst, root, conv: ["verify", src, dst])


def plan_then_slices(src, dst, root, conv):
    return ["plan", configs["win" if conv is win_path else "linux"]["plan"]]


plans = run_both("计划", plan_then_slices)
for side in ("win", "linux"):
    root, conv = side_paths(side)
    with open(os.path.join(root, "计划.jsonl"), "w", encoding="utf-8") as f:
        f.write(plans[side][1])
copies = [l for l in plans["win"][1].splitlines() if '"output"' in l]
check(len(copies) == 6, f"plan: {len(copies)} copies, expected 6:\n{plans['win'][1]}")
for i in range(2):
    run_both("成品 计划", lambda src, dst, root, conv, i=i: ["exec", conv(os.path.join(root, "计划.jsonl")),
                                                           "--slice", f"{i}/2"])
check(files_below(os.path.join(work, "win", "成品 计划")) == {n.encode() for n in fission_outputs},
      "exec slices 0/2 and 1/2 together wrote every copy of the plan")


# ---------------------------------------------------------------- cancel
def own_ffmpeg_running():
    """ffmpeg.exe processes started from this test's program folder."""
    marker = "bin\\ffmpeg.exe"
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            cmd = open(f"/proc/{pid}/cmdline", "rb").read().decode("utf-8", "replace")
        except OSError:
            continue
        if marker in cmd and "岚栖 程序" in cmd:
            found.append(int(pid))
    return found


def work_files(dst):
    return [n for n in files_below(dst) if os.path.basename(n).startswith(b".fissora-") and not n.endswith(b".lock")]


def start_long(dst):
    return subprocess.Popen(["wine", program, "run", win_path(long_src), win_path(dst), "--copies", "1"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=WINE_ENV)


def wait_for_encode(dst, proc, limit=120):
    end = time.monotonic() + limit
    while time.monotonic() < end and proc.poll() is None:
        if work_files(dst) and own_ffmpeg_running():
            return True
        time.sleep(0.2)
    return False


note("cancel during an encode")
cancel_dst = os.path.join(work, "成品 取消")
p = start_long(cancel_dst)
if check(wait_for_encode(cancel_dst, p), "the long job started its encode"):
    p.send_signal(signal.SIGINT)
    try:
        out, err = p.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        p.kill()
        out, err = p.communicate()
    note(f"cancelled job: exit {p.returncode}")
    check(p.returncode != 0, "a cancelled job does not exit 0")
    end = time.monotonic() + 20
    while own_ffmpeg_running() and time.monotonic() < end:
        time.sleep(0.2)
    check(not own_ffmpeg_running(), "the child ffmpeg.exe ended with the cancel")
    left = files_below(cancel_dst) if os.path.isdir(cancel_dst) else set()
    check(b"\xe9\x95\xbf\xe7\x89\x87.mp4" not in left, f"no half file under the final name: {left}")
    check(not work_files(cancel_dst), f"no work file left: {left}")
    check("取消" in (out + err).decode("utf-8", "replace"), f"the log says the job was cancelled: {(out + err).decode('utf-8', 'replace')}")

note("two jobs into one output folder at once")
busy_dst = os.path.join(work, "win", "成品 同时")
first = start_long(busy_dst)
if check(wait_for_encode(busy_dst, first), "the first job started its encode"):
    code, out, err = wine(["run", win_path(os.path.join(work, "win", "素材 目录")), win_path(busy_dst)])
    check(code != 0, f"the second job into the same folder is refused: exit {code}")
    check("成品目录正被另一个任务使用" in out + err, f"the second job says why: {out} {err}")
    check(first.poll() is None, "the first job runs on")
    first.send_signal(signal.SIGINT)
    try:
        first.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        first.kill()
        first.communicate()
    # The same refusal on Linux, for the log and exit code.
    ldst = os.path.join(work, "linux", "成品 同时")
    lfirst = subprocess.Popen([LINUX_FISSORA, "run", long_src, ldst, "--copies", "1"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=LINUX_ENV)
    end = time.monotonic() + 60
    while time.monotonic() < end and not (os.path.isdir(ldst) and work_files(ldst)):
        time.sleep(0.2)
    lcode, lout, lerr = linux(["run", os.path.join(work, "linux", "素材 目录"), ldst])
    lfirst.send_signal(signal.SIGINT)
    lfirst.communicate(timeout=60)
    check(code == lcode, f"second job: exit {code} under Wine, {lcode} on Linux")
    check(normalize_log(out + err, [win_path(os.path.join(work, "win")), win_path(work)])
          == normalize_log(lout + lerr, [os.path.join(work, "linux"), work]),
          f"second job's words differ:\n{out}{err}\n---\n{lout}{lerr}")

note(f"done: {len(failures)} failure(s)")
if failures:
    print(f"(work folder kept: {work})")
    sys.exit(1)
shutil.rmtree(work, ignore_errors=True)
