#!/usr/bin/env python3
"""run_vekmodeler.py - The development host vekmodeler run whole on the capture output: a new model
saved with Done, the same model opened and saved again, Close on an unchanged model, a model that
does not open, and an argument it refuses; and a modeling session through the menu, the panel and
the brush whose model npm's glTF validator passes. Usage: run_vekmodeler.py VEKMODELER"""
import os
import subprocess
import sys
import tempfile

EXE = sys.argv[1]
# Done sits 172 units from the right edge of a 1400-wide window, on the bar's row (y 6..32);
# Close 88 from it.
DONE = "2 move 1268 19\n3 button left down\n4 button left up\n"

# A session in a 1400 x 800 window at scale 1 (the host's defaults): a right click on the ground
# at (300, 600) opens the menu there; "Add shape" is its first row and its submenu (moved up to
# fit) has "Sphere" at (510, 616), which adds a sphere on the ground. "Sculpt (5)" sits at
# (591, 18); in Sculpt mode the panel's "Add detail" is at (1306, 270). A left drag over the
# sphere raises it; the red quick colour at (1317, 447) paints every face (nothing is selected);
# Done saves.
SESSION_START = """1 move 300 600
2 button right down
3 button right up
4 move 320 612
5 move 420 612
6 move 510 616
7 button left down
8 button left up
10 move 591 18
11 button left down
12 button left up
14 move 1306 270
15 button left down
16 button left up
"""
SCULPT = """18 move 260 500
19 button left down
20 move 270 495
21 move 280 490
22 move 290 485
23 move 300 480
24 move 310 478
25 button left up
"""
SESSION_END = """27 move 1317 447
28 button left down
29 button left up
32 move 1268 18
33 button left down
34 button left up
"""


def validate(path):
    """npm's glTF validator on a file: its first line, "errors N warnings M"."""
    npm = os.environ.get("VEK_NPM_DIR") or os.path.join(os.environ.get("HOME", ""), ".cache", "vek", "npm")
    here = os.path.dirname(os.path.abspath(__file__))
    p = subprocess.run(["node", os.path.join(here, "validate_glb.js"), npm, path], capture_output=True, text=True,
                       timeout=120)
    return (p.stdout.splitlines() or [""])[0], p.stdout
CLOSE = "2 move 1352 19\n3 button left down\n4 button left up\n"


def run(game, args, script, frames=10):
    with open(os.path.join(game, "in.txt"), "w") as f:
        f.write(script)
    env = dict(os.environ, VEK_GFX="capture")
    p = subprocess.run([EXE, game] + args + ["--input", os.path.join(game, "in.txt"), "--frames", str(frames)],
                       capture_output=True, text=True, env=env, timeout=60)
    return p.returncode, p.stdout.strip(), p.stderr


def main():
    failures = []

    def expect(what, got, want):
        if got != want:
            failures.append("%s: got %r, want %r" % (what, got, want))

    with tempfile.TemporaryDirectory(prefix="vek_modeler_run_") as game:
        # A drag of the right button by name, then Done.
        rc, out, err = run(game, [], "1 move 500 400\n1 button right down\n1 move 520 400\n1 button right up\n" + DONE)
        expect("new model", (rc, out), (0, "saved models/Model1.glb new"))
        expect("its file", os.path.exists(os.path.join(game, "models", "Model1.glb")), True)
        rc, out, err = run(game, ["models/Model1.glb", "--size", "1400x800", "--scale", "1"], DONE)
        expect("edited model", (rc, out), (0, "saved models/Model1.glb edited"))
        rc, out, err = run(game, [], CLOSE)
        expect("close", (rc, out), (0, "closed"))
        with open(os.path.join(game, "models", "Bad.glb"), "w") as f:
            f.write("not a model")
        rc, out, err = run(game, ["models/Bad.glb"], DONE)
        expect("bad model", (rc, "Vek couldn't read" in err), (1, True))
        rc, out, err = run(game, ["--size", "12"], DONE)
        expect("bad size", rc, 2)
        rc, out, err = run(game, [], "2 button sideways down\n")
        expect("bad input line", rc, 2)
    # The session, with and without the brush stroke: both save a model the validator passes, and
    # the stroke moved points (the files differ in their positions).
    models = {}
    for name, script in (("sculpted", SESSION_START + SCULPT + SESSION_END), ("plain", SESSION_START + SESSION_END)):
        with tempfile.TemporaryDirectory(prefix="vek_modeler_session_") as game:
            rc, out, err = run(game, [], script, frames=40)
            expect(name + " session", (rc, out), (0, "saved models/Model1.glb new"))
            path = os.path.join(game, "models", "Model1.glb")
            if not os.path.exists(path):
                continue
            verdict, report = validate(path)
            expect(name + " model in the validator", verdict, "errors 0 warnings 0")
            if verdict != "errors 0 warnings 0":
                failures.append(report)
            with open(path, "rb") as f:
                models[name] = f.read()
            # The side file lists every face as "f SMOOTH R G B ...": all of them painted red.
            with open(os.path.join(game, "models", "Model1.vekmesh")) as f:
                faces = [line.split() for line in f if line.startswith("f ")]
            expect(name + " faces after Add detail", len(faces) > 200, True)
            expect(name + " painted red", all(face[2:5] == ["196", "40", "28"] for face in faces), True)
    if len(models) == 2:
        expect("the stroke changed the model", models["sculpted"] != models["plain"], True)

    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
