#!/usr/bin/env python3
"""Live picture cost: the console against ffplay on the same stream.

One command measures everything (see README.md):

1. Side by side, in alternating rounds, under a virtual X server (Mesa's
   software OpenGL, as on a PC without a GPU): the console drawing in
   software (its choice on such a machine), the console forced to OpenGL
   (--render opengl, as before the software path), and ffplay with the
   low-latency flags at the same on-screen size. For each round:
     * CPU of the whole process, of each thread name and of the X server,
       over --measure seconds, nothing else capturing;
     * resident memory (VmRSS) at the end of that window, and whether the
       OpenGL driver is mapped;
     * pictures on screen per second and the latency from the simulator's
       time stamp to the X framebuffer: the picture's stamp rows are captured
       with FFmpeg's x11grab --grab-rate times a second and decoded, each
       distinct stamp's first sighting counts;
     * for the console also the idle CPU over --idle seconds, with the main
       window up and nothing connected, before Connect is pressed.
2. Four consoles at once on one X server, each with an RTSP session and a
   control link of its own (four streams), tiled without overlap: their CPU
   together, the X server's, each console's pictures per second and latency.
3. The latency's parts (bench_latencyparts): network and demux, decode,
   conversion, the grabber's pacing, the hand-over to the image control and
   to the GUI thread, draw and flush, in both ways of drawing.

Run as root (the simulators serve RTSP on port 554).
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
SCREEN = (1920, 1200)
FOUR_SCREEN = (2960, 1780)            # four main windows of 1468x872, side by side
FRAME_W, FRAME_H = 640, 480
SHOW_W, SHOW_H = 960, 720            # the console's picture at its default window size
SCALE = SHOW_W / FRAME_W
PER_ROW = FRAME_W // 16
BLOCK = 16 * SCALE
FFPLAY_LEFT, FFPLAY_TOP = 100, 100
GL_DRIVER = ("_dri.so", "libLLVM", "libgallium")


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


def gl_driver_loaded(pid):
    with open("/proc/%d/maps" % pid) as f:
        return any(any(name in line for name in GL_DRIVER) for line in f)


def system_busy():
    with open("/proc/stat") as f:
        v = [int(x) for x in f.readline().split()[1:]]
    idle = v[3] + v[4]
    return sum(v) - idle, sum(v)


def measure_cpu(pids, xpid, seconds, others=()):
    """CPU (% of a core) of each pid over `seconds`, with its threads and
    resident memory at the end, of the X server and of `others` together."""
    t0 = time.monotonic()
    p0 = {p: process_ticks(p) for p in pids}
    th0 = {p: thread_times(p) for p in pids}
    x0, o0, s0 = process_ticks(xpid), sum(process_ticks(p) for p in others), system_busy()
    time.sleep(seconds)
    p1 = {p: process_ticks(p) for p in pids}
    th1 = {p: thread_times(p) for p in pids}
    x1, o1, s1 = process_ticks(xpid), sum(process_ticks(p) for p in others), system_busy()
    dt = time.monotonic() - t0
    pct = lambda d: 100.0 * d / CLK_TCK / dt
    per = []
    for p in pids:
        threads = {}
        for k, v in th1[p].items():
            d = v - th0[p].get(k, 0)
            if d > 0:
                threads[k] = round(pct(d), 1)
        per.append({"cpu": pct(p1[p] - p0[p]), "threads": threads, "rss": rss_mib(p),
                    "gl": gl_driver_loaded(p)})
    busy = 100.0 * (s1[0] - s0[0]) / max(1, s1[1] - s0[1]) * os.cpu_count()
    return per, {"xcpu": pct(x1 - x0), "others": pct(o1 - o0), "machine": busy}


# ------------------------------------------------------------------ X helpers

def start_xvfb(size):
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "%dx%dx24" % size,
                             "-nolisten", "tcp"], pass_fds=(w,), stderr=subprocess.DEVNULL)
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


def wait_window(name, timeout=60, pid=None):
    end = time.monotonic() + timeout
    extra = ["--all", "--pid", str(pid)] if pid else []
    while time.monotonic() < end:
        ids = xdo("search", "--onlyvisible", *extra, "--name", name).split()
        if ids:
            return ids[0]
        time.sleep(0.3)
    raise RuntimeError("no window named %r" % name)


def window_geometry(wid):
    out = xdo("getwindowgeometry", "--shell", wid)
    g = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])


def grab_screen(display, size, x=0, y=0):
    w, h = size
    r = subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "x11grab", "-draw_mouse", "0",
                        "-video_size", "%dx%d" % (w, h), "-i", "%s+%d,%d" % (display, x, y),
                        "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                       capture_output=True)
    if len(r.stdout) != w * h * 3:
        raise RuntimeError("screen grab failed: %s" % r.stderr.decode(errors="replace"))
    return r.stdout


def locate_picture(display, screen, timeout=30, area=None):
    """Waits until a decodable stamp is on screen (within `area`); returns
    its corner."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        buf = grab_screen(display, screen)
        pos = stamp.locate(buf, screen[0], screen[1], PER_ROW, BLOCK, int(time.time() * 1000), area=area)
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
    # The camera's own step between the pictures seen: 33 ms when it sends
    # 30 a second and every one is shown; larger when it sends fewer (a
    # starved simulator); multiples of it when the player drops pictures.
    stamps = sorted(first)
    steps = [b - a for a, b in zip(stamps, stamps[1:])]
    span = seconds
    return {"grabs": grabs, "grab_rate": grabs / span, "undecoded": bad,
            "fps": len(first) / span, "step": min(steps) if steps else float("nan"),
            "step_med": statistics.median(steps) if steps else float("nan"),
            "lat_med": statistics.median(lat) if lat else float("nan"),
            "lat_p95": lat[int(0.95 * (len(lat) - 1))] if lat else float("nan")}


# ------------------------------------------------------------------ simulator and players

def start_simulator(build, address, extra=()):
    sim = subprocess.Popen([os.path.join(build, "bin", "sorvik-camsim"), "--address", address, "--stamp-time"]
                           + list(extra), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = sim.stdout.readline()
    if "ready" not in line:
        stop(sim)
        raise RuntimeError("simulator on %s did not start: %r" % (address, line))
    return sim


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


def console_folder(address, port=32000):
    work = tempfile.mkdtemp(prefix="livebench-")
    with open(os.path.join(work, "Sorvik.ini"), "w") as f:
        f.write("[General]\nlineEditIP=%s\nlineEditPort=%d\n" % (address, port))
    return work


def console_env(display, build):
    # A copied build (for a before/after comparison) finds its own libraries.
    return dict(os.environ, DISPLAY=display, LD_LIBRARY_PATH=os.path.join(build, "lib"))


def run_console(args, display, xpid, address, build, render):
    work = console_folder(address)
    cmd = [os.path.join(build, "bin", "Sorvik")] + (["--render", render] if render else [])
    proc = subprocess.Popen(cmd, cwd=work, env=console_env(display, build),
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
            idle, _ = measure_cpu([proc.pid], xpid, args.idle)
            res["idle"] = idle[0]["cpu"]
            res["idle_threads"] = idle[0]["threads"]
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
    if proc.poll() is not None:
        return
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def measure_picture(args, pid, xpid, display, timeout=30):
    """Finds the player's picture, lets it settle, then measures it."""
    corner = locate_picture(display, SCREEN, timeout=timeout)
    time.sleep(args.warmup)
    load0 = os.getloadavg()[0]
    per, shared = measure_cpu([pid], xpid, args.measure)
    res = dict(per[0], **shared)
    res["cpu_x"] = res["cpu"] + res["xcpu"]
    # The process's CPU while the pictures are counted: under a loaded machine
    # a player shows fewer pictures and spends less, so the cost of one
    # picture on screen compares the two regardless of the load.
    t0, c0 = time.monotonic(), process_ticks(pid)
    res.update(capture_stamps(display, corner, args.latency, args.grab_rate))
    dc = process_ticks(pid) - c0
    shown = res["fps"] * args.latency
    res["ms_per_pic"] = 1000.0 * dc / CLK_TCK / shown if shown > 0 else float("nan")
    res["load"] = load0
    res["corner"] = corner
    return res


# ------------------------------------------------------------------ four consoles

def run_four(args, build):
    """Four consoles, each with an RTSP session and a control link of its
    own, tiled on one X server: CPU together, then each one's pictures and
    latency.

    One simulator encodes the picture and serves it to all four (its RTSP
    media is shared), and three more serve only the other consoles' control
    links (their video is never asked for, so they encode nothing): four
    encoders would take more than this 2-core machine has, which real
    cameras do on their own. Each console still receives and decodes a
    stream of its own."""
    xvfb, display = start_xvfb(FOUR_SCREEN)
    os.environ["DISPLAY"] = display           # for xdotool
    base = [int(p) for p in args.address.split(".")]
    address = "%d.%d.%d.%d" % (base[0], base[1], base[2], base[3] + 1)
    ports = [32000 + i for i in range(4)]
    sims, consoles, works = [], [], []
    try:
        for i, port in enumerate(ports):
            extra = [] if i == 0 else ["--rtsp-port", "0"]
            sims.append(start_simulator(build, address, ["--control-port", str(port)] + extra))
        for i, port in enumerate(ports):
            work = console_folder(address, port)
            works.append(work)
            cmd = [os.path.join(build, "bin", "Sorvik"), "--frame-size", "%dx%d" % (FRAME_W, FRAME_H),
                   "--connect"] + (["--render", args.four_render] if args.four_render else [])
            consoles.append(subprocess.Popen(cmd, cwd=work, env=console_env(display, build),
                                             stdout=subprocess.DEVNULL,
                                             stderr=open(os.path.join(work, "stderr.txt"), "w")))
        areas = []
        for i, proc in enumerate(consoles):
            try:
                wid = wait_window("^Sorvik v", timeout=120, pid=proc.pid)
            except RuntimeError:
                with open(os.path.join(works[i], "stderr.txt")) as f:
                    log("console %d (exit %r) said: %s" % (i + 1, proc.poll(), f.read()[-3000:]))
                raise
            x, y = (i % 2) * (FOUR_SCREEN[0] // 2), (i // 2) * (FOUR_SCREEN[1] // 2)
            xdo("windowmove", "--sync", wid, str(x), str(y))
            areas.append((x, y, FOUR_SCREEN[0] // 2, FOUR_SCREEN[1] // 2))
        xdo("mousemove", str(FOUR_SCREEN[0] - 5), str(FOUR_SCREEN[1] - 5))
        corners = [locate_picture(display, FOUR_SCREEN, timeout=60, area=a) for a in areas]
        time.sleep(args.warmup)
        load0 = os.getloadavg()[0]
        per, shared = measure_cpu([p.pid for p in consoles], xvfb.pid, args.measure,
                                  others=[s.pid for s in sims])
        pictures = [capture_stamps(display, c, args.latency, args.grab_rate) for c in corners]
        return {"consoles": [dict(p, **q) for p, q in zip(per, pictures)], "xcpu": shared["xcpu"],
                "simulators": shared["others"], "machine": shared["machine"], "load": load0,
                "render": args.four_render or "auto"}
    finally:
        for p in consoles + sims:
            stop(p)
        for w in works:
            shutil.rmtree(w, ignore_errors=True)
        stop(xvfb)


# ------------------------------------------------------------------ latency parts

def run_parts(args, build, display, url):
    out = {}
    for render in ("software", "opengl"):
        r = subprocess.run([os.path.join(build, "bin", "bench_latencyparts"), "--url", url, "--seconds",
                            str(int(args.latency)), "--render", render],
                           env=dict(console_env(display, build)), capture_output=True, text=True, timeout=300)
        if r.returncode != 0:
            log("bench_latencyparts --render %s failed: %s" % (render, r.stderr[-2000:]))
            continue
        out[render] = r.stdout
    return out


# ------------------------------------------------------------------ report

def fmt_threads(th, n=6):
    items = sorted(th.items(), key=lambda kv: -kv[1])[:n]
    return " ".join("%s=%.1f" % kv for kv in items)


def report(args, rounds, consoles):
    def med(kind, key):
        vals = [r[key] for r in rounds[kind] if key in r]
        return statistics.median(vals) if vals else float("nan")

    keys = [("cpu", "CPU, % of a core", "%.1f"), ("xcpu", "X server CPU, %", "%.1f"),
            ("cpu_x", "CPU + X server's share, % of a core", "%.1f"),
            ("ms_per_pic", "CPU per picture shown, ms", "%.1f"), ("rss", "resident, MiB", "%.1f"),
            ("fps", "pictures/s on screen", "%.1f"), ("step_med", "median step between stamps seen, ms", "%.0f"),
            ("lat_med", "stamp->screen median, ms", "%.1f"), ("lat_p95", "stamp->screen p95, ms", "%.1f")]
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
    print("| OpenGL driver loaded | %s | %s |%s" % (
        " | ".join(("yes" if any(r.get("gl") for r in rounds[k]) else "no") for k in consoles),
        "yes" if any(r.get("gl") for r in rounds["ffplay"]) else "no", " |" * len(consoles)))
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


def report_four(four):
    c = four["consoles"]
    total = sum(x["cpu"] for x in c)
    print("\nfour consoles at once (drawing: %s), four simulators, %d cores, load %.2f at the start, "
          "machine busy %.0f%% of a core" % (four["render"], os.cpu_count(), four["load"], four["machine"]))
    print("| console | CPU, % of a core | resident, MiB | OpenGL driver | pictures/s | median step between "
          "stamps seen, ms | median latency, ms | p95 latency, ms |")
    print("|---|---|---|---|---|---|---|---|")
    for i, x in enumerate(c):
        print("| %d | %.1f | %.1f | %s | %.1f | %.0f | %.1f | %.1f |" % (
            i + 1, x["cpu"], x["rss"], "yes" if x["gl"] else "no", x["fps"], x["step_med"], x["lat_med"],
            x["lat_p95"]))
    print("| all four | %.1f (%.2f cores) | %.1f | | %.1f min | | %.1f max | |" % (
        total, total / 100.0, sum(x["rss"] for x in c), min(x["fps"] for x in c), max(x["lat_med"] for x in c)))
    print("X server %.1f %%; all four consoles plus the X server %.2f cores; the simulators "
          "(one encoding for all four, three serving control links; load, not counted) %.1f %%" % (
              four["xcpu"], (total + four["xcpu"]) / 100.0, four["simulators"]))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--build", default=os.path.join(here, "..", "..", "build"))
    ap.add_argument("--address", default="127.0.17.7", help="simulator address (loopback); the four-console "
                    "run uses the next one")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--measure", type=float, default=20, help="CPU window, s")
    ap.add_argument("--latency", type=float, default=10, help="capture window, s")
    ap.add_argument("--warmup", type=float, default=4)
    ap.add_argument("--idle", type=float, default=20, help="console idle window, s (0: skip)")
    ap.add_argument("--grab-rate", type=int, default=200)
    ap.add_argument("--connect", type=int, nargs=2, default=[346, 148],
                    help="Connect button, pixels from the main window's corner")
    ap.add_argument("--anonymous", type=int, nargs=2, default=[85, 131],
                    help="Anonymous button, pixels from the log-in dialog's corner")
    ap.add_argument("--players", default="software,opengl,ffplay",
                    help="comma-separated, in the rounds' order: software (the console as it chooses, "
                    "drawing in software here), opengl (the console with --render opengl), ffplay")
    ap.add_argument("--before", help="a second build (bin/, lib/) run as a further player, 'before', "
                    "in the same rounds: before and after under the same load")
    ap.add_argument("--four", choices=["yes", "no", "only"], default="yes",
                    help="the four-consoles run (after the rounds)")
    ap.add_argument("--four-render", default="", help="--render for the four consoles (default: their choice)")
    ap.add_argument("--parts", choices=["yes", "no", "only"], default="yes",
                    help="the latency's parts (bench_latencyparts)")
    ap.add_argument("--json", help="write every figure here")
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)
    players = [p for p in args.players.split(",") if p]
    if args.before:
        players.insert(1, "before")
    renders = {"software": "", "opengl": "opengl", "before": ""}
    builds = {"software": args.build, "opengl": args.build, "before": os.path.abspath(args.before or args.build)}
    rounds = {k: [] for k in ("software", "opengl", "before", "ffplay")}
    results = {"rounds": rounds}
    log("%d cores, load %.2f" % (os.cpu_count(), os.getloadavg()[0]))

    run_rounds = args.four != "only" and args.parts != "only"
    run_parts_ = args.parts != "no" and args.four != "only"
    run_four_ = args.four != "no" and args.parts != "only"
    if run_rounds or run_parts_:
        xvfb, display = start_xvfb(SCREEN)
        os.environ["DISPLAY"] = display
        sim = None
        try:
            sim = start_simulator(args.build, args.address)
            url = "rtsp://%s/cam0_0" % args.address
            log("display %s, %s" % (display, url))
            if run_rounds:
                validate_decoder(url)
                for r in range(args.rounds):
                    order = players if r % 2 == 0 else players[::-1]
                    for kind in order:
                        res = (run_ffplay(args, display, xvfb.pid, url) if kind == "ffplay" else
                               run_console(args, display, xvfb.pid, args.address, builds[kind], renders[kind]))
                        rounds[kind].append(res)
                        log("round %d %-8s cpu %5.1f%% X %4.1f%% rss %5.1f MiB gl %s fps %4.1f lat %5.1f/%5.1f ms "
                            "%.1f ms/pic grabs %.0f/s%s load %.2f machine %.0f%% | %s" % (
                                r + 1, kind, res["cpu"], res["xcpu"], res["rss"], "yes" if res["gl"] else "no",
                                res["fps"], res["lat_med"], res["lat_p95"], res["ms_per_pic"], res["grab_rate"],
                                (" idle %.2f%%" % res["idle"]) if "idle" in res else "", res["load"],
                                res["machine"], fmt_threads(res["threads"])))
            if run_parts_:
                results["parts"] = run_parts(args, args.build, display, url)
        finally:
            if sim:
                stop(sim)
            stop(xvfb)

    if run_four_:
        log("four consoles at once ...")
        results["four"] = run_four(args, args.build)

    consoles = [k for k in ("software", "before", "opengl") if rounds[k]]
    if rounds["ffplay"] and consoles:
        report(args, rounds, consoles)
    if "four" in results:
        report_four(results["four"])
    for render, text in results.get("parts", {}).items():
        print("\nlatency parts, picture drawn %s (one run, %d s):" % (
            "in software" if render == "software" else "with OpenGL", int(args.latency)))
        print(text.strip())
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1, default=list)


if __name__ == "__main__":
    main()
