#!/usr/bin/env python3
"""The headless station's cost, against ffmpeg receiving the same stream.

One command measures (see README.md):

1. One station (`Sorvik --station`) against one `ffmpeg -rtsp_transport tcp
   -i <stream> -c copy -f null -`, in alternating rounds: CPU as a share of
   one core over --window seconds after --warmup, resident memory (VmRSS at
   the window's end, VmHWM), what each receives, and the ratio
   station/ffmpeg. The station reads 30 status frames a second on its control
   link, receives the 640x480 30 fps stream without decoding it and
   publishes to an MQTT broker.
2. --stations stations at once (default 8) against as many ffmpeg processes,
   in separate rounds, the order reversed every other round: their CPU
   together, in cores, and each one's memory.

Every figure is the median over --rounds rounds. The simulators and the
broker are load, not counted on either side; their CPU is reported.

Run as root after building: the simulator serves RTSP on port 554.
"""

import argparse
import ctypes
import json
import os
import re
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

CLK_TCK = os.sysconf("SC_CLK_TCK")
FRAME_SIZE = "640x480"
TOPIC_ROOT = "stationbench"

# Goals printed beside the figures.
GOAL_CPU_RATIO = 1.5       # one station's CPU at most this many times ffmpeg's
GOAL_RSS_MIB = 60.0        # one station's resident memory at most this
GOAL_MANY_CORES = 0.4      # the stations of the second part together under this

# The lines a station logs once it is connected (standard error and log file).
READY_LINES = ("Init(RTSP) - Success", "Init(TCP) - Success")
MQTT_READY_LINE = "MQTT - connected to "
ERROR_LINE = re.compile(r"^\[[^\]]*\] E ")
# ffmpeg's probe found no decodable picture; it then waits with an empty output.
FFMPEG_GAVE_UP = ("Could not find codec parameters", "does not contain any stream")
MIN_STREAM_KBPS = 50.0      # below this a process did not receive the stream in the window


def log(*a):
    print(*a, file=sys.stderr, flush=True)


class BenchError(RuntimeError):
    pass


class NotConnected(BenchError):
    """A station or ffmpeg that did not get going (the side may be tried again)."""


# ------------------------------------------------------------------ children

_children = []          # every process started, in start order
_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    # A child left behind by a killed benchmark (SIGKILL, no clean-up) gets
    # SIGTERM from the kernel. The benchmark forks from one thread only.
    try:
        ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)
    except Exception:
        pass


def spawn(cmd, **kw):
    """Starts a child in a session of its own (Ctrl-C reaches only the
    benchmark, which stops every child itself) and remembers it."""
    kw.setdefault("stdin", subprocess.DEVNULL)
    proc = subprocess.Popen(cmd, start_new_session=True, preexec_fn=_die_with_parent, **kw)
    _children.append(proc)
    return proc


def stop_many(procs, timeout=10.0):
    """SIGTERM to all at once, then waits; SIGKILL for any still running
    after `timeout`. Returns [(exit code, seconds to quit)]."""
    t0 = time.monotonic()
    for p in procs:
        if p.poll() is None:
            try:
                p.send_signal(signal.SIGTERM)
            except ProcessLookupError:
                pass
    out = []
    for p in procs:
        left = max(0.1, timeout - (time.monotonic() - t0))
        try:
            p.wait(left)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
        out.append((p.returncode, time.monotonic() - t0))
        if p in _children:
            _children.remove(p)
    return out


def stop_all_children():
    if _children:
        log("stopping %d process(es) the benchmark started" % sum(1 for p in _children if p.poll() is None))
    stop_many(list(reversed(_children)))


def read_line(proc, timeout):
    """One line of a child's standard output (a pipe), or '' on time-out."""
    end = time.monotonic() + timeout
    buf = b""
    fd = proc.stdout.fileno()
    while time.monotonic() < end:
        r, _, _ = select.select([fd], [], [], max(0.0, end - time.monotonic()))
        if not r:
            break
        c = os.read(fd, 1)
        if not c:
            break
        buf += c
        if c == b"\n":
            break
    return buf.decode(errors="replace")


def tail(path, n=2000):
    try:
        with open(path, "rb") as f:
            f.seek(0, os.SEEK_END)
            f.seek(max(0, f.tell() - n))
            return f.read().decode(errors="replace")
    except OSError:
        return ""


# ------------------------------------------------------------------ /proc

def process_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        s = f.read()
    fields = s[s.rindex(")") + 2:].split()
    return int(fields[11]) + int(fields[12])


def thread_runtimes(pid):
    """{tid: (name, ns on the CPU)} of the live threads of pid, from
    schedstat (nanoseconds, where /proc/<pid>/stat counts clock ticks)."""
    out = {}
    base = "/proc/%d/task" % pid
    try:
        tids = os.listdir(base)
    except FileNotFoundError:
        return out
    for tid in tids:
        try:
            with open("%s/%s/schedstat" % (base, tid)) as f:
                ns = int(f.read().split()[0])
            with open("%s/%s/comm" % (base, tid)) as f:
                name = f.read().strip()
        except (FileNotFoundError, ProcessLookupError, ValueError, IndexError):
            continue
        out[tid] = (name, ns)
    return out


def thread_keys(pid, threads):
    """{key: tid}: the main thread is "main"; the others their name, with
    [n] (the n-th by creation) where several share it (Qt names few
    threads: a station's are all "Sorvik")."""
    by_name = {}
    for tid in sorted(threads, key=int):
        if int(tid) != pid:
            by_name.setdefault(threads[tid][0], []).append(tid)
    keys = {"main": tid for tid in threads if int(tid) == pid}
    for name, tids in by_name.items():
        for i, tid in enumerate(tids):
            keys[name if len(tids) == 1 else "%s[%d]" % (name, i + 1)] = tid
    return keys


def memory_mib(pid):
    """(VmRSS, VmHWM) in MiB."""
    rss = hwm = 0.0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1]) / 1024.0
            elif line.startswith("VmHWM:"):
                hwm = int(line.split()[1]) / 1024.0
    return rss, hwm


def system_busy():
    with open("/proc/stat") as f:
        v = [int(x) for x in f.readline().split()[1:]]
    idle = v[3] + v[4]
    return sum(v) - idle, sum(v)


def nproc():
    try:
        return int(subprocess.run(["nproc"], capture_output=True, text=True, timeout=10).stdout.strip())
    except (OSError, ValueError, subprocess.SubprocessError):
        return len(os.sched_getaffinity(0))


def machine_state():
    return {"nproc": nproc(), "cpu_count": os.cpu_count(), "loadavg": list(os.getloadavg()),
            "time": time.strftime("%Y-%m-%d %H:%M:%S")}


# ------------------------------------------------------------------ sockets (ss)

def socket_bytes():
    """{(pid, peer port): [bytes received, bytes sent]} over the established
    TCP sockets of every process (summed when a process has several to the
    same port)."""
    r = subprocess.run(["ss", "-tinpH", "state", "established"], capture_output=True, text=True, timeout=20)
    out = {}
    keys = []
    for line in r.stdout.splitlines():
        if not line.strip():
            continue
        if not line[0].isspace():
            parts = line.split()
            keys = []
            if len(parts) < 4:
                continue
            peer = parts[3]
            try:
                port = int(peer.rsplit(":", 1)[1])
            except (IndexError, ValueError):
                continue
            keys = [(int(p), port) for p in re.findall(r"pid=(\d+)", line)]
        else:
            rx = re.search(r"bytes_received:(\d+)", line)
            tx = re.search(r"bytes_sent:(\d+)", line)
            for k in keys:
                acc = out.setdefault(k, [0, 0])
                acc[0] += int(rx.group(1)) if rx else 0
                acc[1] += int(tx.group(1)) if tx else 0
            keys = []
    return out


# ------------------------------------------------------------------ measuring

def measure(pids, seconds, others):
    """CPU (% of one core) of each pid over `seconds`, its threads, resident
    memory (VmRSS at the end and the highest seen, sampled each second;
    VmHWM at the end), bytes per second on its TCP connections by peer port;
    and the CPU of each group of `others` ({name: [pids]}) together."""
    def cpu_now(pid):
        return process_ticks(pid), thread_runtimes(pid)

    other_pids = {name: [p for p in ps if p] for name, ps in others.items()}
    load = os.getloadavg()
    net0 = socket_bytes()
    s0 = system_busy()
    t0 = time.monotonic()
    c0 = {p: cpu_now(p) for p in pids}
    o0 = {p: cpu_now(p) for ps in other_pids.values() for p in ps}
    rss_start = {p: memory_mib(p)[0] for p in pids}
    rss_max = dict(rss_start)
    rss_mid = None
    end = t0 + seconds
    while True:
        left = end - time.monotonic()
        if left <= 0:
            break
        time.sleep(min(1.0, left))
        for p in pids:
            try:
                rss_max[p] = max(rss_max[p], memory_mib(p)[0])
            except FileNotFoundError:
                raise BenchError("process %d ended during the window" % p)
        if rss_mid is None and time.monotonic() >= t0 + seconds / 2:
            rss_mid = {p: memory_mib(p)[0] for p in pids}
    if rss_mid is None:
        rss_mid = dict(rss_start)
    c1 = {p: cpu_now(p) for p in pids}
    o1 = {p: cpu_now(p) for ps in other_pids.values() for p in ps}
    pid_of = {id(v): p for d in (c1, o1) for p, v in d.items()}
    dt = time.monotonic() - t0
    s1 = system_busy()
    net1 = socket_bytes()
    mem = {p: memory_mib(p) for p in pids}

    def cpu_pct(a, b):
        """From the threads' nanoseconds when no thread ended in the window
        (a thread that ended took its time with it), else from the clock
        ticks of /proc/<pid>/stat, which keep it."""
        ticks = 100.0 * (b[0] - a[0]) / CLK_TCK / dt
        if set(a[1]) - set(b[1]):
            return ticks, ticks, "ticks", {}
        ns = sum(n for _, n in b[1].values()) - sum(a[1].get(t, ("", 0))[1] for t in b[1])
        threads = {}
        for key, tid in thread_keys(pid_of[id(b)], b[1]).items():
            d = b[1][tid][1] - a[1].get(tid, ("", 0))[1]
            threads[key] = 100.0 * d / 1e9 / dt
        return 100.0 * ns / 1e9 / dt, ticks, "schedstat", threads

    per = []
    for p in pids:
        cpu, ticks, source, threads = cpu_pct(c0[p], c1[p])
        by_port = {}
        for (pid, port), (rx, tx) in net1.items():
            if pid != p:
                continue
            rx0, tx0 = net0.get((pid, port), (0, 0))
            if rx < rx0 or tx < tx0:       # a new connection in the window
                rx0 = tx0 = 0
            by_port[port] = ((rx - rx0) / dt, (tx - tx0) / dt)
        per.append({"pid": p, "cpu": cpu, "cpu_ticks": ticks, "cpu_source": source,
                    "threads": {k: round(v, 3) for k, v in sorted(threads.items(), key=lambda kv: -kv[1]) if v > 0},
                    "rss": mem[p][0], "rss_start": rss_start[p], "rss_mid": rss_mid[p], "rss_peak": rss_max[p],
                    "hwm": mem[p][1],
                    "net": by_port})
    groups = {}
    for name, ps in other_pids.items():
        tot = 0.0
        for p in ps:
            if p in o1 and p in o0:
                tot += cpu_pct(o0[p], o1[p])[0]
        groups[name] = tot
    busy = 100.0 * (s1[0] - s0[0]) / max(1, s1[1] - s0[1]) * (os.cpu_count() or 1)
    return per, {"others": groups, "machine_busy": busy, "load": list(load), "seconds": dt,
                 "wall_start": time.time() - dt, "wall_end": time.time()}


# ------------------------------------------------------------------ simulators and broker

SIM_TIME_FORMAT = "%Y-%m-%d %H:%M:%S"


def start_simulator(build, address, control_port, rtsp_port, errfile, trace_frames=False):
    """A simulator; with `trace_frames` its standard error carries a line
    with the wall-clock time for every picture it hands to the encoder."""
    cmd = [os.path.join(build, "bin", "sorvik-camsim"), "--address", address,
           "--control-port", str(control_port), "--rtsp-port", str(rtsp_port)]
    env = dict(os.environ)
    if trace_frames:
        env["QT_LOGGING_RULES"] = "sorvik.camsim.rtsp.frames=true"
        env["QT_MESSAGE_PATTERN"] = "%{time yyyy-MM-dd HH:mm:ss.zzz} %{category}: %{message}"
    with open(errfile, "w") as err:
        sim = spawn(cmd, stdout=subprocess.PIPE, stderr=err, env=env)
    line = read_line(sim, 20)
    if "ready" not in line:
        stop_many([sim])
        raise BenchError("simulator on %s (control port %d) did not start: %r %s" % (
            address, control_port, line, tail(errfile, 600)))
    return sim


def pictures_sent(errfile, offset, t0, t1):
    """(pictures the simulator handed to its encoder between t0 and t1
    (wall clock), the file's size read up to): from its frame trace."""
    n = 0
    with open(errfile, "rb") as f:
        f.seek(offset)
        data = f.read()
    data = data[:data.rfind(b"\n") + 1]       # whole lines only
    for line in data.decode(errors="replace").splitlines():
        if "frame pushed" not in line:
            continue
        try:
            ts = time.mktime(time.strptime(line[:19], SIM_TIME_FORMAT)) + int(line[20:23]) / 1000.0
        except ValueError:
            continue
        if t0 <= ts <= t1:
            n += 1
    return n, offset + len(data)


def simulator_lines(ctx, offset, n=20):
    """The last `n` lines of the encoding simulator's standard error after
    `offset`, its frame trace left out."""
    with open(ctx["sim_trace"], "rb") as f:
        f.seek(offset)
        lines = [line for line in f.read().decode(errors="replace").splitlines() if "frame pushed" not in line]
    return lines[-n:]


def wait_stream_idle(ctx, offset, timeout=5.0):
    """Once the last client of a side has gone, the encoding simulator stops
    its video pipeline; the next side starts after that, not during it."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if any("no clients left" in line for line in simulator_lines(ctx, offset, 1 << 30)):
            return True
        time.sleep(0.1)
    return False


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def start_broker(root, port):
    conf = os.path.join(root, "mosquitto.conf")
    with open(conf, "w") as f:
        f.write("listener %d 127.0.0.1\nallow_anonymous true\npersistence false\n"
                "connection_messages true\nlog_timestamp false\n" % port)
    logfile = os.path.join(root, "mosquitto.log")
    with open(logfile, "w") as out:
        broker = spawn(["mosquitto", "-c", conf], stdout=out, stderr=subprocess.STDOUT)
    end = time.monotonic() + 15
    while time.monotonic() < end:
        if broker.poll() is not None:
            break
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            break
        except OSError:
            time.sleep(0.1)
    else:
        broker = None
    if broker is None or broker.poll() is not None:
        raise BenchError("mosquitto on 127.0.0.1:%d did not start: %s" % (port, tail(logfile, 600)))
    return broker, logfile


def start_subscriber(root, port):
    """mosquitto_sub on every topic of the stations, one line per message
    with its arrival time: the messages each station published in a window."""
    path = os.path.join(root, "mqtt-messages.txt")
    with open(path, "w") as out:
        sub = spawn(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(port), "-t", TOPIC_ROOT + "/#",
                     "-F", "%U %t"], stdout=out, stderr=subprocess.DEVNULL)
    return sub, path


def mqtt_counts(path, t0, t1):
    """{station topic prefix: messages} that arrived between t0 and t1 (wall clock)."""
    counts = {}
    try:
        with open(path) as f:
            for line in f:
                parts = line.split(" ", 1)
                try:
                    ts = float(parts[0])
                except ValueError:
                    continue
                if t0 <= ts <= t1 and len(parts) == 2:
                    key = "/".join(parts[1].strip().split("/")[:2])
                    counts[key] = counts.get(key, 0) + 1
    except OSError:
        pass
    return counts


def broker_client_ids(logfile, offset):
    """The client ids that connected after `offset` in the broker's log,
    with the station's per-connection suffix (-m, -w<n>) taken off."""
    ids = set()
    try:
        with open(logfile, errors="replace") as f:
            f.seek(offset)
            for line in f:
                m = re.search(r"New client connected from \S+ as (\S+)", line)
                if m:
                    ids.add(re.sub(r"-(m|w\d+)$", "", m.group(1)))
    except OSError:
        pass
    return sorted(ids)


def file_size(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


# ------------------------------------------------------------------ stations and ffmpeg

def station_env(build):
    """A station on a server: no display, no session bus."""
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(name, None)
    lib = os.path.join(build, "lib")
    env["LD_LIBRARY_PATH"] = lib + (":" + env["LD_LIBRARY_PATH"] if env.get("LD_LIBRARY_PATH") else "")
    return env


def station_supported(build):
    exe = os.path.join(build, "bin", "Sorvik")
    if not os.access(exe, os.X_OK):
        return False, "%s is not built" % exe
    try:
        r = subprocess.run([exe, "--help"], capture_output=True, text=True, timeout=60, env=station_env(build),
                           stdin=subprocess.DEVNULL)
    except (OSError, subprocess.SubprocessError) as e:
        return False, "%s --help: %s" % (exe, e)
    if "--station" not in r.stdout + r.stderr:
        return False, "%s --help does not list --station" % exe
    return True, ""


def start_stations(args, ctx, count, tag):
    """`count` stations, station i on control port base + i, each in a
    working folder of its own (so its MQTT client id differs), publishing
    under a topic of its own."""
    exe = os.path.join(args.build, "bin", "Sorvik")
    procs, folders = [], []
    for i in range(count):
        folder = tempfile.mkdtemp(prefix="%s-station%d-" % (tag, i + 1), dir=ctx["root"])
        with open(os.path.join(folder, "Sorvik.ini"), "w") as f:
            f.write("[General]\nlineEditIP=%s\nlineEditPort=%d\nMqttTopic=%s/station%d\n" % (
                args.address, args.control_port + i, TOPIC_ROOT, i + 1))
        cmd = [exe, "--station", "--frame-size", FRAME_SIZE, "--workdir", folder]
        if ctx["broker_port"]:
            cmd += ["--mqtt", "127.0.0.1:%d" % ctx["broker_port"]]
        with open(os.path.join(folder, "stderr.txt"), "w") as err:
            procs.append(spawn(cmd, cwd=folder, env=station_env(args.build), stdout=subprocess.DEVNULL,
                               stderr=err))
        folders.append(folder)
    return procs, folders


def wait_stations(procs, folders, with_mqtt, timeout):
    want = READY_LINES + ((MQTT_READY_LINE,) if with_mqtt else ())
    end = time.monotonic() + timeout
    pending = set(range(len(procs)))
    while pending and time.monotonic() < end:
        for i in sorted(pending):
            text = tail(os.path.join(folders[i], "stderr.txt"), 1 << 20)
            if all(w in text for w in want):
                pending.discard(i)
            elif procs[i].poll() is not None:
                raise NotConnected("station %d ended (code %s) before it was connected:\n%s" % (
                    i + 1, procs[i].returncode, tail(os.path.join(folders[i], "stderr.txt"))))
        if pending:
            time.sleep(0.2)
    if pending:
        i = min(pending)
        raise NotConnected("station %d not connected after %.0f s (waiting for %s):\n%s" % (
            i + 1, timeout, ", ".join(repr(w) for w in want), tail(os.path.join(folders[i], "stderr.txt"))))


def station_error_lines(folder):
    try:
        with open(os.path.join(folder, "stderr.txt"), errors="replace") as f:
            return [line.rstrip("\n") for line in f if ERROR_LINE.match(line)]
    except OSError:
        return []


def start_ffmpegs(args, ctx, count, tag):
    url = "rtsp://%s/cam0_0" % args.address
    procs, errs = [], []
    for i in range(count):
        path = os.path.join(ctx["root"], "%s-ffmpeg%d.txt" % (tag, i + 1))
        with open(path, "w") as err:
            # -nostdin: run in the background; -hide_banner: the error lines, not the
            # build configuration, in a failure's message. Otherwise as a user types it.
            procs.append(spawn(["ffmpeg", "-nostdin", "-hide_banner", "-rtsp_transport", "tcp", "-i", url, "-c", "copy",
                                "-f", "null", "-"], stdout=subprocess.DEVNULL, stderr=err))
        errs.append(path)
    return procs, errs


def wait_ffmpegs(procs, errs, timeout):
    end = time.monotonic() + timeout
    pending = set(range(len(procs)))
    while pending and time.monotonic() < end:
        for i in sorted(pending):
            text = tail(errs[i], 4000)
            if "frame=" in text:
                pending.discard(i)
            elif any(w in text for w in FFMPEG_GAVE_UP):
                raise NotConnected("ffmpeg %d found no picture in the stream:\n%s" % (i + 1, text[-1500:]))
            elif procs[i].poll() is not None:
                raise NotConnected("ffmpeg %d ended (code %s):\n%s" % (i + 1, procs[i].returncode, tail(errs[i])))
        if pending:
            time.sleep(0.2)
    if pending:
        i = min(pending)
        raise NotConnected("ffmpeg %d receives nothing after %.0f s:\n%s" % (i + 1, timeout, tail(errs[i])))


# ------------------------------------------------------------------ one side of a round

def run_side(args, ctx, kind, count, tag):
    """`count` stations or ffmpeg processes: started, waited for, warmed up,
    measured over the window, stopped."""
    broker_log0 = file_size(ctx["broker_log"]) if ctx["broker_log"] else 0
    sim_log0 = file_size(ctx["sim_trace"])
    t_start = time.monotonic()
    if kind == "station":
        procs, folders = start_stations(args, ctx, count, tag)
    else:
        procs, errs = start_ffmpegs(args, ctx, count, tag)
    try:
        if kind == "station":
            wait_stations(procs, folders, bool(ctx["broker_port"]), args.connect_timeout)
        else:
            wait_ffmpegs(procs, errs, args.connect_timeout)
        connected_s = time.monotonic() - t_start
        time.sleep(args.warmup)
        others = {"simulator_stream": [ctx["sims"][0].pid], "simulators_links": [s.pid for s in ctx["sims"][1:]],
                  "broker": [ctx["broker"].pid] if ctx["broker"] else []}
        per, shared = measure([p.pid for p in procs], args.window, others)
        for p in procs:
            if p.poll() is not None:
                raise BenchError("%s %d ended during the window (code %s)" % (kind, p.pid, p.returncode))
        for i, x in enumerate(per):
            kbps = sum(rx for port, (rx, _) in x["net"].items() if port == 554) * 8 / 1000.0
            if kbps < MIN_STREAM_KBPS:
                raise NotConnected("%s %d received %.0f kbit/s of stream in the window" % (kind, i + 1, kbps))
    except NotConnected as e:
        raise NotConnected("%s\nthe simulator said meanwhile:\n%s" % (e, "\n".join(simulator_lines(ctx, sim_log0))))
    finally:
        quits = stop_many(procs)
        wait_stream_idle(ctx, sim_log0)
    res = {"kind": kind, "count": count, "connected_s": connected_s, "procs": per}
    res.update(shared)
    sent, ctx["sim_trace_offset"] = pictures_sent(ctx["sim_trace"], ctx["sim_trace_offset"],
                                                  shared["wall_start"], shared["wall_end"])
    res["sent_fps"] = sent / shared["seconds"]
    stream_port, link_ports = 554, set(range(args.control_port, args.control_port + count))
    for x in per:
        x["stream_kbps"] = sum(rx for port, (rx, _) in x["net"].items() if port == stream_port) * 8 / 1000.0
        x["net"] = {str(k): [round(v[0], 1), round(v[1], 1)] for k, v in x["net"].items()}
    if kind == "station":
        counts = mqtt_counts(ctx["sub_file"], shared["wall_start"], shared["wall_end"]) if ctx["sub_file"] else {}
        for i, x in enumerate(per):
            link = [v for port, v in x["net"].items() if int(port) in link_ports]
            x["link_Bps"] = sum(v[0] for v in link)
            x["mqtt_sent_Bps"] = sum(v[1] for port, v in x["net"].items() if int(port) == ctx["broker_port"])
            x["mqtt_msgs_per_s"] = counts.get("%s/station%d" % (TOPIC_ROOT, i + 1), 0) / shared["seconds"]
            x["exit_code"], x["quit_s"] = quits[i]
            x["error_lines"] = station_error_lines(folders[i])
        res["mqtt_client_ids"] = broker_client_ids(ctx["broker_log"], broker_log0) if ctx["broker_log"] else []
        if not args.keep:
            for f in folders:
                shutil.rmtree(f, ignore_errors=True)
    else:
        for i, x in enumerate(per):
            x["exit_code"], x["quit_s"] = quits[i]
    res["cpu_total"] = sum(x["cpu"] for x in per)
    res["rss_total"] = sum(x["rss"] for x in per)
    return res


def side_line(part, r, res):
    per = res["procs"]
    cpus = " ".join("%.2f" % x["cpu"] for x in per)
    s = ("%-4s round %d %-7s x%d cpu %.2f%% of a core [%s] rss %.1f..%.1f MiB hwm max %.1f stream %.0f..%.0f kbit/s"
         % (part, r, res["kind"], res["count"], res["cpu_total"], cpus, min(x["rss"] for x in per),
            max(x["rss"] for x in per), max(x["hwm"] for x in per), min(x["stream_kbps"] for x in per),
            max(x["stream_kbps"] for x in per)))
    if res["kind"] == "station":
        s += " link %.0f B/s mqtt %.1f msg/s errors %d quit %.1f s" % (
            min(x["link_Bps"] for x in per), min(x["mqtt_msgs_per_s"] for x in per),
            sum(len(x["error_lines"]) for x in per), max(x["quit_s"] for x in per))
    s += " | sent %.1f pictures/s, sims %.1f%% broker %.1f%% machine %.0f%% load %.2f" % (
        res["sent_fps"], res["others"]["simulator_stream"] + res["others"]["simulators_links"], res["others"]["broker"],
        res["machine_busy"], res["load"][0])
    if res["kind"] == "station" and len(per) == 1 and per[0]["threads"]:
        s += " | threads " + " ".join("%s=%.2f" % kv for kv in list(per[0]["threads"].items())[:6])
    return s


# ------------------------------------------------------------------ report

def med(values):
    values = [v for v in values if v == v]
    return statistics.median(values) if values else float("nan")


def ratio(a, b):
    return a / b if b and a == a and b == b else float("nan")


def num(v, f="%.2f"):
    return "-" if v != v else f % v


def verdict(ok):
    return "met" if ok else "missed"


def summarize(rounds):
    """Medians over the rounds of each part and side."""
    out = {}
    for part, sides in rounds.items():
        out[part] = {}
        for kind, rs in sides.items():
            if not rs:
                continue
            m = {
                "rounds": len(rs),
                "cpu_total": med([r["cpu_total"] for r in rs]),
                "cpu_each_mean": med([r["cpu_total"] / r["count"] for r in rs]),
                "cpu_each_max": med([max(x["cpu"] for x in r["procs"]) for r in rs]),
                "rss_largest": med([max(x["rss"] for x in r["procs"]) for r in rs]),
                "rss_growth_largest": med([max(x["rss"] - x["rss_start"] for x in r["procs"]) for r in rs]),
                "rss_growth_second_half_largest": med([max(x["rss"] - x["rss_mid"] for x in r["procs"]) for r in rs]),
                "rss_total": med([r["rss_total"] for r in rs]),
                "hwm_largest": med([max(x["hwm"] for x in r["procs"]) for r in rs]),
                "stream_kbps_min": med([min(x["stream_kbps"] for x in r["procs"]) for r in rs]),
                "sent_fps": med([r["sent_fps"] for r in rs]),
                # The cost follows the stream's bit rate, which follows the
                # scene: CPU per Mbit/s received compares sides whose windows
                # saw different rates.
                "cpu_per_mbps": med([r["cpu_total"] / (sum(x["stream_kbps"] for x in r["procs"]) / 1000.0)
                                     if sum(x["stream_kbps"] for x in r["procs"]) > 0 else float("nan") for r in rs]),
                "simulators_cpu": med([r["others"]["simulator_stream"] + r["others"]["simulators_links"] for r in rs]),
                "simulator_stream_cpu": med([r["others"]["simulator_stream"] for r in rs]),
                "simulators_links_cpu": med([r["others"]["simulators_links"] for r in rs]),
                "broker_cpu": med([r["others"]["broker"] for r in rs]),
                "machine_busy": med([r["machine_busy"] for r in rs]),
                "connected_s": med([r["connected_s"] for r in rs]),
            }
            if kind == "station":
                m["link_Bps_min"] = med([min(x["link_Bps"] for x in r["procs"]) for r in rs])
                m["mqtt_msgs_per_s_min"] = med([min(x["mqtt_msgs_per_s"] for x in r["procs"]) for r in rs])
                m["mqtt_sent_Bps_mean"] = med([statistics.mean(x["mqtt_sent_Bps"] for x in r["procs"]) for r in rs])
                m["quit_s_max"] = max(max(x["quit_s"] for x in r["procs"]) for r in rs)
                m["exit_codes"] = sorted({x["exit_code"] for r in rs for x in r["procs"]})
                m["error_lines"] = sum(len(x["error_lines"]) for r in rs for x in r["procs"])
                m["mqtt_client_ids_min"] = min(len(r["mqtt_client_ids"]) for r in rs)
                names = set()
                for r in rs:
                    for x in r["procs"]:
                        names |= set(x["threads"])
                m["threads"] = {n: med([statistics.mean(x["threads"].get(n, 0.0) for x in r["procs"]) for r in rs])
                                for n in names}
            out[part][kind] = m
    return out


def print_table(title, rows):
    print("\n" + title)
    print("| figure | station | ffmpeg | station/ffmpeg | goal |")
    print("|---|---|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")


def report(args, summary, env_start, env_end, nsims, elapsed, retries):
    print("\nSorvik --station against ffmpeg -rtsp_transport tcp -i rtsp://%s/cam0_0 -c copy -f null -" % args.address)
    print("%s stream, 30 status frames/s, MQTT %s; medians of %d round(s), window %.0f s after %.0f s of warm-up" % (
        FRAME_SIZE, "off" if args.no_mqtt or "station" not in args.sides else "on", args.rounds, args.window, args.warmup))
    one = summary.get("one", {})
    if one:
        s, f = one.get("station"), one.get("ffmpeg")
        get = lambda d, k: d[k] if d else float("nan")
        cpu_r = ratio(get(s, "cpu_total"), get(f, "cpu_total"))
        rows = [
            ["CPU, % of a core", num(get(s, "cpu_total")), num(get(f, "cpu_total")), num(cpu_r),
             "station <= %.1fx ffmpeg: %s" % (GOAL_CPU_RATIO, verdict(cpu_r <= GOAL_CPU_RATIO) if cpu_r == cpu_r else "-")],
            ["resident (VmRSS at the window's end), MiB", num(get(s, "rss_largest"), "%.1f"), num(get(f, "rss_largest"), "%.1f"),
             num(ratio(get(s, "rss_largest"), get(f, "rss_largest"))),
             "station <= %.0f MiB: %s" % (GOAL_RSS_MIB, verdict(get(s, "rss_largest") <= GOAL_RSS_MIB) if s else "-")],
            ["peak resident (VmHWM), MiB", num(get(s, "hwm_largest"), "%.1f"), num(get(f, "hwm_largest"), "%.1f"),
             num(ratio(get(s, "hwm_largest"), get(f, "hwm_largest"))),
             "station <= %.0f MiB: %s" % (GOAL_RSS_MIB, verdict(get(s, "hwm_largest") <= GOAL_RSS_MIB) if s else "-")],
            ["resident growth over the window, MiB", num(get(s, "rss_growth_largest"), "%+.1f"),
             num(get(f, "rss_growth_largest"), "%+.1f"), "", ""],
            ["resident growth over its second half, MiB", num(get(s, "rss_growth_second_half_largest"), "%+.1f"),
             num(get(f, "rss_growth_second_half_largest"), "%+.1f"), "", ""],
            ["stream received, kbit/s", num(get(s, "stream_kbps_min"), "%.0f"), num(get(f, "stream_kbps_min"), "%.0f"),
             num(ratio(get(s, "stream_kbps_min"), get(f, "stream_kbps_min"))), ""],
            ["pictures/s the simulator sent meanwhile", num(get(s, "sent_fps"), "%.1f"), num(get(f, "sent_fps"), "%.1f"),
             num(ratio(get(s, "sent_fps"), get(f, "sent_fps"))), "30"],
            ["CPU per Mbit/s of stream received, % of a core", num(get(s, "cpu_per_mbps")), num(get(f, "cpu_per_mbps")),
             num(ratio(get(s, "cpu_per_mbps"), get(f, "cpu_per_mbps"))), ""],
        ]
        if s:
            rows += [["status link received, bytes/s", num(s["link_Bps_min"], "%.0f"), "", "", "3000 (30 frames of 100 bytes)"],
                     ["MQTT messages/s published", num(s["mqtt_msgs_per_s_min"], "%.1f"), "", "", ""]]
        rows += [["simulators' CPU meanwhile (not counted), % of a core", num(get(s, "simulators_cpu"), "%.1f"),
                  num(get(f, "simulators_cpu"), "%.1f"), "", ""],
                 ["machine busy meanwhile, % of a core", num(get(s, "machine_busy"), "%.0f"),
                  num(get(f, "machine_busy"), "%.0f"), "", ""]]
        print_table("one station, one ffmpeg", rows)
        if s and s["threads"]:
            print("station threads (median %% of a core): %s" % " ".join(
                "%s=%.2f" % kv for kv in sorted(s["threads"].items(), key=lambda kv: -kv[1])[:8]))
    many = summary.get("many", {})
    if many:
        s, f = many.get("station"), many.get("ffmpeg")
        get = lambda d, k: d[k] if d else float("nan")
        n = args.stations
        cores_s, cores_f = get(s, "cpu_total") / 100.0, get(f, "cpu_total") / 100.0
        rows = [
            ["CPU of all %d together, cores" % n, num(cores_s, "%.3f"), num(cores_f, "%.3f"), num(ratio(cores_s, cores_f)),
             "stations < %.1f core: %s" % (GOAL_MANY_CORES, verdict(cores_s < GOAL_MANY_CORES) if s else "-")],
            ["CPU of each, mean, % of a core", num(get(s, "cpu_each_mean")), num(get(f, "cpu_each_mean")),
             num(ratio(get(s, "cpu_each_mean"), get(f, "cpu_each_mean"))), ""],
            ["CPU of the busiest one, % of a core", num(get(s, "cpu_each_max")), num(get(f, "cpu_each_max")),
             num(ratio(get(s, "cpu_each_max"), get(f, "cpu_each_max"))), ""],
            ["resident (VmRSS) of the largest, MiB", num(get(s, "rss_largest"), "%.1f"), num(get(f, "rss_largest"), "%.1f"),
             num(ratio(get(s, "rss_largest"), get(f, "rss_largest"))),
             "station <= %.0f MiB: %s" % (GOAL_RSS_MIB, verdict(get(s, "rss_largest") <= GOAL_RSS_MIB) if s else "-")],
            ["peak resident (VmHWM) of the largest, MiB", num(get(s, "hwm_largest"), "%.1f"), num(get(f, "hwm_largest"), "%.1f"),
             num(ratio(get(s, "hwm_largest"), get(f, "hwm_largest"))), ""],
            ["resident of all %d, MiB" % n, num(get(s, "rss_total"), "%.0f"), num(get(f, "rss_total"), "%.0f"),
             num(ratio(get(s, "rss_total"), get(f, "rss_total"))), ""],
            ["stream received by the slowest, kbit/s", num(get(s, "stream_kbps_min"), "%.0f"),
             num(get(f, "stream_kbps_min"), "%.0f"), num(ratio(get(s, "stream_kbps_min"), get(f, "stream_kbps_min"))), ""],
            ["pictures/s the simulator sent meanwhile", num(get(s, "sent_fps"), "%.1f"), num(get(f, "sent_fps"), "%.1f"),
             num(ratio(get(s, "sent_fps"), get(f, "sent_fps"))), "30"],
            ["CPU per Mbit/s of stream received (all together), % of a core", num(get(s, "cpu_per_mbps")),
             num(get(f, "cpu_per_mbps")), num(ratio(get(s, "cpu_per_mbps"), get(f, "cpu_per_mbps"))), ""],
        ]
        if s:
            rows += [["status link received by the slowest, bytes/s", num(s["link_Bps_min"], "%.0f"), "", "", ""],
                     ["MQTT messages/s of the quietest", num(s["mqtt_msgs_per_s_min"], "%.1f"), "", "", ""]]
        rows += [["simulators' CPU meanwhile (not counted), % of a core", num(get(s, "simulators_cpu"), "%.1f"),
                  num(get(f, "simulators_cpu"), "%.1f"), "", ""],
                 ["broker's CPU meanwhile (not counted), % of a core", num(get(s, "broker_cpu"), "%.2f"),
                  num(get(f, "broker_cpu"), "%.2f"), "", ""],
                 ["machine busy meanwhile, % of a core", num(get(s, "machine_busy"), "%.0f"),
                  num(get(f, "machine_busy"), "%.0f"), "", ""]]
        print_table("%d stations at once, %d ffmpeg at once (separate rounds)" % (n, n), rows)
        if s:
            sim_s = s["simulator_stream_cpu"]
            links = s["simulators_links_cpu"]
            print("simulators: %d (one encodes the stream for every client; %d more serve only control links); "
                  "with %d stations: the encoding one %.1f %%, the others %.1f %% together (%.1f %% each)" % (
                      nsims, nsims - 1, n, sim_s, links, links / max(1, nsims - 1)))
    for part in ("one", "many"):
        s = summary.get(part, {}).get("station")
        if s:
            print("%s: stations connected after %.1f s (median), quit on SIGTERM within %.1f s, exit codes %s, "
                  "%d error line(s), at least %d distinct MQTT client id(s) per round" % (
                      "one station" if part == "one" else "%d stations" % args.stations, s["connected_s"],
                      s["quit_s_max"], s["exit_codes"], s["error_lines"], s["mqtt_client_ids_min"]))
    if retries:
        print("sides started again after a station or ffmpeg did not get going: %d (--json has why)" % retries)
    print("machine: nproc %d at the start, %d at the end; load average %s at the start, %s at the end; "
          "the run took %.0f s; the benchmark itself used %.1f %% of a core" % (
              env_start["nproc"], env_end["nproc"], " ".join("%.2f" % v for v in env_start["loadavg"]),
              " ".join("%.2f" % v for v in env_end["loadavg"]), elapsed, env_end["benchmark_cpu"]))


# ------------------------------------------------------------------ main

class Stopped(KeyboardInterrupt):
    def __init__(self, signum):
        super().__init__("signal %d" % signum)
        self.signum = signum


def on_signal(signum, _frame):
    raise Stopped(signum)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--build", default=os.path.join(here, "..", "..", "build"),
                    help="build folder with bin/Sorvik and bin/sorvik-camsim (default: the repository's build/)")
    ap.add_argument("--address", default="127.0.18.1",
                    help="loopback address of the simulators (RTSP on its port 554; default 127.0.18.1)")
    ap.add_argument("--control-port", type=int, default=32000,
                    help="first control port; simulator i listens on this + i (default 32000)")
    ap.add_argument("--rounds", type=int, default=2, help="rounds, the order reversed every other one (default 2)")
    ap.add_argument("--window", type=float, default=30, help="measuring window, s (default 30)")
    ap.add_argument("--warmup", type=float, default=5, help="s between connected and the window (default 5)")
    ap.add_argument("--stations", type=int, default=8, help="stations (and ffmpeg processes) at once in the "
                    "second part (default 8)")
    ap.add_argument("--parts", default="one,many",
                    help="comma-separated: one (one station against one ffmpeg), many (--stations at once); "
                    "default both")
    ap.add_argument("--sides", default="station,ffmpeg",
                    help="comma-separated: station, ffmpeg; default both (ratios need both)")
    ap.add_argument("--no-mqtt", action="store_true", help="no broker; the stations publish nothing")
    ap.add_argument("--mqtt-port", type=int, default=0, help="broker port on 127.0.0.1 (default: a free one)")
    ap.add_argument("--connect-timeout", type=float, default=60,
                    help="s to wait for every station connected or ffmpeg receiving (default 60)")
    ap.add_argument("--json", help="write every figure here")
    ap.add_argument("--keep", action="store_true", help="keep the working folders and logs (path printed)")
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)
    parts = [p for p in args.parts.split(",") if p]
    sides = [s for s in args.sides.split(",") if s]
    if set(parts) - {"one", "many"} or set(sides) - {"station", "ffmpeg"} or not parts or not sides:
        ap.error("--parts takes one,many; --sides takes station,ffmpeg")
    if args.rounds < 1 or args.stations < 1 or args.window <= 0 or args.warmup < 0:
        ap.error("--rounds and --stations at least 1, --window above 0, --warmup not negative")
    if os.geteuid() != 0:
        ap.error("run as root: the simulator serves RTSP on port 554")
    for tool in ["ffmpeg", "ss"] + ([] if args.no_mqtt else ["mosquitto", "mosquitto_sub"]):
        if not shutil.which(tool):
            ap.error("%s is not installed" % tool)
    if "station" in sides:
        ok, why = station_supported(args.build)
        if not ok:
            ap.error(why + " (build first; --sides ffmpeg runs without it)")

    nsims = max(args.stations if "many" in parts and "station" in sides else 1, 1)
    side_s = args.warmup + args.window + 4
    estimate = args.rounds * len(sides) * len(parts) * side_s + 10
    env_start = machine_state()
    log("stationbench: nproc %d, load average %s; %d round(s); about %.0f s (%.1f min)" % (
        env_start["nproc"], " ".join("%.2f" % v for v in env_start["loadavg"]), args.rounds, estimate, estimate / 60))

    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, on_signal)
    t_run = time.monotonic()
    root = tempfile.mkdtemp(prefix="stationbench-")
    rounds = {p: {s: [] for s in sides} for p in parts}
    results = {"options": vars(args), "machine_start": env_start, "rounds": rounds, "retries": [],
               "goals": {"cpu_ratio_one": GOAL_CPU_RATIO, "rss_mib_one": GOAL_RSS_MIB, "cores_many": GOAL_MANY_CORES}}
    code = 0
    try:
        ctx = {"root": root, "sims": [], "broker": None, "broker_port": 0, "broker_log": None, "sub_file": None}
        # One simulator encodes the stream and serves it to every client on
        # port 554 (its RTSP media is shared); the control link takes one
        # console at a time (a new connection replaces the old one), so each
        # further station needs a simulator of its own for its control link,
        # which encodes nothing (no RTSP client asks it).
        for i in range(nsims):
            ctx["sims"].append(start_simulator(args.build, args.address, args.control_port + i, 554 if i == 0 else 0,
                                               os.path.join(root, "camsim%d.txt" % (i + 1)), trace_frames=i == 0))
        ctx["sim_trace"], ctx["sim_trace_offset"] = os.path.join(root, "camsim1.txt"), 0
        log("%d simulator(s) on %s: rtsp://%s/cam0_0, control ports %d..%d" % (
            nsims, args.address, args.address, args.control_port, args.control_port + nsims - 1))
        if not args.no_mqtt and "station" in sides:
            port = args.mqtt_port or free_port()
            ctx["broker"], ctx["broker_log"] = start_broker(root, port)
            ctx["broker_port"] = port
            _, ctx["sub_file"] = start_subscriber(root, port)
            log("mosquitto on 127.0.0.1:%d" % port)
        time.sleep(1)
        for r in range(args.rounds):
            order = sides if r % 2 == 0 else sides[::-1]
            for part in parts:
                count = 1 if part == "one" else args.stations
                for kind in order:
                    tag = "r%d-%s" % (r + 1, part)
                    try:
                        res = run_side(args, ctx, kind, count, tag)
                    except NotConnected as e:
                        # Once more, then give up: the message says which one and why.
                        log("%s %s: %s\n-- starting this side again" % (tag, kind, e))
                        results["retries"].append({"round": r + 1, "part": part, "kind": kind, "why": str(e)})
                        res = run_side(args, ctx, kind, count, tag + "-again")
                    rounds[part][kind].append(res)
                    log(side_line(part, r + 1, res))
    except KeyboardInterrupt as e:
        log("interrupted (%s); cleaning up" % (str(e) or "Ctrl-C"))
        code = 128 + getattr(e, "signum", signal.SIGINT)
    except (BenchError, OSError) as e:
        log("error: %s" % e)
        code = 1
    finally:
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(sig, signal.SIG_IGN)
        stop_all_children()
        if args.keep:
            log("working folders and logs kept in %s" % root)
        else:
            shutil.rmtree(root, ignore_errors=True)
    elapsed = time.monotonic() - t_run
    own = os.times()
    env_end = machine_state()
    env_end["benchmark_cpu"] = 100.0 * (own.user + own.system) / max(elapsed, 1e-3)
    summary = summarize(rounds)
    results.update({"machine_end": env_end, "medians": summary, "simulators": nsims, "seconds": elapsed,
                    "complete": code == 0})
    if any(rs for sides_ in rounds.values() for rs in sides_.values()):
        report(args, summary, env_start, env_end, nsims, elapsed, len(results["retries"]))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1, default=str)
    return code


if __name__ == "__main__":
    sys.exit(main())
