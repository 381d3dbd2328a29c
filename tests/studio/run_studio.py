#!/usr/bin/python3
"""run_studio.py - Runs vekstudio whole with a scripted input file and checks what it showed.

usage: run_studio.py EXE WORKDIR CASE_DIR NAME

Makes WORKDIR/NAME as the studio's working directory, with a per-user folder of its own (user/)
and a game library (games/) holding copies of the games the case names, and runs EXE there with
VEK_STUDIO_SCRIPT=CASE_DIR/NAME.script (its frames, screenshots, console dumps and quit; paths in
it are relative to the working directory). CASE_DIR/NAME.env holds KEY=VALUE lines: the
environment of the run (KEY= unsets), and the runner's own keys:
  GAMES=NAME[,NAME...]  games copied into games/: a folder of CASE_DIR/games, or GemGarden, the
                        example game
  ARGS=TEXT             the command line after the program (one argument; empty: none)
  LAYOUT=TEXT           written to studio_layout.txt before the run (\\n for a line break)
  GOLDEN=SHOT:FILE      compare the screenshot SHOT of the run with the golden FILE (CASE_DIR
                        relative), using CHECK (the environment variable naming the golden checker)
  EXIT=N                the exit status the program must end with (0 when not given)
  OUTPUT=REGEX          a line the program writes to its standard streams must match whole
The program must exit as EXIT says, and CASE_DIR/NAME.expect must hold: each line a regular expression that a
line of the console dump (dump.txt, "LEVEL TEXT" a line) matches whole, in order (lines may lie
between), or
  absent REGEX    no dump line matches
  file NAME TEXT  the file NAME of the working directory holds the line TEXT
A hang guard stops a run after 300 s; it is no speed check.
"""
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "..", "examples", "GemGarden")


def read(path, default=""):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return default


def main():
    exe, workdir, case_dir = (os.path.abspath(a) for a in sys.argv[1:4])
    name = sys.argv[4]
    base = os.path.join(case_dir, name)
    run_dir = os.path.join(workdir, name)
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
    for game in filter(None, own.get("GAMES", "").split(",")):
        src = EXAMPLE if game == "GemGarden" else os.path.join(case_dir, "games", game)
        shutil.copytree(src, os.path.join(run_dir, "games", game))
    if "LAYOUT" in own:
        with open(os.path.join(run_dir, "studio_layout.txt"), "w") as f:
            f.write(own["LAYOUT"].replace("\\n", "\n"))
    args = [own["ARGS"]] if own.get("ARGS") else []

    proc = subprocess.Popen([exe] + args, cwd=run_dir, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True)
    try:
        out, _ = proc.communicate(timeout=300)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, _ = proc.communicate()
        print(f"{name}: still running after 300 s\n{out}")
        sys.exit(1)

    ok = True
    want_exit = int(own.get("EXIT", "0"))
    if proc.returncode != want_exit:
        print(f"{name}: exit status {proc.returncode}, expected {want_exit}")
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
    at = 0
    for want in wants:
        if want.startswith("file "):
            fname, text = want[5:].split(" ", 1)
            got = read(os.path.join(run_dir, fname)).splitlines()
            if text not in got:
                print(f"{name}: {fname} holds {got}, expected a line {text!r}")
                ok = False
        elif want.startswith("absent "):
            pattern = re.compile(want[7:])
            for l in lines:
                if pattern.fullmatch(l):
                    print(f"{name}: the console has {l!r}, which it must not")
                    ok = False
        else:
            pattern = re.compile(want)
            while at < len(lines) and not pattern.fullmatch(lines[at]):
                at += 1
            if at == len(lines):
                print(f"{name}: no console line matches {want!r} (in order)")
                ok = False
                break
            at += 1
    if "GOLDEN" in own and ok:
        shot, golden = own["GOLDEN"].split(":", 1)
        check = subprocess.run([os.environ["CHECK"], os.path.join(run_dir, shot), os.path.join(case_dir, golden)],
                               capture_output=True, text=True)
        if check.returncode != 0:
            print(f"{name}: the screenshot differs from its golden\n{check.stdout}{check.stderr}")
            ok = False
    if not ok:
        print("--- console dump\n" + "\n".join(lines) + "\n--- output\n" + out)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
