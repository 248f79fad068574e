#!/usr/bin/env python3
"""Start-up benchmark of the window shell, side by side with a bare WebKitGTK window.

    bench/shell/run.py BUILD_DIR [RUNS]

For each program, RUNS times (default 7) on a private Xvfb display with fresh
data folders: the time from launch until the page's first script has sent
its first message ("ready" on standard output), and peak memory: the sum of
the peak resident sizes (VmHWM) of the program and the webview processes it
started, read once the page has settled; beside it the summed proportional
size (Pss) at the same moment. Prints the medians, one row each, with the
lowest and highest run in brackets.
Targets: at most 1.1 times the bare window's time and at most 15 MB more
peak memory.
"""
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        if ppid == pid:
            found.append(int(entry))
    return found


def tree(pid):
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children(p))
    return out


def peak_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def start_xvfb():
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-nolisten", "tcp", "-screen", "0", "1600x1000x24"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            break
        number += chunk
    os.close(r)
    return xvfb, ":" + number.decode().strip()


def once(binary, display):
    home = tempfile.mkdtemp(prefix="corvelline-bench-")
    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY",)}
    env.update(DISPLAY=display, XDG_DATA_HOME=home + "/data", XDG_CACHE_HOME=home + "/cache",
               XDG_CONFIG_HOME=home + "/config", DBUS_SESSION_BUS_ADDRESS="disabled:", NO_AT_BRIDGE="1")
    start = time.monotonic()
    proc = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        ready, _, _ = select.select([proc.stdout], [], [], 60)
        if not ready or proc.stdout.readline().strip() != b"ready":
            raise RuntimeError(f"{binary} did not report its first script")
        elapsed = time.monotonic() - start
        time.sleep(1.5)  # let the page settle before reading the peaks
        pids = tree(proc.pid)
        peak = sum(peak_kib(p) for p in pids)
        pss = sum(pss_kib(p) for p in pids)
    finally:
        pids = tree(proc.pid)
        for p in pids:
            try:
                os.kill(p, signal.SIGTERM)
            except ProcessLookupError:
                pass
        proc.wait()
        shutil.rmtree(home, ignore_errors=True)
    return elapsed, peak, pss


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    programs = [("bare WebKitGTK window", os.path.join(build, "bench-shell-bare")),
                ("Corvelline shell", os.path.join(build, "bench-shell-corvelline"))]
    xvfb, display = start_xvfb()
    results = {}
    try:
        for i in range(runs):  # interleaved, order alternating, so that drift hits both alike
            for name, binary in (programs if i % 2 == 0 else programs[::-1]):
                results.setdefault(name, []).append(once(binary, display))
    finally:
        xvfb.terminate()
        xvfb.wait()

    def column(name, i, scale):
        values = [r[i] * scale for r in results[name]]
        return statistics.median(values), min(values), max(values)

    print(f"{'program':<24}{'first script (ms)':>26}{'peak memory (MB)':>26}{'Pss (MB)':>26}")
    rows = {}
    for name, _ in programs:
        cols = [column(name, 0, 1000), column(name, 1, 1 / 1024), column(name, 2, 1 / 1024)]
        rows[name] = cols
        print(f"{name:<24}" + "".join(f"{m:>10.1f} [{lo:6.1f}-{hi:6.1f}]" for m, lo, hi in cols))
    base, ours = rows[programs[0][0]], rows[programs[1][0]]
    print(f"time: x{ours[0][0] / base[0][0]:.2f} (target at most x1.10); "
          f"memory: {ours[1][0] - base[1][0]:+.1f} MB (target at most +15 MB); "
          f"Pss: {ours[2][0] - base[2][0]:+.1f} MB; medians of {runs} interleaved runs")


if __name__ == "__main__":
    main()
