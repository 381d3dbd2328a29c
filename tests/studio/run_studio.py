#!/usr/bin/python3
"""run_studio.py - Runs vekstudio whole with a scripted input file and checks what it showed.

usage: run_studio.py EXE WORKDIR CASE_DIR NAME [window]

Makes WORKDIR/NAME as the studio's working directory, with a per-user folder of its own (user/)
and a game library (games/) holding copies of the games the case names, and runs EXE there with
VEK_STUDIO_SCRIPT=CASE_DIR/NAME.script (its frames, screenshots, console dumps and quit; paths in
it are relative to the working directory). CASE_DIR/NAME.env holds KEY=VALUE lines: the
environment of the run (KEY= unsets), and the runner's own keys:
  GAMES=NAME[,NAME...]  games copied into games/: a folder of CASE_DIR/games, or GemGarden, the
                        example game
  ARGS=TEXT             the command line after the program (one argument; empty: none)
  LAYOUT=TEXT           written to studio_layout.txt before the run (\\n for a line break)
  GOLDEN=SHOT:FILE[,SHOT:FILE...]
                        compare each screenshot SHOT of the run with its golden FILE (CASE_DIR
                        relative), using CHECK (the environment variable naming the golden checker)
  EXIT=N                the exit status the program must end with (0 when not given)
  OUTPUT=REGEX          a line the program writes to its standard streams must match whole
The program must exit as EXIT says, and CASE_DIR/NAME.expect must hold: each line a regular expression that a
line of the console dump (dump.txt, "LEVEL TEXT" a line) matches whole, in order (lines may lie
between), or
  absent REGEX    no dump line matches
  file NAME TEXT  the file NAME of the working directory holds exactly the one line TEXT
With "window" the run draws through a real window (VEK_GFX=window, under Xvfb), whatever NAME.env
says, in WORKDIR/NAME_window; its golden is the same picture.
A hang guard stops a run after 300 s; it is no speed check.
"""
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "..", "examples", "GemGarden")
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from vekproc import expect_lines, read_text as read, run_or_fail  # noqa: E402


def main():
    exe, workdir, case_dir = (os.path.abspath(a) for a in sys.argv[1:4])
    name = sys.argv[4]
    window = sys.argv[5:] == ["window"]
    base = os.path.join(case_dir, name)
    run_dir = os.path.join(workdir, name + ("_window" if window else ""))
    shutil.rmtree(run_dir, ignore_errors=True)
    os.makedirs(os.path.join(run_dir, "games"))
    user = os.path.join(run_dir, "user")
    os.makedirs(user)

    env = dict(os.environ)
    env.update({"VEK_GFX": "capture", "SDL_AUDIODRIVER": "dummy", "VEK_USER_DIR": user,
                "VEK_STUDIO_SCRIPT": base + ".script"})
    own = {}
    for line in read(base + ".env").splitlines():
        if "=" in line and not line.startswith("#"):
            k, v = line.split("=", 1)
            if k in ("GAMES", "ARGS", "LAYOUT", "GOLDEN", "EXIT", "OUTPUT"):
                own[k] = v
            elif v:
                env[k] = v
            else:
                env.pop(k, None)  # an empty value unsets
    if window:
        env["VEK_GFX"] = "window"
    for game in filter(None, own.get("GAMES", "").split(",")):
        src = EXAMPLE if game == "GemGarden" else os.path.join(case_dir, "games", game)
        shutil.copytree(src, os.path.join(run_dir, "games", game))
    if "LAYOUT" in own:
        with open(os.path.join(run_dir, "studio_layout.txt"), "w") as f:
            f.write(own["LAYOUT"].replace("\\n", "\n"))
    args = [own["ARGS"]] if own.get("ARGS") else []

    returncode, out = run_or_fail([exe] + args, run_dir, env, f"{name}: ")

    ok = True
    want_exit = int(own.get("EXIT", "0"))
    if returncode != want_exit:
        print(f"{name}: exit status {returncode}, expected {want_exit}")
        ok = False
    if "OUTPUT" in own and not any(re.fullmatch(own["OUTPUT"], l) for l in out.splitlines()):
        print(f"{name}: no output line matches {own['OUTPUT']!r}")
        ok = False
    dump = os.path.join(run_dir, "dump.txt")
    lines = read(dump).splitlines()
    wants = [w for w in read(base + ".expect").splitlines() if w and not w.startswith("#")]
    if any(not w.startswith("file ") for w in wants) and not os.path.exists(dump):
        print(f"{name}: the run wrote no console dump (dump.txt)")
        ok = False
    for failed in expect_lines(wants, lines, run_dir, "console"):
        print(f"{name}: {failed}")
        ok = False
    for pair in filter(None, own.get("GOLDEN", "").split(",") if ok else []):
        shot, golden = pair.split(":", 1)
        check = subprocess.run([os.environ["CHECK"], os.path.join(run_dir, shot), os.path.join(case_dir, golden)],
                               capture_output=True, text=True)
        if check.returncode != 0:
            print(f"{name}: the screenshot {shot} differs from its golden\n{check.stdout}{check.stderr}")
            ok = False
    if not ok:
        print("--- console dump\n" + "\n".join(lines) + "\n--- output\n" + out)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
