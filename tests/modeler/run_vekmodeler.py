#!/usr/bin/env python3
"""run_vekmodeler.py - The development host vekmodeler run whole on the capture output: a new model
saved with Done, the same model opened and saved again, Close on an unchanged model, a model that
does not open, and an argument it refuses. Usage: run_vekmodeler.py VEKMODELER"""
import os
import subprocess
import sys
import tempfile

EXE = sys.argv[1]
# Done sits 172 units from the right edge of a 1400-wide window, on the bar's row (y 6..32);
# Close 88 from it.
DONE = "2 move 1268 19\n3 button left down\n4 button left up\n"
CLOSE = "2 move 1352 19\n3 button left down\n4 button left up\n"


def run(game, args, script):
    with open(os.path.join(game, "in.txt"), "w") as f:
        f.write(script)
    env = dict(os.environ, VEK_GFX="capture")
    p = subprocess.run([EXE, game] + args + ["--input", os.path.join(game, "in.txt"), "--frames", "10"],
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
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
