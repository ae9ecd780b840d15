#!/usr/bin/env python3
"""Live picture cost: the console against ffplay on the same stream.

Starts a virtual X server (Mesa's software OpenGL) and the camera simulator
with --stamp-time, then runs, in alternating rounds, the console (640x480,
Connect, Anonymous, picture at its default size) and ffplay with the
low-latency flags at the same on-screen size. For each round it measures:

  * CPU of the whole process and of each thread name (/proc/<pid>/task/*/stat)
    and of the X server, over --measure seconds, nothing else capturing;
  * resident memory (VmRSS) at the end of that window;
  * pictures on screen per second and the latency from the simulator's time
    stamp to the X framebuffer: the stamp rows of the picture are captured
    with FFmpeg's x11grab at --grab-rate captures a second and decoded, each
    distinct stamp's first sighting counts;
  * for the console also the idle CPU over --idle seconds, with the main
    window up and nothing connected, before Connect is pressed.

It prints one line per round, then the medians and the console/ffplay ratios.
Run as root (the simulator serves RTSP on port 554). See README.md.
"""

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import stamp  # noqa: E402

CLK_TCK = os.sysconf("SC_CLK_TCK")
SCREEN_W, SCREEN_H = 1920, 1200
FRAME_W, FRAME_H = 640, 480
SHOW_W, SHOW_H = 960, 720            # the console's picture at its default window size
SCALE = SHOW_W / FRAME_W
PER_ROW = FRAME_W // 16
BLOCK = 16 * SCALE
FFPLAY_LEFT, FFPLAY_TOP = 100, 100


def log(*a):
    print(*a, file=sys.stderr, flush=True)


# ------------------------------------------------------------------ /proc

def thread_times(pid):
    """{thread name: ticks} summed over the live threads of pid."""
    out = {}
    base = "/proc/%d/task" % pid
    try:
        tids = os.listdir(base)
    except FileNotFoundError:
        return out
    for tid in tids:
        try:
            with open("%s/%s/stat" % (base, tid)) as f:
                s = f.read()
        except (FileNotFoundError, ProcessLookupError):
            continue
        name = s[s.index("(") + 1:s.rindex(")")]
        fields = s[s.rindex(")") + 2:].split()
        ticks = int(fields[11]) + int(fields[12])
        # Numbered worker threads (llvmpipe-0 ... llvmpipe-N) are one group.
        key = name.rstrip("0123456789").rstrip("-:") or name
        out[key] = out.get(key, 0) + ticks
    return out


def process_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        s = f.read()
    fields = s[s.rindex(")") + 2:].split()
    return int(fields[11]) + int(fields[12])


def rss_mib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def system_busy():
    with open("/proc/stat") as f:
        v = [int(x) for x in f.readline().split()[1:]]
    idle = v[3] + v[4]
    return sum(v) - idle, sum(v)


def measure_cpu(pid, xpid, seconds):
    t0 = time.monotonic()
    p0, x0, th0, s0 = process_ticks(pid), process_ticks(xpid), thread_times(pid), system_busy()
    time.sleep(seconds)
    p1, x1, th1, s1 = process_ticks(pid), process_ticks(xpid), thread_times(pid), system_busy()
    dt = time.monotonic() - t0
    pct = lambda d: 100.0 * d / CLK_TCK / dt
    threads = {}
    for k, v in th1.items():
        d = v - th0.get(k, 0)
        if d > 0:
            threads[k] = round(pct(d), 1)
    busy = 100.0 * (s1[0] - s0[0]) / max(1, s1[1] - s0[1]) * os.cpu_count()
    return {"cpu": pct(p1 - p0), "xcpu": pct(x1 - x0), "threads": threads,
            "rss": rss_mib(pid), "machine": busy}


# ------------------------------------------------------------------ X helpers

def start_xvfb():
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0",
                             "%dx%dx24" % (SCREEN_W, SCREEN_H), "-nolisten", "tcp"],
                            pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    num = b""
    while not num.endswith(b"\n"):
        c = os.read(r, 1)
        if not c:
            raise RuntimeError("Xvfb did not start")
        num += c
    os.close(r)
    return proc, ":" + num.decode().strip()


def xdo(*args, check=False):
    r = subprocess.run(["xdotool"] + list(args), capture_output=True, text=True)
    if check and r.returncode != 0:
        raise RuntimeError("xdotool %s: %s" % (" ".join(args), r.stderr))
    return r.stdout.strip()


def wait_window(name, timeout=60):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        ids = xdo("search", "--onlyvisible", "--name", name).split()
        if ids:
            return ids[0]
        time.sleep(0.3)
    raise RuntimeError("no window named %r" % name)


def window_geometry(wid):
    out = xdo("getwindowgeometry", "--shell", wid)
    g = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])


def grab_screen(display, x=0, y=0, w=SCREEN_W, h=SCREEN_H):
    r = subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "x11grab", "-draw_mouse", "0",
                        "-video_size", "%dx%d" % (w, h), "-i", "%s+%d,%d" % (display, x, y),
                        "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                       capture_output=True)
    if len(r.stdout) != w * h * 3:
        raise RuntimeError("screen grab failed: %s" % r.stderr.decode(errors="replace"))
    return r.stdout


def locate_picture(display, timeout=30):
    """Waits until a decodable stamp is on screen; returns its corner."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        buf = grab_screen(display)
        pos = stamp.locate(buf, SCREEN_W, SCREEN_H, PER_ROW, BLOCK, int(time.time() * 1000))
        if pos:
            return pos
        time.sleep(0.5)
    raise RuntimeError("no stamped picture on screen")


def capture_stamps(display, corner, seconds, rate):
    """First sighting (wall clock, s) of each distinct stamp (ms) in the
    picture's stamp rows, captured `rate` times a second."""
    x0, y0 = corner
    w = int(PER_ROW * BLOCK)
    h = int(((stamp.BITS + PER_ROW - 1) // PER_ROW) * BLOCK)
    pts = stamp.sample_points(PER_ROW, BLOCK)
    cmd = ["ffmpeg", "-loglevel", "error", "-f", "x11grab", "-draw_mouse", "0",
           "-framerate", str(rate), "-video_size", "%dx%d" % (w, h),
           "-i", "%s+%d,%d" % (display, x0, y0), "-t", str(seconds),
           "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"]
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, bufsize=0)
    size = w * h * 3
    first = {}
    grabs = bad = 0
    buf = bytearray(size)
    view = memoryview(buf)
    while True:
        got = 0
        while got < size:
            n = proc.stdout.readinto(view[got:])
            if not n:
                break
            got += n
        if got < size:
            break
        now = time.time()
        grabs += 1
        ms = stamp.decode(buf, w * 3, pts)
        if ms is None or abs(ms - now * 1000) > 30000:
            bad += 1
            continue
        if ms not in first:
            first[ms] = now
    proc.wait()
    lat = sorted(first[ms] * 1000 - ms for ms in first)
    span = seconds
    return {"grabs": grabs, "grab_rate": grabs / span, "undecoded": bad,
            "fps": len(first) / span,
            "lat_med": statistics.median(lat) if lat else float("nan"),
            "lat_p95": lat[int(0.95 * (len(lat) - 1))] if lat else float("nan")}


# ------------------------------------------------------------------ the two players

def validate_decoder(url):
    """The decoder against a synthetic stamp and a still of the stream, scaled
    like the picture on screen."""
    ms = int(time.time() * 1000)
    img = stamp.render(ms, SHOW_W, 48, SCALE)
    assert stamp.decode(img, SHOW_W * 3, stamp.sample_points(PER_ROW, BLOCK)) == ms, "synthetic stamp"
    for (w, h) in ((FRAME_W, FRAME_H), (SHOW_W, SHOW_H)):
        r = subprocess.run(["ffmpeg", "-loglevel", "error", "-rtsp_transport", "tcp", "-i", url,
                            "-frames:v", "1", "-vf", "scale=%d:%d" % (w, h),
                            "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], capture_output=True, timeout=30)
        now = time.time() * 1000
        got = stamp.decode(r.stdout, w * 3, stamp.sample_points(PER_ROW, 16 * w / FRAME_W))
        if got is None or abs(got - now) > 5000:
            raise RuntimeError("stamp not readable from a %dx%d still (%r)" % (w, h, got))
        log("decoder: %dx%d still of the stream reads %d (%.0f ms before now)" % (w, h, got, now - got))


def run_console(args, display, xpid, address, build):
    work = tempfile.mkdtemp(prefix="livebench-")
    with open(os.path.join(work, "Sorvik.ini"), "w") as f:
        f.write("[General]\nlineEditIP=%s\n" % address)
    # A copied build (for a before/after comparison) finds its own libraries.
    env = dict(os.environ, DISPLAY=display, LD_LIBRARY_PATH=os.path.join(build, "lib"))
    proc = subprocess.Popen([os.path.join(build, "bin", "Sorvik")], cwd=work, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        sel = wait_window("^Select$")
        xdo("windowfocus", "--sync", sel)
        xdo("key", "--window", sel, "space")       # 640x480 has the focus
        main = wait_window("^Sorvik v")
        xdo("windowmove", "--sync", main, "0", "0")
        time.sleep(3)
        res = {}
        if args.idle > 0:
            idle = measure_cpu(proc.pid, xpid, args.idle)
            res["idle"] = idle["cpu"]
            res["idle_threads"] = idle["threads"]
        x, y, _, _ = window_geometry(main)
        xdo("mousemove", str(x + args.connect[0]), str(y + args.connect[1]))
        xdo("click", "1")
        login = wait_window("^Log in$", timeout=20)
        lx, ly, _, _ = window_geometry(login)
        xdo("mousemove", str(lx + args.anonymous[0]), str(ly + args.anonymous[1]))
        xdo("click", "1")
        xdo("mousemove", "1900", "1190")           # out of the picture: no pixel read-out
        res.update(measure_picture(args, proc.pid, xpid, display, timeout=60))
        return res
    finally:
        stop(proc)
        shutil.rmtree(work, ignore_errors=True)


def run_ffplay(args, display, xpid, url):
    env = dict(os.environ, DISPLAY=display)
    cmd = ["ffplay", "-loglevel", "error", "-an", "-rtsp_transport", "tcp",
           "-fflags", "nobuffer", "-flags", "low_delay", "-framedrop", "-sync", "video",
           "-x", str(SHOW_W), "-y", str(SHOW_H), "-left", str(FFPLAY_LEFT), "-top", str(FFPLAY_TOP),
           "-noborder", url]
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        return measure_picture(args, proc.pid, xpid, display)
    finally:
        stop(proc)


def stop(proc):
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def measure_picture(args, pid, xpid, display, timeout=30):
    """Finds the player's picture, lets it settle, then measures it."""
    corner = locate_picture(display, timeout=timeout)
    time.sleep(args.warmup)
    res = measure(args, pid, xpid, display, corner)
    res["corner"] = corner
    return res


def measure(args, pid, xpid, display, corner):
    load0 = os.getloadavg()[0]
    res = measure_cpu(pid, xpid, args.measure)
    # The process's CPU while the pictures are counted: under a loaded machine
    # a player shows fewer pictures and spends less, so the cost of one
    # picture on screen compares the two regardless of the load.
    t0, c0 = time.monotonic(), process_ticks(pid)
    res.update(capture_stamps(display, corner, args.latency, args.grab_rate))
    dt, dc = time.monotonic() - t0, process_ticks(pid) - c0
    shown = res["fps"] * args.latency
    res["ms_per_pic"] = 1000.0 * dc / CLK_TCK / shown if shown > 0 else float("nan")
    res["load"] = load0
    return res


# ------------------------------------------------------------------ report

def fmt_threads(th, n=6):
    items = sorted(th.items(), key=lambda kv: -kv[1])[:n]
    return " ".join("%s=%.1f" % kv for kv in items)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--build", default=os.path.join(here, "..", "..", "build"))
    ap.add_argument("--address", default="127.0.17.7", help="simulator address (loopback)")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--measure", type=float, default=20, help="CPU window, s")
    ap.add_argument("--latency", type=float, default=10, help="capture window, s")
    ap.add_argument("--warmup", type=float, default=4)
    ap.add_argument("--idle", type=float, default=20, help="console idle window, s (0: skip)")
    ap.add_argument("--grab-rate", type=int, default=200)
    ap.add_argument("--connect", type=int, nargs=2, default=[346, 123],
                    help="Connect button, pixels from the main window's corner")
    ap.add_argument("--anonymous", type=int, nargs=2, default=[85, 131],
                    help="Anonymous button, pixels from the log-in dialog's corner")
    ap.add_argument("--only", choices=["console", "ffplay"])
    ap.add_argument("--before", help="a second build (bin/, lib/) run as a third player, 'before', "
                    "in the same rounds: before and after under the same load")
    ap.add_argument("--json", help="write the rounds here")
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)
    builds = {"console": args.build}
    if args.before:
        builds["before"] = os.path.abspath(args.before)

    xvfb, display = start_xvfb()
    os.environ["DISPLAY"] = display
    sim = subprocess.Popen([os.path.join(args.build, "bin", "sorvik-camsim"), "--address", args.address,
                            "--stamp-time"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    rounds = {k: [] for k in ("console", "before", "ffplay")}
    try:
        line = sim.stdout.readline()
        if "ready" not in line:
            raise RuntimeError("simulator did not start: %r" % line)
        url = "rtsp://%s/cam0_0" % args.address
        log("display %s, %s, %d cores, load %.2f" % (display, url, os.cpu_count(), os.getloadavg()[0]))
        validate_decoder(url)
        kinds = [args.only] if args.only else ["console", "ffplay"]
        if args.before and args.only != "ffplay":
            kinds.insert(1, "before")
        for r in range(args.rounds):
            order = kinds if r % 2 == 0 else kinds[::-1]
            for kind in order:
                res = (run_console(args, display, xvfb.pid, args.address, builds[kind]) if kind != "ffplay"
                       else run_ffplay(args, display, xvfb.pid, url))
                rounds[kind].append(res)
                log("round %d %-7s cpu %5.1f%% X %4.1f%% rss %5.1f MiB fps %4.1f lat %5.1f/%5.1f ms "
                    "%.1f ms/pic grabs %.0f/s%s load %.2f machine %.0f%% | %s" % (
                        r + 1, kind, res["cpu"], res["xcpu"], res["rss"], res["fps"], res["lat_med"],
                        res["lat_p95"], res["ms_per_pic"], res["grab_rate"],
                        (" idle %.2f%%" % res["idle"]) if "idle" in res else "", res["load"],
                        res["machine"], fmt_threads(res["threads"])))
    finally:
        sim.terminate()
        sim.wait()
        xvfb.terminate()
        xvfb.wait()

    if args.json:
        with open(args.json, "w") as f:
            json.dump(rounds, f, indent=1, default=list)

    def med(kind, key):
        vals = [r[key] for r in rounds[kind] if key in r]
        return statistics.median(vals) if vals else float("nan")

    keys = [("cpu", "CPU, % of a core", "%.1f"), ("xcpu", "X server CPU, %", "%.1f"),
            ("ms_per_pic", "CPU per picture shown, ms", "%.1f"), ("rss", "resident, MiB", "%.1f"), ("fps", "pictures/s on screen", "%.1f"),
            ("lat_med", "stamp->screen median, ms", "%.1f"), ("lat_p95", "stamp->screen p95, ms", "%.1f")]
    consoles = [k for k in ("before", "console") if rounds[k]]
    print("\nmedians of %d rounds (measure %.0f s, capture %.0f s at %d/s)" % (
        args.rounds, args.measure, args.latency, args.grab_rate))
    print("| figure | " + " | ".join(consoles) + " | ffplay | " +
          " | ".join("%s/ffplay" % k for k in consoles) + " |")
    print("|---" * (2 + 2 * len(consoles)) + "|")
    for key, title, f in keys:
        p = med("ffplay", key)
        cells = [f % med(k, key) for k in consoles] + [f % p]
        for k in consoles:
            c = med(k, key)
            cells.append(("%.2f" % (c / p)) if p and p == p and c == c else "-")
        print("| %s | %s |" % (title, " | ".join(cells)))
    if any(rounds[k] and "idle" in rounds[k][0] for k in consoles):
        cells = [("%.2f" % med(k, "idle")) for k in consoles]
        print("| idle CPU (%.0f s, main window, not connected), %% | %s |%s" % (
            args.idle, " | ".join(cells), " |" * (1 + len(consoles))))

    def thread_medians(kind, field):
        names = set()
        for r in rounds[kind]:
            names |= set(r.get(field, {}))
        return {n: statistics.median([r.get(field, {}).get(n, 0.0) for r in rounds[kind]]) for n in names}

    for kind in consoles + ["ffplay"]:
        if rounds[kind]:
            print("%s threads (median %% of a core): %s" % (kind, fmt_threads(thread_medians(kind, "threads"), 10)))
    for kind in consoles:
        if rounds[kind] and "idle_threads" in rounds[kind][0]:
            print("%s idle threads: %s" % (kind, fmt_threads(thread_medians(kind, "idle_threads"), 10) or "-"))
    print("load average at the start of each measurement: %s" % " ".join(
        "%s %.2f" % (k, r["load"]) for k in consoles + ["ffplay"] for r in rounds[k]))


if __name__ == "__main__":
    main()
