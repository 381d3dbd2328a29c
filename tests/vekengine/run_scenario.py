#!/usr/bin/python3
"""run_scenario.py - Plays a scenario game in vekengine with scripted input and checks its log.

usage: run_scenario.py EXE GAME WORKDIR CASE_DIR NAME

Copies GAME to WORKDIR/NAME/game (writing the tone.wav the game plays) and runs EXE on it with the
test mode on: a held clock of 1/60 s a frame, the capture backend, the silent audio device, a
per-user folder of its own, CASE_DIR/NAME.input as the scripted input when it exists, and the
environment of CASE_DIR/NAME.env (KEY=VALUE lines; KEY= unsets; {here} in a value is this script's
folder, where the stand-in programs lie). Two keys of that file are the runner's own:
  STOP_AT=REGEX   send SIGTERM once a log line matches (instead of a frame count)
  GOLDEN=F:FILE   compare the screenshot of frame F with the golden FILE (CASE_DIR relative)
                  using CHECK (the environment variable naming the golden checker)
The program must exit 0, and CASE_DIR/NAME.expect must hold: each line a regular expression that
a log line matches whole, in order (lines may lie between), or one of
  saved TEXT      the saved data on disk after the stop is TEXT ({frames}: the frames played)
  absent REGEX    no log line matches
  once REGEX      exactly one log line matches
  file NAME TEXT  the file NAME of the run's folder holds the line TEXT (what a stand-in wrote)
A hang guard stops a run after 300 s; it is no speed check.
"""
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from vekproc import expect_lines, read_text as read  # noqa: E402


def tone_wav(frames):
    """A mono 16-bit 48000 Hz WAV of frames frames, every sample 0.5."""
    data = struct.pack("<h", 16384) * frames
    fmt = struct.pack("<HHIIHH", 1, 1, 48000, 96000, 2, 16)
    body = b"WAVEfmt " + struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def main():
    exe, game, workdir, case_dir = (os.path.abspath(a) for a in sys.argv[1:5])
    name = sys.argv[5]
    base = os.path.join(case_dir, name)
    run_dir = os.path.join(workdir, name)
    shutil.rmtree(run_dir, ignore_errors=True)
    shutil.copytree(game, os.path.join(run_dir, "game"))
    with open(os.path.join(run_dir, "game", "tone.wav"), "wb") as f:
        f.write(tone_wav(4800))
    user = os.path.join(run_dir, "user")
    os.makedirs(user)
    log = os.path.join(run_dir, "log.txt")

    env = dict(os.environ)
    env.update({"VEK_GFX": "capture", "SDL_AUDIODRIVER": "dummy", "VEK_USER_DIR": user, "VEK_ENGINE_LOG": log,
                "VEK_ENGINE_DT": "0.016666666666666666"})
    if os.path.exists(base + ".input"):
        env["VEK_ENGINE_INPUT"] = base + ".input"
    own = {}
    for line in read(base + ".env").splitlines():
        if "=" in line and not line.startswith("#"):
            k, v = line.split("=", 1)
            if k in ("STOP_AT", "GOLDEN"):
                own[k] = v
            elif v:
                env[k] = v.replace("{here}", os.path.dirname(os.path.abspath(__file__)))
            else:
                env.pop(k, None)  # an empty value unsets
    golden = None
    if "GOLDEN" in own:
        frame, path = own["GOLDEN"].split(":", 1)
        shot = os.path.join(run_dir, "shot.png")
        env["VEK_ENGINE_SHOT"] = f"{frame}:{shot}"
        golden = (shot, os.path.join(case_dir, path))

    proc = subprocess.Popen([exe, os.path.join(run_dir, "game")], cwd=run_dir, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    stop_at = re.compile(own["STOP_AT"]) if "STOP_AT" in own else None
    deadline = time.monotonic() + 300
    if stop_at:
        while proc.poll() is None and time.monotonic() < deadline:
            if any(stop_at.fullmatch(l.split(" ", 1)[-1]) for l in read(log).splitlines()):
                proc.send_signal(signal.SIGTERM)
                break
            time.sleep(0.05)
    try:
        out, _ = proc.communicate(timeout=max(1, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        proc.kill()
        out, _ = proc.communicate()
        print(f"{name}: still running after 300 s\n{out}")
        sys.exit(1)

    ok = True
    lines = read(log).splitlines()
    if proc.returncode != 0:
        print(f"{name}: exit status {proc.returncode}, expected 0")
        ok = False
    frames = None
    for l in lines:
        m = re.fullmatch(r"\d+ end: (\d+) frames.*", l)
        if m:
            frames = int(m.group(1))
    wants = [w for w in read(base + ".expect").splitlines() if w and not w.startswith("#")]
    for want in wants:
        if want.startswith("saved "):
            text = want[6:].replace("{frames}", str(frames))
            saves = os.path.join(user, "vek_saves")
            got = [read(os.path.join(saves, f)) for f in sorted(os.listdir(saves))] if os.path.isdir(saves) else []
            if got != [text]:
                print(f"{name}: saved data {got}, expected [{text!r}]")
                ok = False
    for failed in expect_lines(wants, lines, run_dir, "log"):
        print(f"{name}: {failed}")
        ok = False
    if golden and ok:
        check = subprocess.run([os.environ["CHECK"], golden[0], golden[1]], capture_output=True, text=True)
        if check.returncode != 0:
            print(f"{name}: the screenshot differs from its golden\n{check.stderr}")
            ok = False
    if not ok:
        print("--- log\n" + "\n".join(lines) + "\n--- output\n" + out)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
