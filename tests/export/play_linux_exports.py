#!/usr/bin/python3
"""play_linux_exports.py - Both Linux exports of the Tiny game play it: the program carrying its
pack, and the program beside its game/ and runtime/ folders, each started without a game argument
from another folder, on the capture backend for a few frames.

usage: play_linux_exports.py VEKEXPORT GAME RUNTIME WORKDIR

vekexport finds the engine program beside itself (no vekplayer.exe or vekengine.exe in the
working directory). The game's script prints "Tiny Quest runs"; the log must show it and the
frames played.
"""
import os
import shutil
import subprocess
import sys


def main():
    vekexport, game, runtime, workdir = (os.path.abspath(a) for a in sys.argv[1:5])
    for form, program in (("exe", "exports/Tiny"), ("folder", "exports/Tiny/Tiny")):
        work = os.path.join(workdir, form)
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(os.path.join(work, "elsewhere"))
        shutil.copytree(game, os.path.join(work, "games", "Tiny"))
        shutil.copytree(runtime, os.path.join(work, "runtime"))
        r = subprocess.run([vekexport, "games/Tiny", form], cwd=work, capture_output=True, text=True, timeout=120)
        if r.returncode != 0:
            sys.exit(f"FAIL: vekexport {form}: {r.stdout}{r.stderr}")
        exe = os.path.join(work, program)
        if os.stat(exe).st_mode & 0o777 != 0o755:
            sys.exit(f"FAIL: {program} is not mode 0755")
        log = os.path.join(work, "log.txt")
        os.makedirs(os.path.join(work, "user"))
        env = dict(os.environ, VEK_GFX="capture", SDL_AUDIODRIVER="dummy", VEK_USER_DIR=os.path.join(work, "user"),
                   VEK_ENGINE_FRAMES="5", VEK_ENGINE_DT="0.016666666666666666", VEK_ENGINE_LOG=log)
        r = subprocess.run([exe], cwd=os.path.join(work, "elsewhere"), env=env, capture_output=True, text=True,
                           timeout=240)
        text = open(log).read() if os.path.exists(log) else ""
        if r.returncode != 0 or "Tiny Quest runs" not in text or "end: 5 frames" not in text:
            sys.exit(f"FAIL: the {form} export did not play: {r.returncode}\n{text}\n{r.stdout}{r.stderr}")
    print("ok")


if __name__ == "__main__":
    main()
