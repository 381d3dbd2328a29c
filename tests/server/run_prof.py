#!/usr/bin/python3
"""run_prof.py - The profiler report of the headless harness on a busy game.

usage: run_prof.py EXE GAME_DIR RUNTIME_DIR [SCRIPT:LINE [LIGHT_SCRIPT [NAME=VALUE...]]]
Runs EXE (the harness) with VEK_PROF=1 (and the given NAME=VALUE settings) on a copy of GAME_DIR
beside RUNTIME_DIR for half a second and checks the report after the harness's own lines:
"scripts MS", "physics MS", "samples N", then hit lines "hit HITS LINE SCRIPT" sorted by hits,
then "END". The busy line (SCRIPT:LINE, by default line 3 of ServerScripts.Busy) must lead the
report and hold at least half of all samples; a LIGHT_SCRIPT's lines together must have fewer
than a tenth of the busy line's hits. With VEK_DBG=1 (the debugger's line hook on) the game is
also run without it: both runs run the same instructions, so both must take the same samples
(a hook that ate into the instruction count lost samples).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile


def run(exe, game, runtime, extra):
    with tempfile.TemporaryDirectory(prefix="vek_prof_") as tmp:
        shutil.copytree(game, os.path.join(tmp, "Busy"))
        os.symlink(os.path.abspath(runtime), os.path.join(tmp, "runtime"))
        env = dict(os.environ, VEK_PROF="1", **extra)
        return subprocess.run([exe, "Busy", "0.5"], cwd=tmp, env=env, capture_output=True, text=True, timeout=300)


def main():
    exe, game, runtime = sys.argv[1:4]
    busy_script, busy_line = "ServerScripts.Busy", 3
    if len(sys.argv) > 4:
        busy_script, _, line = sys.argv[4].rpartition(":")
        busy_line = int(line)
    light = sys.argv[5] if len(sys.argv) > 5 else None
    extra = dict(a.split("=", 1) for a in sys.argv[6:])
    proc = run(exe, game, runtime, extra)
    out = proc.stdout.splitlines()
    problems = []
    if proc.returncode != 0:
        problems.append(f"exit status {proc.returncode}\n{proc.stderr}")
    start = next((i for i, l in enumerate(out) if l.startswith("scripts ")), None)
    if start is None or len(out) < start + 4:
        problems.append("no report")
    else:
        head = out[start:start + 3]
        pats = [r"scripts \d+\.\d{3}", r"physics \d+\.\d{3}", r"samples (\d+)"]
        for line, pat in zip(head, pats):
            if not re.fullmatch(pat, line):
                problems.append(f"line {line!r} is not {pat!r}")
        samples = int(head[2].split()[1]) if re.fullmatch(pats[2], head[2]) else 0
        hits = []
        rest = out[start + 3:]
        for line in rest:
            if line == "END":
                break
            m = re.fullmatch(r"hit (\d+) (\d+) (.+)", line)
            if not m:
                problems.append(f"line {line!r} is not a hit line")
                break
            hits.append((int(m.group(1)), int(m.group(2)), m.group(3)))
        if "END" not in rest:
            problems.append("no END line")
        if not hits:
            problems.append("no hit lines")
        else:
            if hits[0][1:] != (busy_line, busy_script):
                problems.append(f"the first hit line is {hits[0]}, not line {busy_line} of {busy_script}")
            elif 2 * hits[0][0] < samples:
                problems.append(f"the busy line has {hits[0][0]} of {samples} samples, not the most of them")
            if light:
                light_hits = sum(h[0] for h in hits if h[2] == light)
                if 10 * light_hits >= hits[0][0]:
                    problems.append(f"{light} has {light_hits} hits against the busy line's {hits[0][0]}")
            if [h[0] for h in hits] != sorted((h[0] for h in hits), reverse=True):
                problems.append("hit lines are not sorted by hits")
            if sum(h[0] for h in hits) > samples:
                problems.append("more hits listed than samples taken")
        if extra.get("VEK_DBG") == "1":
            plain = run(exe, game, runtime, {k: v for k, v in extra.items() if k != "VEK_DBG"})
            m = re.search(r"^samples (\d+)$", plain.stdout, re.M)
            if not m or int(m.group(1)) != samples:
                problems.append(f"{samples} samples with the debugger on, {m and m.group(1)} without")
        # The script step's time in ms per frame is real work: above zero.
        if re.fullmatch(pats[0], head[0]) and float(head[0].split()[1]) <= 0:
            problems.append("no script time was measured")
    for p in problems:
        print(p)
    if problems:
        print("--- output\n" + proc.stdout)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
