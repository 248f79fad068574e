#!/usr/bin/python3
"""Runs the sanitiser benchmark beside python3-bleach and prints two tables:
throughput on the newsletters (MB/s, best round) and peak memory on
one-megabyte hostile inputs (maximum resident set, /usr/bin/time).

    bench/sanitise/run.py [BUILD_DIR]     (default: build)

Needs: ninja -C BUILD_DIR bench_sanitise; Debian's python3-bleach."""
import os
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
OURS = os.path.join(BUILD, "bench_sanitise")
BLEACH = [os.path.join(HERE, "bleach_bench.py")]
PYTHON = "/usr/bin/python3"  # Debian's, where python3-bleach lives
MB = 1 << 20


def rates(cmd, files):
    out = subprocess.run(cmd + files, check=True, capture_output=True, text=True).stdout
    return {os.path.basename(line.split("\t")[0]): float(line.split("\t")[2]) for line in out.splitlines()}


def peak_kb(cmd, timeout=120):
    # A group of its own, so that a run over time is stopped whole (time and
    # the program it measures), not left running behind the benchmark.
    p = subprocess.Popen(["/usr/bin/time", "-f", "%M %e"] + cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         text=True, start_new_session=True)
    try:
        _, err = p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        p.communicate()
        return None, "timeout"
    kb, secs = err.strip().splitlines()[-1].split()
    return int(kb), ("ok %.2fs" % float(secs)) if p.returncode == 0 else "failed (exit %d)" % p.returncode


def megabyte(unit):
    return unit * (MB // len(unit))


def numbered(before, after):
    parts, size, i = [], 0, 0
    while size < MB:
        p = "%s%d%s" % (before, i, after)
        parts.append(p)
        size += len(p)
        i += 1
    return "".join(parts)


HOSTILE = {
    "nested div": lambda: megabyte("<div>"),
    "nested b": lambda: megabyte("<b>"),
    "nested table/td": lambda: megabyte("<table><td>"),
    "nested svg": lambda: megabyte("<svg>"),
    "font left open in p": lambda: megabyte("<p><font face=a>x</p>\n"),
    "misnested b/div": lambda: megabyte("<b><div></b>"),
    "distinct formatting": lambda: numbered("<b x=", ">"),
    "deep, then text": lambda: "<div>" * 4000 + "<b>" + "x" * (MB - 20003),
    "empty paragraphs": lambda: megabyte("<p></p>"),
    "empty spans with classes": lambda: numbered("<span class=c", "></span>"),
    "many attributes": lambda: "<div " + numbered("a", "=1 ") + ">x</div>",
    "end tags in attributes": lambda: megabyte('<div><span title="</div>">'),
}


def main():
    folder = os.path.join(BUILD, "newsletters")
    subprocess.run([sys.executable, os.path.join(HERE, "make_newsletters.py"), folder], check=True)
    news = sorted(os.path.join(folder, f) for f in os.listdir(folder))
    ours = rates([OURS], news)
    theirs = rates([PYTHON] + BLEACH, news)
    print("Throughput on newsletters (MB/s, best round)")
    print("%-22s %9s %9s %9s %7s" % ("file", "bytes", "ours", "bleach", "ratio"))
    for f in news:
        n = os.path.basename(f)
        print("%-22s %9d %9.2f %9.2f %6.1fx" % (n, os.path.getsize(f), ours[n], theirs[n], ours[n] / theirs[n]))

    print("\nPeak memory on 1 MB hostile inputs (max RSS, kB; baseline = reading the file only)")
    print("%-26s %9s %9s %9s   %s" % ("input", "baseline", "ours", "bleach", "bleach run"))
    with tempfile.TemporaryDirectory() as tmp:
        for name, make in HOSTILE.items():
            path = os.path.join(tmp, name.replace(" ", "_").replace("/", "_") + ".html")
            with open(path, "w") as f:
                f.write(make())
            base, _ = peak_kb([OURS, "--read", path])
            mine, status = peak_kb([OURS, "--once", path])
            theirs_kb, theirs_status = peak_kb([PYTHON] + BLEACH + ["--once", path])
            print("%-26s %9d %9d %9s   %s" % (name, base, mine, theirs_kb if theirs_kb else "-", theirs_status))


if __name__ == "__main__":
    main()
