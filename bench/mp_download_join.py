#!/usr/bin/env python3
"""Runs one harness joiner that downloads a game and reports its rates (used by mp_download.sh).

Usage: mp_download_join.py VEKH ADDRESS LABEL   (in the joiner's folder)
The joiner's wall time runs from its start (engine start, connect, download) to its exit. The
steady rate is read from the pack file's size, sampled every 10 ms, between 10% and 90% of it.
"""
import os
import resource
import subprocess
import sys
import time

vekh, address, label = sys.argv[1:4]
env = dict(os.environ, VEK_MP_JOIN=address)
if os.path.exists("mp_join.pack"):
    os.remove("mp_join.pack")
start = time.monotonic()
proc = subprocess.Popen([vekh, "x", "0"], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
samples = []
while proc.poll() is None:
    try:
        samples.append((time.monotonic() - start, os.stat("mp_join.pack").st_size))
    except FileNotFoundError:
        pass
    time.sleep(0.01)
out = proc.stdout.read().decode(errors="replace")
wall = time.monotonic() - start
if "got the game" not in out:
    sys.exit(label + ": the download failed:\n" + out)
size = os.stat("mp_join.pack").st_size
cpu = resource.getrusage(resource.RUSAGE_CHILDREN)
used = cpu.ru_utime + cpu.ru_stime
t10 = next(t for t, n in samples if n >= size * 0.1)
t90 = next(t for t, n in samples if n >= size * 0.9)
steady = size * 0.8 / (t90 - t10) / 1048576
print("%s: download of %d bytes: %.2f s, %.1f MiB/s overall, %.1f MiB/s steady; joiner CPU %.2f s (%.0f%% of a core)"
      % (label, size, wall, size / wall / 1048576, steady, used, 100 * used / wall))
