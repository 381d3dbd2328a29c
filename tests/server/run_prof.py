#!/usr/bin/python3
"""run_prof.py - The profiler report of the headless harness on a busy game.

usage: run_prof.py EXE GAME_DIR RUNTIME_DIR
Runs EXE (the harness) with VEK_PROF=1 on a copy of GAME_DIR beside RUNTIME_DIR for half a second
and checks the report after the harness's own lines: "scripts MS", "physics MS", "samples N",
then hit lines "hit HITS LINE SCRIPT" sorted by hits, then "END". The busy script's loop line
must lead the report.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile


def main():
    exe, game, runtime = sys.argv[1:4]
    with tempfile.TemporaryDirectory(prefix="vek_prof_") as tmp:
        shutil.copytree(game, os.path.join(tmp, "Busy"))
        os.symlink(os.path.abspath(runtime), os.path.join(tmp, "runtime"))
        env = dict(os.environ, VEK_PROF="1")
        proc = subprocess.run([exe, "Busy", "0.5"], cwd=tmp, env=env, capture_output=True, text=True, timeout=300)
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
            if hits[0][1:] != (3, "ServerScripts.Busy"):
                problems.append(f"the first hit line is {hits[0]}, not line 3 of ServerScripts.Busy")
            if [h[0] for h in hits] != sorted((h[0] for h in hits), reverse=True):
                problems.append("hit lines are not sorted by hits")
            if sum(h[0] for h in hits) > samples:
                problems.append("more hits listed than samples taken")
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
