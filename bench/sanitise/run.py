#!/usr/bin/python3
"""Runs the sanitiser benchmark beside python3-bleach and prints four tables:
throughput on the newsletters (MB/s, best round); peak memory on
one-megabyte hostile inputs (maximum resident set, /usr/bin/time); big
newsletters, 2 to 12 MB, with whether each is shown as mail, its time and
peak memory against the bound of ten times the input plus 20 MB; and the
hostile inputs again at ten megabytes against the same bound (bleach runs
on neither of the last two: minutes per file).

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


def megabyte(unit, size=None):
    size = size or MB
    return unit * (size // len(unit))


def numbered(before, after, size=None):
    size_wanted = size or MB
    parts, size, i = [], 0, 0
    while size < size_wanted:
        p = "%s%d%s" % (before, i, after)
        parts.append(p)
        size += len(p)
        i += 1
    return "".join(parts)


# Each makes about `n` bytes (one megabyte by default).
HOSTILE = {
    "nested div": lambda n=MB: megabyte("<div>", n),
    "nested b": lambda n=MB: megabyte("<b>", n),
    "nested table/td": lambda n=MB: megabyte("<table><td>", n),
    "nested svg": lambda n=MB: megabyte("<svg>", n),
    "font left open in p": lambda n=MB: megabyte("<p><font face=a>x</p>\n", n),
    "misnested b/div": lambda n=MB: megabyte("<b><div></b>", n),
    "distinct formatting": lambda n=MB: numbered("<b x=", ">", n),
    "deep, then text": lambda n=MB: "<div>" * 4000 + "<b>" + "x" * (n - 20003),
    "empty paragraphs": lambda n=MB: megabyte("<p></p>", n),
    "empty spans with classes": lambda n=MB: numbered("<span class=c", "></span>", n),
    "many attributes": lambda n=MB: "<div " + numbered("a", "=1 ", n) + ">x</div>",
    "end tags in attributes": lambda n=MB: megabyte('<div><span title="</div>">', n),
    "valueless attributes": lambda n=MB: "<p>" + megabyte("<i " + " ".join("a%d" % k for k in range(200)) + "></i>", n),
    "text of >": lambda n=MB: "<p>" + ">" * n,
    "text of &": lambda n=MB: "&" * n,
    "quotes in an attribute": lambda n=MB: "<p title='" + '"' * n + "'>x",
    "too deep, then &": lambda n=MB: "<div>" * 600 + "&" * n,
    "empty paragraphs, then >": lambda n=MB: megabyte("<p></p>", n // 6) + ">" * (n * 5 // 6),
}

# Newsletters of about these sizes (MB) for the fourth table.
BIG = (2, 5, 10, 12)


def once(path):
    """Peak memory (kB), CPU seconds and "mail" or "text" for one run."""
    p = subprocess.run(["/usr/bin/time", "-f", "%M %U", OURS, "--once", path], capture_output=True, text=True,
                       check=True)
    kb, secs = p.stderr.strip().splitlines()[-1].split()
    return int(kb), float(secs), p.stdout.split()[-1]


def bound_kb(size):
    return (10 * size + 20 * MB) // 1024


def big_newsletters(tmp):
    sys.path.insert(0, HERE)
    import make_newsletters as mk
    # Bytes per item of each kind, measured on the generator's output.
    kinds = (("retail", mk.retail, 1800), ("digest", mk.digest, 1550), ("outlook", mk.outlook, 787))
    print("\nBig newsletters (peak = max RSS, kB; bound = ten times the input plus 20 MB)")
    print("%-22s %9s %6s %8s %9s %9s" % ("file", "bytes", "shown", "cpu s", "peak", "bound"))
    for name, make, per_item in kinds:
        for mb in BIG:
            items = int(mb * MB / per_item) // 2 * 2
            path = os.path.join(tmp, "%s-%dMB.html" % (name, mb))
            with open(path, "w", encoding="utf-8") as f:
                f.write(make(items))
            size = os.path.getsize(path)
            kb, secs, shown = once(path)
            print("%-22s %9d %6s %8.2f %9d %9d" % (os.path.basename(path), size, shown, secs, kb, bound_kb(size)))


def hostile_at(tmp, size):
    print("\nPeak memory on %d MB hostile inputs (max RSS, kB; baseline = reading the file only)" % (size // MB))
    print("%-26s %9s %9s %6s %8s %9s" % ("input", "baseline", "ours", "shown", "cpu s", "bound"))
    for name, make in HOSTILE.items():
        path = os.path.join(tmp, name.replace(" ", "_").replace("/", "_").replace(",", "") + "-big.html")
        with open(path, "w") as f:
            f.write(make(size))
        base, _ = peak_kb([OURS, "--read", path])
        kb, secs, shown = once(path)
        print("%-26s %9d %9d %6s %8.2f %9d" % (name, base, kb, shown, secs, bound_kb(os.path.getsize(path))))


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
        big_newsletters(tmp)
        hostile_at(tmp, 10 * MB)


if __name__ == "__main__":
    main()
