#!/usr/bin/env python3
"""The benchmark: the program beside the usual tools, on the same files in the same run.
Times are medians of several runs; the targets are ratios between times of this one run."""
import os, shutil, statistics, subprocess, sys, tempfile, time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import drive  # noqa: E402

def warm(path):
    """Reads a file whole, untimed, just before a case reads it: the targets are for files in the
    page cache, and a machine may page out what has not been read for a minute (proactive
    reclaim, such as DAMON's, does), which a round of every case outlasts."""
    if os.path.isfile(path):
        with open(path, "rb") as f:
            while f.read(1 << 20):
                pass

def once(cmd, **kw):
    t0 = time.monotonic()
    subprocess.run(cmd, shell=True, check=False, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, **kw)
    return time.monotonic() - t0

def report_once(binary, f, options=""):
    """The batch form's report of f to a fresh file: the time, and the report's size."""
    if os.path.exists(REPORT_FILE):
        os.remove(REPORT_FILE)
    os.sync()
    t = once("%s %s %s > %s" % (binary, options, f, REPORT_FILE))
    return t, os.path.getsize(REPORT_FILE)

def write_once(size):
    """The same number of bytes written to the same fresh file by dd in writes of 256 KiB, as the
    batch form writes its report: the file system's own cost of that output at that moment."""
    if os.path.exists(REPORT_FILE):
        os.remove(REPORT_FILE)
    os.sync()
    return once("dd if=/dev/zero of=%s bs=256K count=%d iflag=count_bytes status=none" %
                (REPORT_FILE, size))

def peak_kb(cmd, out=subprocess.DEVNULL):
    """The peak resident size of a command, as GNU time reports it: a small process that forks
    and execs, so that the count is the command's alone (a child forked from this Python process
    would count Python's pages from before its exec)."""
    r = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, stdout=out, stderr=subprocess.PIPE)
    return int(r.stderr.decode().strip().split()[-1])

def main():
    binary, data = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    env = dict(os.environ, ALSA_CONFIG_PATH="/dev/null")
    os.chdir(data)
    # Warm the page cache.
    for f in os.listdir("."):
        if os.path.isfile(f):
            subprocess.run(["cat", f], stdout=subprocess.DEVNULL)
    disp = {"gib.cat": [], "problems.cat": []}
    def display(f):
        sample = drive.run(binary, f)
        disp.setdefault(f, []).append(sample)
        return sample[0]
    # The whole-run comparison on a tiny file is mostly process start-up: both commands are
    # started the same way, behind the same pipe and setsid, so only the programs differ; being
    # short, they are run four times a round.
    small_wc = "printf 'small.cat\\n' | setsid -w wc -l small.cat > /dev/null"
    small_prog = "printf 'small.cat\\n' | setsid -w %s > /dev/null" % binary
    cases = [
        (("gib.cat", "wc"), 1, lambda: once("wc -l gib.cat")),
        (("problems.cat", "wc"), 1, lambda: once("wc -l problems.cat")),
        (("small.cat", "wc"), 4, lambda: once(small_wc)),
        (("gib.cat", "cat"), 1, lambda: once("cat gib.cat > /dev/null")),
        (("gib.cat", "grep"), 1, lambda: once("grep -c , gib.cat | cat")),
        (("gib.cat", "mawk"), 1, lambda: once("mawk -F, 'NF!=3 {print NR}' gib.cat | cat")),
        (("gib.cat", "stream"), 1,
         lambda: once("printf 'gib.cat\\n' | setsid -w %s > /dev/null" % binary, env=env)),
        (("small.cat", "stream"), 4, lambda: once(small_prog, env=env)),
        (("gib.cat", "display"), 1, lambda: display("gib.cat")),
        (("problems.cat", "display"), 1, lambda: display("problems.cat")),
    ]
    shapes = all(os.path.exists(gen.SHAPE_FILES[k]) for k in gen.SHAPES) and os.path.exists(EMPTY)
    if shapes:
        cases += shape_cases(binary, env, display)
    base = os.environ.get("VANT_BENCH_BASE")
    if base:
        cases += base_cases(base, env)
    # Round by round, every case once (or four times), so that a machine that gets faster or
    # slower during the run weighs on all of them alike.
    samples = {key: [] for key, _, _ in cases}
    for _ in range(runs):
        for key, times, run in cases:
            for _ in range(times):
                warm(key[0])
                samples[key].append(run())
    r = {key: statistics.median(v) for key, v in samples.items()}
    spread = {key: (min(v), max(v)) for key, v in samples.items()}
    waits = drive.run(binary, "gib.cat", wait_probe=3.0)
    # The 3-second pause after a missing name: CPU time over its wall time.
    pause = pause_cpu(binary)
    one = one_line(binary)

    def ratio(a, b):
        return r[a] / r[b]
    rows = [
        ("display, 1 GiB / wc -l", ratio(("gib.cat", "display"), ("gib.cat", "wc")), "<= 1.2"),
        ("grep -c , / display", ratio(("gib.cat", "grep"), ("gib.cat", "display")), ">= 5"),
        ("mawk / display", ratio(("gib.cat", "mawk"), ("gib.cat", "display")), ">= 12"),
        ("display, 256 MiB problem lines / wc -l",
         ratio(("problems.cat", "display"), ("problems.cat", "wc")), "<= 4"),
        ("stream to /dev/null, 1 GiB / wc -l", ratio(("gib.cat", "stream"), ("gib.cat", "wc")), "<= 2.5"),
        ("whole run, 1 KB, stream / wc -l", ratio(("small.cat", "stream"), ("small.cat", "wc")), "<= 2"),
    ]
    print("times (median of %d runs, seconds; lowest and highest):" % runs)
    for k, v in sorted(r.items()):
        print("  %-14s %-12s %8.4f   (%.4f to %.4f)" % (k[0], k[1], v, spread[k][0], spread[k][1]))
    print("\nratios:")
    for name, value, target in rows:
        print("  %-42s %7.2f   target %s" % (name, value, target))
    if base:
        report_base(r, spread)
    if shapes:
        report_shapes(binary, env, r, spread)
    print("\nbytes sent to the terminal during the 1 GiB check: %d (target <= 1 MB)" %
          statistics.median(s[1] for s in disp["gib.cat"]))
    print("peak memory of the program: %.1f MB (target <= 16 MB)" % (waits[3] / 1024))
    print("CPU during the end-prompt wait: %.2f %% of wall time (target <= 1 %%)" % (100 * waits[2]))
    print("CPU during the 3-second pause: %.2f %% of wall time (target <= 1 %%)" % (100 * pause))
    print("one 256 MiB line: %s after reading %d bytes (target: error 5 or 14 within 1 MiB)" % one)

# --- catalogue shapes: each beside wc -l, grep -c , and mawk on the same file ---

import gen  # noqa: E402

SHAPE_NAMES = {"nul": "a NUL in every line, Ctrl-Z padding at the end",
               "nul5": "a NUL in 5 % of the lines",
               "lonelf": "three of four line ends a lone LF",
               "lfcr": "three of four line ends LF CR",
               "cronly": "CR-only line ends",
               "long": "lines of 30,000 bytes",
               "problems": "every line a problem line",
               "extra": "every line a problem: one comma too many",
               "lfprob": "every line a problem, with lone LFs in it"}
# The shapes whose report is large: the batch form's report of them to a file is timed too.
REPORTED = ["problems", "extra", "lfprob"]
# Where the batch form's report goes; removed before each run and what earlier runs wrote
# flushed (sync), untimed, so that no run times the freeing of the last one's blocks or waits on
# another's writeback.
REPORT_FILE = "/tmp/vant-bench-report.txt"
# The options of the batch form's report in JSON Lines.
JSON = "--format=json"
# Stream mode's report of 10 million empty lines: every line a problem line, little to read.
EMPTY = "empty.cat"

def stream_cmd(binary, f):
    return "printf '%s\\n' | setsid -w %s > /dev/null" % (f, binary)

def shape_cases(binary, env, display):
    cases = []
    base = os.environ.get("VANT_BENCH_BASE")
    for shape in gen.SHAPES:
        f = gen.SHAPE_FILES[shape]
        # Lines that end in CR alone are one line of 1 GiB to grep and to mawk with its usual
        # record separator; mawk is told the CR, grep has no such choice and is left out.
        rs = "-v RS='\\r' " if shape == "cronly" else ""
        cases += [
            ((f, "wc"), 1, lambda f=f: once("wc -l %s" % f)),
            ((f, "mawk"), 1, lambda f=f, rs=rs: once("mawk %s-F, 'NF!=3 {print NR}' %s | cat" % (rs, f))),
            ((f, "display"), 1, lambda f=f: display(f)),
            ((f, "stream"), 1, lambda f=f: once(stream_cmd(binary, f), env=env)),
            ((f, "quiet"), 1, lambda f=f: once("%s -q %s" % (binary, f))),
        ]
        if shape != "cronly":
            cases.append(((f, "grep"), 1, lambda f=f: once("grep -c , %s | cat" % f)))
        if shape in REPORTED:
            size = report_once(binary, f)[1]
            cases.append(((f, "report"), 1, lambda f=f: report_once(binary, f)[0]))
            cases.append(((f, "dd"), 1, lambda size=size: write_once(size)))
            # The JSON Lines form of the same report, and dd writing as many bytes.
            size = report_once(binary, f, JSON)[1]
            cases.append(((f, "json report"), 1, lambda f=f: report_once(binary, f, JSON)[0]))
            cases.append(((f, "json dd"), 1, lambda size=size: write_once(size)))
        if base:
            cases += [
                ((f, "base display"), 1, lambda f=f: drive.run(base, f)[0]),
                ((f, "base quiet"), 1, lambda f=f: once("%s -q %s" % (base, f))),
            ]
            if shape in REPORTED:
                cases.append(((f, "base report"), 1, lambda f=f: report_once(base, f)[0]))
    cases.append(((EMPTY, "stream"), 1, lambda: once(stream_cmd(binary, EMPTY), env=env)))
    return cases

def base_cases(base, env):
    # The build to compare with, on the usual catalogue, in the same rounds.
    def base_display():
        return drive.run(base, "gib.cat")[0]
    return [
        (("gib.cat", "base display"), 1, base_display),
        (("gib.cat", "base stream"), 1, lambda: once(stream_cmd(base, "gib.cat"), env=env)),
    ]

def stream_bytes(binary, f, env):
    out = subprocess.run(stream_cmd(binary, f).replace("> /dev/null", "| wc -c"), shell=True,
                         capture_output=True, env=env)
    return int(out.stdout.split()[0])

def report_base(r, spread):
    def show(a, b, what):
        print("  %-42s %7.2f  against %.2f with the base build" %
              (what, r[("gib.cat", a)] / r[("gib.cat", "wc")], r[("gib.cat", b)] / r[("gib.cat", "wc")]))
    print("\nthe usual 1 GiB catalogue, this build and the base build in the same rounds:")
    show("display", "base display", "display / wc -l")
    show("stream", "base stream", "stream to /dev/null / wc -l")

def report_shapes(binary, env, r, spread):
    base = os.environ.get("VANT_BENCH_BASE")
    print("\nshapes of catalogue, 1 GiB each (targets: display and -q <= 1.0 x wc -l; the NUL and "
          "lone-LF shapes >= 5 x faster than grep -c ,):")
    print("  %-11s %8s %8s %8s %8s %8s %9s %9s %9s  %s" %
          ("file", "display", "-q", "wc -l", "grep", "mawk", "disp/wc", "-q/wc", "grep/disp", "shape"))
    worst = 0.0
    for shape in gen.SHAPES:
        f = gen.SHAPE_FILES[shape]
        d, q, w, m = (r[(f, k)] for k in ("display", "quiet", "wc", "mawk"))
        g = r.get((f, "grep"))
        worst = max(worst, d / w, q / w)
        print("  %-11s %8.4f %8.4f %8.4f %8s %8.4f %9.2f %9.2f %9s  %s" %
              (f, d, q, w, "%.4f" % g if g else "-", m, d / w, q / w,
               "%.2f" % (g / d) if g else "-", SHAPE_NAMES[shape]))
        print("  %-11s %8s  display %.4f to %.4f, -q %.4f to %.4f, wc -l %.4f to %.4f" %
              ("", "", spread[(f, "display")][0], spread[(f, "display")][1],
               spread[(f, "quiet")][0], spread[(f, "quiet")][1],
               spread[(f, "wc")][0], spread[(f, "wc")][1]))
        if base:
            bd, bq = r[(f, "base display")], r[(f, "base quiet")]
            print("  %-11s %8s  the base build: display %.4f (%.2f x wc -l), -q %.4f (%.2f x)" %
                  ("", "", bd, bd / w, bq, bq / w))
    print("  the worst of display and -q over wc -l: %.2f (target <= 1.0)" % worst)
    print("\nthe batch form's report to a file (target: >= 1 GB/s of output where every line is a "
          "problem line), beside dd writing as many bytes to the same file in the same rounds:")
    for shape in REPORTED:
        f = gen.SHAPE_FILES[shape]
        t = r[(f, "report")]
        n = report_once(binary, f)[1]
        line = "  %-11s %8.4f s (%.4f to %.4f)  %11d bytes  %6.2f GB/s" % (
            f, t, spread[(f, "report")][0], spread[(f, "report")][1], n, n / t / 1e9)
        if base:
            bt = r[(f, "base report")]
            line += "   the base build %.4f s, %.2f GB/s" % (bt, n / bt / 1e9)
        print(line)
        dd = r[(f, "dd")]
        print("  %-11s dd %.4f s (%.4f to %.4f), %.2f GB/s" %
              ("", dd, spread[(f, "dd")][0], spread[(f, "dd")][1], n / dd / 1e9))
    print("\nthe same report in JSON Lines (--format=json) to a file (target: >= 1 GB/s), beside dd "
          "in the same rounds:")
    for shape in REPORTED:
        f = gen.SHAPE_FILES[shape]
        t = r[(f, "json report")]
        n = report_once(binary, f, JSON)[1]
        print("  %-11s %8.4f s (%.4f to %.4f)  %11d bytes  %6.2f GB/s" % (
            f, t, spread[(f, "json report")][0], spread[(f, "json report")][1], n, n / t / 1e9))
        dd = r[(f, "json dd")]
        print("  %-11s dd %.4f s (%.4f to %.4f), %.2f GB/s" %
              ("", dd, spread[(f, "json dd")][0], spread[(f, "json dd")][1], n / dd / 1e9))
    print("\npeak memory of the program, every shape (target <= 16 MB):")
    for shape in gen.SHAPES:
        f = gen.SHAPE_FILES[shape]
        disp = drive.run(binary, f)[3]
        quiet = peak_kb([binary, "-q", f])
        with open(REPORT_FILE, "wb") as out:
            report = peak_kb([binary, f], out)
        print("  %-11s display %6.1f MB   -q %6.1f MB   report %6.1f MB" %
              (f, disp / 1024, quiet / 1024, report / 1024))
    if os.path.exists(REPORT_FILE):
        os.remove(REPORT_FILE)
    print("\nstream mode to /dev/null (target: >= 1 GB/s of output where the report is large):")
    for f in [gen.SHAPE_FILES[s] for s in gen.SHAPES] + [EMPTY]:
        n = stream_bytes(binary, f, env)
        t = r[(f, "stream")]
        print("  %-11s %8.4f s (%.4f to %.4f)  %11d bytes  %6.2f GB/s" %
              (f, t, spread[(f, "stream")][0], spread[(f, "stream")][1], n, n / t / 1e9))

# --- end of the catalogue shapes ---

def pause_cpu(binary):
    import pty, select
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["ALSA_CONFIG_PATH"] = "/dev/null"
        os.execv(binary, [binary])
    buf = bytearray()
    def pump(text, timeout=10):
        end = time.monotonic() + timeout
        while text not in buf and time.monotonic() < end:
            if select.select([fd], [], [], 0.1)[0]:
                data = os.read(fd, 65536)
                if b"\x1b[c" in data:
                    os.write(fd, b"\x1b[?62;22c")
                buf.extend(data)
    pump(b"Check:")
    os.write(fd, b"no-such-file\r")
    pump(b"does NOT exist!")
    def cpu():
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    c0, w0 = cpu(), time.monotonic()
    time.sleep(2.5)
    share = (cpu() - c0) / (time.monotonic() - w0)
    os.kill(pid, 15)
    os.waitpid(pid, 0)
    os.close(fd)
    return share

def one_line(binary):
    out = subprocess.run("printf 'oneline.cat\\n' | strace -f -e trace=pread64 -o /tmp/vant-trace.txt "
                         "setsid -w %s" % binary, shell=True, capture_output=True,
                         env=dict(os.environ, ALSA_CONFIG_PATH="/dev/null"))
    text = out.stdout.decode(errors="replace")
    error = "no error"
    for line in text.split("\r\n"):
        if " in module VORANDE" in line:
            error = line.split(" in module")[0]
    total = 0
    with open("/tmp/vant-trace.txt") as f:
        for line in f:
            if "pread64(" in line and "=" in line:
                try:
                    total += max(0, int(line.rsplit("=", 1)[1].split()[0]))
                except ValueError:
                    pass
    return error, total

def batch_form(binary, runs):
    """The batch form beside wc -l on the same files, interleaved round by round: the 1 GiB
    catalogue with the report going to a file, and 1,000 small files in one call."""
    small = " ".join("small/c%04d.cat" % i for i in range(1000))
    cases = [
        ("wc -l, 1 GiB", "wc -l gib.cat > /tmp/vant-bench-wc.txt"),
        ("batch, 1 GiB, to a file", "%s gib.cat > /tmp/vant-bench-batch.txt" % binary),
        ("wc -l, 1,000 files", "wc -l %s > /tmp/vant-bench-wc.txt" % small),
        ("batch, 1,000 files", "%s %s > /tmp/vant-bench-batch.txt" % (binary, small)),
    ]
    samples = {name: [] for name, _ in cases}
    for _ in range(runs):
        for name, cmd in cases:
            for f in (["gib.cat"] if "1 GiB" in name else small.split()):
                warm(f)
            samples[name].append(once(cmd))
    print("\nbatch form (median, min and max of %d rounds, seconds):" % runs)
    for name, _ in cases:
        v = samples[name]
        print("  %-26s %8.4f   (%.4f .. %.4f)" % (name, statistics.median(v), min(v), max(v)))
    for what, a, b, target in [("1 GiB to a file", "batch, 1 GiB, to a file", "wc -l, 1 GiB", 1.2),
                               ("1,000 small files", "batch, 1,000 files", "wc -l, 1,000 files", 2)]:
        per_round = sorted(x / y for x, y in zip(samples[a], samples[b]))
        print("  %-18s batch / wc -l %5.2f (rounds %.2f .. %.2f)   target <= %s" % (
            what, statistics.median(samples[a]) / statistics.median(samples[b]),
            per_round[0], per_round[-1], target))

def floor_binary():
    """floor.cpp built afresh: what reading the files costs and nothing more. None without a
    compiler."""
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(tempfile.mkdtemp(prefix="vant-floor-"), "floor")
    built = subprocess.run(["c++", "-O2", "-pthread", os.path.join(here, "floor.cpp"), "-o", out],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return out if built.returncode == 0 else None

def warm_sets():
    """The many-file sets read whole, untimed, before each case: reclaim takes pages of them
    between rounds (see warm)."""
    subprocess.run("find mib100 kb10000 small -name '*.cat' -print0 | xargs -0 cat > /dev/null",
                   shell=True, check=False)

def many_files(binary, runs, base=None):
    """Many files in one call, beside wc -l and rg on the same files, interleaved round by round:
    100 files of 1 MiB, 10,000 of 10 KB; and 1,000 small files on one processor beside the base
    build, where one is named. The floor (floor.cpp: the files read on as many threads, with no
    scan) shows what reading them costs at least."""
    floor = floor_binary()
    cases = [
        ("100 x 1 MiB, report", "%s mib100/*.cat > /dev/null" % binary),
        ("100 x 1 MiB, wc -l", "wc -l mib100/*.cat > /dev/null"),
        ("100 x 1 MiB, rg -c ,", "rg -c , mib100/*.cat > /dev/null"),
        ("10,000 x 10 KB, -q", "%s -q kb10000/*.cat" % binary),
        ("10,000 x 10 KB, report", "%s kb10000/*.cat > /dev/null" % binary),
        ("10,000 x 10 KB, rg -c ,", "rg -c , kb10000/*.cat > /dev/null"),
        ("1,000 small, one processor", "taskset -c 0 %s small/*.cat > /dev/null" % binary),
    ]
    if floor:
        cases += [
            # Its quickest here: 12 threads, reads of 64 KiB.
            ("100 x 1 MiB, floor", "%s -t 12 -b 65536 mib100/*.cat > /dev/null" % floor),
            ("10,000 x 10 KB, floor", "%s -t 12 -b 65536 kb10000/*.cat > /dev/null" % floor),
        ]
    if base:
        cases += [
            ("100 x 1 MiB, base report", "%s mib100/*.cat > /dev/null" % base),
            ("10,000 x 10 KB, base -q", "%s -q kb10000/*.cat" % base),
            ("10,000 x 10 KB, base report", "%s kb10000/*.cat > /dev/null" % base),
            ("1,000 small, one processor, base", "taskset -c 0 %s small/*.cat > /dev/null" % base),
        ]
    samples = {name: [] for name, _ in cases}
    for _ in range(runs):
        for name, cmd in cases:
            warm_sets()
            samples[name].append(once(cmd))
    print("\nmany files in one call (median, min and max of %d rounds, seconds):" % runs)
    for name, _ in cases:
        v = samples[name]
        print("  %-36s %8.4f   (%.4f .. %.4f)" % (name, statistics.median(v), min(v), max(v)))
    def ratio(a, b):
        return statistics.median(x / y for x, y in zip(samples[a], samples[b]))
    ratios = [
        ("100 x 1 MiB / wc -l", "100 x 1 MiB, report", "100 x 1 MiB, wc -l", "<= 0.3"),
        ("10,000 x 10 KB, -q / rg -c ,", "10,000 x 10 KB, -q", "10,000 x 10 KB, rg -c ,", "<= 0.5"),
        ("10,000 x 10 KB, report / rg -c ,", "10,000 x 10 KB, report", "10,000 x 10 KB, rg -c ,",
         "<= 0.5")]
    if floor:
        ratios += [
            ("100 x 1 MiB, the floor / wc -l", "100 x 1 MiB, floor", "100 x 1 MiB, wc -l", "(none)"),
            ("10,000 x 10 KB, the floor / rg -c ,", "10,000 x 10 KB, floor", "10,000 x 10 KB, rg -c ,",
             "(none)")]
    for what, a, b, target in ratios:
        print("  %-36s %5.2f (median of the rounds' ratios)   target %s" % (what, ratio(a, b), target))
    if floor:
        shutil.rmtree(os.path.dirname(floor), ignore_errors=True)

if __name__ == "__main__":
    if len(sys.argv) > 4 and sys.argv[4] == "many":
        # Only the many-file cases: run.py BINARY DATA RUNS many [BASE]
        binary = os.path.abspath(sys.argv[1])
        os.chdir(sys.argv[2])
        for sub in ("mib100", "kb10000", "small"):
            for f in os.listdir(sub):
                warm(os.path.join(sub, f))
        many_files(binary, int(sys.argv[3]), sys.argv[5] if len(sys.argv) > 5 else None)
        sys.exit(0)
    if len(sys.argv) > 4 and sys.argv[4] == "batch":
        # Only the batch form's cases: run.py BINARY DATA RUNS batch
        binary = os.path.abspath(sys.argv[1])
        os.chdir(sys.argv[2])
        for f in ["gib.cat"] + ["small/c%04d.cat" % i for i in range(1000)]:
            subprocess.run(["cat", f], stdout=subprocess.DEVNULL)
        batch_form(binary, int(sys.argv[3]))
        sys.exit(0)
    main()
    batch_form(sys.argv[1], int(sys.argv[3]) if len(sys.argv) > 3 else 5)
    many_files(sys.argv[1], int(sys.argv[3]) if len(sys.argv) > 3 else 5,
               os.environ.get("VANT_BENCH_BASE"))
