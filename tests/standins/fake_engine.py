#!/usr/bin/python3
"""fake_engine.py - Stands in for vekengine in the studio's test-link tests.

Started as the studio starts the engine program (GAME --studio ...), in the studio's working
directory. It adds its arguments, one line a start, to studio_link/fake_started.txt (by a rename, so
that the file is always whole); then, every 10 ms, moves each file that a test put in
studio_link/cue/ into studio_link/ by a rename (as the engine writes its whole files), in name
order; a name ending in ".tmp" is a cue still being written and is left for the next look. A cue
file named "quit" ends it; so does SIGTERM, as when the studio stops a test.
"""
import os
import signal
import sys
import time

LINK = "studio_link"
CUE = os.path.join(LINK, "cue")


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    os.makedirs(CUE, exist_ok=True)
    started = os.path.join(LINK, "fake_started.txt")
    before = ""
    if os.path.exists(started):
        with open(started) as f:
            before = f.read()
    with open(started + ".tmp", "w") as f:
        f.write(before + " ".join(sys.argv[1:]) + "\n")
    os.replace(started + ".tmp", started)
    while True:
        for name in sorted(os.listdir(CUE)):
            if name == "quit":
                os.remove(os.path.join(CUE, name))
                return 0
            if name.endswith(".tmp"):
                continue
            os.replace(os.path.join(CUE, name), os.path.join(LINK, name))
        time.sleep(0.01)


if __name__ == "__main__":
    sys.exit(main())
