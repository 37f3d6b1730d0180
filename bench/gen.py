#!/usr/bin/env python3
"""Writes the benchmark's catalogue files into a directory (once; existing files are kept)."""
import os, random, sys

def lines_file(path, size, problem_share, seed):
    rng = random.Random(seed)
    chunk = bytearray()
    # One MiB of varied lines, repeated: the data the check sees is the same shape throughout.
    while len(chunk) < (1 << 20):
        n = rng.randint(40, 60)
        commas = rng.choice([0, 1, 3, 4]) if rng.random() < problem_share else 2
        body = [rng.choice("abcdefghijklmnopqrstuvwxyz0123456789 ") for _ in range(n - commas - 2)]
        for p in sorted(rng.sample(range(1, len(body)), commas), reverse=True):
            body.insert(p, ",")
        chunk += ("".join(body) + "\r\n").encode()
    with open(path, "wb") as f:
        written = 0
        while written < size:
            part = chunk[: size - written]
            f.write(part)
            written += len(part)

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

def batch_files(d):
    """The batch form's many-file case: 1,000 small catalogues of about 1 KB in d/small/."""
    sub = os.path.join(d, "small")
    os.makedirs(sub, exist_ok=True)
    for i in range(1000):
        p = os.path.join(sub, "c%04d.cat" % i)
        if not os.path.exists(p):
            lines_file(p, 1024, 0.01, 1000 + i)

if __name__ == "__main__":
    main(sys.argv[1])
    batch_files(sys.argv[1])
