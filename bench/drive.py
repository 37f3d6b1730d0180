#!/usr/bin/env python3
"""Runs the program on a pseudo-terminal: types the catalogue name at the prompt, times from
Enter to the end prompt, sends the end key, and reports the time, the bytes the program sent to
the terminal during the check, and the CPU time it used while it waited."""
import os, pty, select, sys, time

def run(binary, name, wait_probe=0.0):
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm-256color"
        os.environ["ALSA_CONFIG_PATH"] = "/dev/null"
        os.execv(binary, [binary])
    buf = bytearray()
    def pump(until_text, timeout):
        deadline = time.monotonic() + timeout
        while until_text not in buf:
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError("timed out waiting for %r" % until_text)
            r, _, _ = select.select([fd], [], [], left)
            if r:
                try:
                    data = os.read(fd, 1 << 16)
                except OSError:
                    break
                # Answer device-attribute requests like a terminal would.
                if b"\x1b[c" in data:
                    os.write(fd, b"\x1b[?62;22c")
                buf.extend(data)
    pump(b"Check:", 10)
    before = len(buf)
    t0 = time.monotonic()
    os.write(fd, (name + "\r").encode())
    pump(b"<---", 600)
    t1 = time.monotonic()
    sent = len(buf) - before
    cpu_wait = None
    if wait_probe > 0:
        # CPU time of the program while it waits at the end prompt.
        def cpu():
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        c0 = cpu(); w0 = time.monotonic()
        time.sleep(wait_probe)
        cpu_wait = (cpu() - c0) / (time.monotonic() - w0)
    # The program's own peak resident size, read while it still waits at the end prompt.
    peak_kb = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                peak_kb = int(line.split()[1])
    # A key that came before the end prompt's wait began would be type-ahead and would not end
    # it, so the key is sent again should the program not have ended.
    while True:
        os.write(fd, b"q")
        ended = 0
        for _ in range(50):
            ended, status = os.waitpid(pid, os.WNOHANG)
            if ended:
                break
            time.sleep(0.02)
        if ended:
            break
    try:
        while os.read(fd, 1 << 16):
            pass
    except OSError:
        pass
    os.close(fd)
    return t1 - t0, sent, cpu_wait, peak_kb

if __name__ == "__main__":
    binary, name = sys.argv[1], sys.argv[2]
    probe = float(sys.argv[3]) if len(sys.argv) > 3 else 0.0
    secs, sent, cpu_wait, rss = run(binary, name, probe)
    print("%.4f %d %s %d" % (secs, sent, "-" if cpu_wait is None else "%.4f" % cpu_wait, rss))
