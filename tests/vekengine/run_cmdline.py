#!/usr/bin/python3
"""run_cmdline.py - vekengine's command line: every bad one ends with one line on standard error
and exit status 1 before any window opens; --help prints the usage and exits 0.

usage: run_cmdline.py EXE GAME WORKDIR
"""
import os
import re
import subprocess
import sys


def main():
    exe, game, workdir = (os.path.abspath(a) for a in sys.argv[1:4])
    os.makedirs(workdir, exist_ok=True)
    notapack = os.path.join(workdir, "notapack.exe")
    with open(notapack, "wb") as f:
        f.write(b"MZ this is no game")
    badworld = os.path.join(workdir, "badworld")
    os.makedirs(badworld, exist_ok=True)
    with open(os.path.join(badworld, "World.json"), "w") as f:
        f.write('{"format": "vek-world", "World": [')
    missing = os.path.join(workdir, "no-such-game")
    # (what, arguments, environment, the one line wanted on standard error)
    cases = [
        ("no game", [], {}, r"vekengine: no game given \(see vekengine --help\)"),
        ("unknown option", [game, "--fast"], {}, r"vekengine: unknown option --fast \(see vekengine --help\)"),
        ("two games", [game, game], {}, r"vekengine: one game only: .*"),
        ("host without a name", [game, "--studio", "--host"], {}, r"vekengine: --host needs a name"),
        ("host with an empty name", [game, "--studio", "--host", ""], {}, r"vekengine: --host needs a name"),
        ("join without a name", [game, "--join-local"], {}, r"vekengine: --join-local needs a name"),
        ("host outside the studio", [game, "--host", "Player1"], {},
         r"vekengine: --host is for runs started by the studio \(--studio\)"),
        ("local test without a host", [game, "--studio", "--local-test"], {}, r"vekengine: --local-test needs --host"),
        ("join and host", [game, "--studio", "--host", "A", "--join-local", "B"], {},
         r"vekengine: --join-local joins a host: not with --studio or --host"),
        ("name too long", [game, "--join-local", "N" * 40], {}, r"vekengine: the name \"N{40}\" is longer than 39 bytes"),
        ("missing game", [missing], {}, r"vekengine: can't find " + re.escape(missing)),
        ("damaged pack", [notapack], {},
         r"vekengine: " + re.escape(notapack) + r" isn't a Vek game \(no game packed inside it, or the pack is damaged\)"),
        ("bad frames", [game], {"VEK_ENGINE_FRAMES": "ten"}, r"vekengine: VEK_ENGINE_FRAMES wants .*\"ten\""),
        ("negative frames", [game], {"VEK_ENGINE_FRAMES": "-1"}, r"vekengine: VEK_ENGINE_FRAMES wants .*"),
        ("zero dt", [game], {"VEK_ENGINE_DT": "0"}, r"vekengine: VEK_ENGINE_DT wants .*"),
        ("dt not a number", [game], {"VEK_ENGINE_DT": "nan"}, r"vekengine: VEK_ENGINE_DT wants .*"),
        ("no input file", [game], {"VEK_ENGINE_INPUT": missing}, r"vekengine: VEK_ENGINE_INPUT: can't read .*"),
        ("bad shot", [game], {"VEK_ENGINE_SHOT": "x.png"}, r"vekengine: VEK_ENGINE_SHOT wants FRAME:FILE.*"),
        ("shot of frame 0", [game], {"VEK_ENGINE_SHOT": "0:x.png"}, r"vekengine: VEK_ENGINE_SHOT wants FRAME:FILE.*"),
    ]
    # Lines of scripted input that are no event, each alone in a file.
    for i, line in enumerate(["0 key W down", "5 key NOPE down", "5 key W sideways", "5 move 1", "5 move nan 3",
                              "5 button 3 down", "5 wheel", "5 jump", "x key W down", "5"]):
        path = os.path.join(workdir, f"input{i}.txt")
        with open(path, "w") as f:
            f.write("# a comment line is skipped\n" + line + "\n")
        cases.append((f"input '{line}'", [game], {"VEK_ENGINE_INPUT": path},
                      r"vekengine: VEK_ENGINE_INPUT: .* line 2 (wants|is not).*"))
    backwards = os.path.join(workdir, "backwards.txt")
    with open(backwards, "w") as f:
        f.write("9 key W down\n8 key W up\n")
    cases.append(("input going back", [game], {"VEK_ENGINE_INPUT": backwards},
                  r"vekengine: VEK_ENGINE_INPUT: .* line 2 goes back to an earlier frame"))

    ok = True
    base_env = dict(os.environ, VEK_GFX="capture", SDL_AUDIODRIVER="dummy", VEK_USER_DIR=workdir)
    for what, args, env, want in cases:
        p = subprocess.run([exe] + args, env=dict(base_env, **env), capture_output=True, text=True, timeout=120,
                           cwd=workdir)
        if p.returncode != 1 or not re.fullmatch(want + "\n", p.stderr):
            print(f"{what}: exit {p.returncode}, stderr {p.stderr!r}; wanted exit 1 and one line matching {want!r}")
            ok = False
    # A world that does not load ends the same way, after the engine's own messages.
    p = subprocess.run([exe, badworld], env=base_env, capture_output=True, text=True, timeout=120, cwd=workdir)
    if p.returncode != 1 or not p.stderr.endswith(f"vekengine: {badworld} could not be opened (see the messages above)\n"):
        print(f"bad world: exit {p.returncode}, stderr {p.stderr!r}")
        ok = False
    p = subprocess.run([exe, "--help"], env=base_env, capture_output=True, text=True, timeout=120, cwd=workdir)
    if p.returncode != 0 or not p.stdout.startswith("usage: vekengine GAME") or p.stderr:
        print(f"--help: exit {p.returncode}, stdout {p.stdout!r}, stderr {p.stderr!r}")
        ok = False
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
