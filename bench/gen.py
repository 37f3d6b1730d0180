#!/usr/bin/env python3
"""Writes the benchmark's catalogue files into a directory (once; existing files are kept)."""
import os, random, sys

def write_repeated(f, chunk, size):
    """chunk written over and over to f, the last time cut, so that size bytes are written."""
    written = 0
    while written < size:
        part = chunk[: size - written]
        f.write(part)
        written += len(part)

def lines_file(path, size, problem_share, seed):
    rng = random.Random(seed)
    chunk = bytearray()
    # One MiB of varied lines, repeated: the data the check sees is the same shape throughout.
    while len(chunk) < (1 << 20):
        n = rng.randint(40, 60)
        commas = rng.choice([0, 1, 3, 4]) if rng.random() < problem_share else 2
        chunk += shaped_line(rng, commas, n) + b"\r\n"
    with open(path, "wb") as f:
        write_repeated(f, chunk, size)

# --- catalogue shapes: each 1 GiB, one shape throughout ---

def shaped_line(rng, commas, n):
    body = [rng.choice("abcdefghijklmnopqrstuvwxyz0123456789 ") for _ in range(n - commas - 2)]
    for p in sorted(rng.sample(range(1, len(body)), commas), reverse=True):
        body.insert(p, ",")
    return "".join(body).encode()

def repeated_file(path, unit, size=1 << 30):
    """One line (or a few) repeated to size: every line a problem line of one kind."""
    block = unit * ((1 << 20) // len(unit) + 1)
    with open(path, "wb") as f:
        write_repeated(f, block, size)

def shape_file(path, shape, size=1 << 30, seed=7):
    """Lines of 40 to 60 bytes (or 30,000 for the long shape), 1 % problem lines unless every
    line is one, with the line ends and stray bytes of the shape."""
    rng = random.Random(seed)
    chunk = bytearray()
    k = 0
    while len(chunk) < (1 << 20):
        k += 1
        commas = rng.choice([0, 1, 3, 4]) if rng.random() < 0.01 else 2
        if shape == "problems":
            commas = rng.choice([0, 1, 3, 4])
        n = 30000 if shape == "long" else rng.randint(40, 60)
        line = shaped_line(rng, commas, n)
        end = b"\r\n"
        if shape in ("nul", "nul5") and (shape == "nul" or rng.random() < 0.05):
            at = rng.randint(0, len(line))
            line = line[:at] + b"\0" + line[at:]
        elif shape == "lonelf":
            end = b"\r\n" if k % 4 == 0 else b"\n"
        elif shape == "lfcr":
            end = b"\r\n" if k % 4 == 0 else b"\n\r"
        elif shape == "cronly":
            end = b"\r"
        chunk += line + end
    # Old tools pad the end with Ctrl-Z: the NUL shape ends so.
    tail = b"\x1a" * 4096 if shape == "nul" else b""
    with open(path, "wb") as f:
        write_repeated(f, chunk, size - len(tail))
        f.write(tail)

SHAPES = ["nul", "nul5", "lonelf", "lfcr", "cronly", "long", "problems", "extra", "lfprob"]
# Every line a problem line, as exports with a column too many, and with lone LFs in them.
REPEATED = {"extra": b"abcdef,ghijkl,mnopqr,stu\r\n", "lfprob": b"p,q,r\np,q,r\np,q,r\nxx,yy\r\n"}
# The program finds only names of 8.3 characters.
SHAPE_FILES = {"nul": "nul.cat", "nul5": "nul5.cat", "lonelf": "lonelf.cat", "lfcr": "lfcr.cat",
               "cronly": "cronly.cat", "long": "long.cat", "problems": "probgib.cat",
               "extra": "extra.cat", "lfprob": "lfprob.cat"}

def make_shapes(d):
    for shape in SHAPES:
        p = os.path.join(d, SHAPE_FILES[shape])
        if not os.path.exists(p):
            if shape in REPEATED:
                repeated_file(p, REPEATED[shape])
            else:
                shape_file(p, shape)
    p = os.path.join(d, "empty.cat")
    if not os.path.exists(p):
        with open(p, "wb") as f:
            f.write(b"\r\n" * 10000000)

# --- end of the catalogue shapes ---

def main(d):
    os.makedirs(d, exist_ok=True)
    jobs = [
        ("gib.cat", lambda p: lines_file(p, 1 << 30, 0.01, 1)),
        ("problems.cat", lambda p: lines_file(p, 256 << 20, 1.0, 2)),
        ("oneline.cat", lambda p: open(p, "wb").write(b"x," * (128 << 20))),
        ("small.cat", lambda p: lines_file(p, 1024, 0.01, 3)),
    ]
    for name, make in jobs:
        p = os.path.join(d, name)
        if not os.path.exists(p):
            make(p)
    if os.environ.get("VANT_BENCH_SHAPES", "1") != "0":
        make_shapes(d)

def batch_files(d):
    """The batch form's many-file case: 1,000 small catalogues of about 1 KB in d/small/."""
    sub = os.path.join(d, "small")
    os.makedirs(sub, exist_ok=True)
    for i in range(1000):
        p = os.path.join(sub, "c%04d.cat" % i)
        if not os.path.exists(p):
            lines_file(p, 1024, 0.01, 1000 + i)

def file_sets(d):
    """Many files in one call: 100 catalogues of 1 MiB in d/mib100/, 10,000 of 10 KB in
    d/kb10000/, each a different stretch of varied lines (1 % problem lines)."""
    rng = random.Random(11)
    chunk = bytearray()
    while len(chunk) < (4 << 20):
        n = rng.randint(40, 60)
        commas = rng.choice([0, 1, 3, 4]) if rng.random() < 0.01 else 2
        chunk += shaped_line(rng, commas, n) + b"\r\n"
    data = bytes(chunk)
    for sub, count, size in (("mib100", 100, 1 << 20), ("kb10000", 10000, 10240)):
        os.makedirs(os.path.join(d, sub), exist_ok=True)
        for i in range(count):
            p = os.path.join(d, sub, "f%05d.cat" % i)
            if os.path.exists(p):
                continue
            # From a line's start, somewhere in the chunk, to the end of the line at size.
            start = data.index(b"\r\n", (i * 7919 * 61) % (len(data) - size - 4096)) + 2
            end = data.index(b"\r\n", start + size - 64) + 2
            with open(p, "wb") as f:
                f.write(data[start:end])

if __name__ == "__main__":
    main(sys.argv[1])
    batch_files(sys.argv[1])
    file_sets(sys.argv[1])
