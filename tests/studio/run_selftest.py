#!/usr/bin/python3
"""run_selftest.py - Runs `vekstudio --selftest` in a window (under Xvfb) and checks its outcome.

usage: run_selftest.py EXE WORKDIR engine|missing

engine   with the real engine program (vekengine beside EXE), twice in the same working
         directory: each run exits 0 with "SELFTEST: 26 passed, 0 failed" and writes its three
         pictures at the window's render size (1500 x 880, the size the studio opens its window
         at, interface scale 1 under Xvfb); the second run's selftest.txt is the first's (the busy
         line may be 4, 5 or 6 in each); studio_last.txt holds the same bytes after each run as
         before.
missing  with VEK_ENGINE naming a file that does not exist: the four Play checks fail and the run
         ends with "SELFTEST: 22 passed, 4 failed" and exit status 1.

Each run's wall time is printed (for the record, never checked). A hang guard stops a run after
300 s.
"""
import os
import re
import shutil
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from vekproc import run_or_fail  # noqa: E402

PICTURES = ["selftest_1_prefabs.png", "selftest_2_states.png", "selftest_3_profiler.png"]
RENDER_SIZE = (1500, 880)
LAST_GAME = b"games/Old"
PLAY_FAILS = ["FAIL  Play starts the game",
              "FAIL  the profiler gets numbers from the running game",
              "FAIL  it names the busy script as the busiest (none)",
              "FAIL  and its busy line, the loop (line 0)"]

failures = []


def expect(cond, what):
    if not cond:
        failures.append(what)
        print("FAILED:", what)


def png_size(path):
    """(width, height) from a PNG's header; None when it is no PNG."""
    try:
        with open(path, "rb") as f:
            head = f.read(24)
    except FileNotFoundError:
        return None
    if len(head) < 24 or head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def run(exe, run_dir, env):
    """One self-test run; answers (exit status, selftest.txt's text or None, output)."""
    for name in PICTURES + ["selftest.txt"]:
        if os.path.exists(os.path.join(run_dir, name)):
            os.remove(os.path.join(run_dir, name))
    started = time.time()
    returncode, out = run_or_fail([exe, "--selftest"], run_dir, env, "")
    print(f"self-test run: {time.time() - started:.1f} s wall time, exit status {returncode}")
    try:
        with open(os.path.join(run_dir, "selftest.txt"), encoding="utf-8") as f:
            log = f.read()
    except FileNotFoundError:
        log = None
    return returncode, log, out


def check_run(run_dir, status, log, want_status, summary):
    expect(status == want_status, f"exit status {status}, expected {want_status}")
    expect(log is not None and summary + "\n" in log, f"the log ends with {summary!r}:\n{log}")
    for name in PICTURES:
        size = png_size(os.path.join(run_dir, name))
        expect(size == RENDER_SIZE, f"{name} is a PNG of {RENDER_SIZE}, not {size}")
    with open(os.path.join(run_dir, "studio_last.txt"), "rb") as f:
        expect(f.read() == LAST_GAME, "studio_last.txt holds what it held before the run")


def main():
    exe, workdir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    mode = sys.argv[3]
    run_dir = os.path.join(workdir, "selftest_" + mode)
    shutil.rmtree(run_dir, ignore_errors=True)
    os.makedirs(os.path.join(run_dir, "games", "Old"))
    os.makedirs(os.path.join(run_dir, "user"))
    with open(os.path.join(run_dir, "studio_last.txt"), "wb") as f:
        f.write(LAST_GAME)
    env = dict(os.environ)
    env.update({"VEK_GFX": "window", "SDL_AUDIODRIVER": "dummy", "VEK_USER_DIR": os.path.join(run_dir, "user")})
    for key in ("VEK_STUDIO_SCRIPT", "VEK_ENGINE"):
        env.pop(key, None)

    if mode == "engine":
        logs = []
        for _ in range(2):
            status, log, out = run(exe, run_dir, env)
            check_run(run_dir, status, log, 0, "SELFTEST: 26 passed, 0 failed")
            logs.append(re.sub(r"\(line [456]\)", "(line 4 to 6)", log or ""))
            if failures:
                print("--- selftest.txt\n" + (log or "(none)") + "\n--- output\n" + out)
                break
        if not failures:
            expect(logs[0] == logs[1], f"the second run logs what the first did:\n{logs[0]}\n---\n{logs[1]}")
    else:
        env["VEK_ENGINE"] = os.path.join(run_dir, "no-such-engine")
        status, log, out = run(exe, run_dir, env)
        check_run(run_dir, status, log, 1, "SELFTEST: 22 passed, 4 failed")
        fails = [l for l in (log or "").splitlines() if l.startswith("FAIL")]
        expect(fails == PLAY_FAILS, f"exactly the Play checks failed: {fails}")
        if failures:
            print("--- selftest.txt\n" + (log or "(none)") + "\n--- output\n" + out)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
