#!/usr/bin/python3
"""run_resave.py - `vektool resave GAME RUNTIME` on copies of world fixtures.

usage: run_resave.py VEKTOOL RICH_WORLD RUNTIME
The rich world saved once keeps the original in World.backup.json; saved again it gives the same
bytes. A world that does not open is refused with exit status 1 and its file is left as it was.
"""
import os
import shutil
import subprocess
import sys
import tempfile


def read(path):
    with open(path, "rb") as f:
        return f.read()


def resave(tool, game, runtime):
    return subprocess.run([tool, "resave", game, runtime], capture_output=True, text=True, timeout=120)


def main():
    tool, rich, runtime = sys.argv[1:4]
    failures = []
    with tempfile.TemporaryDirectory(prefix="vek_resave_") as tmp:
        game = os.path.join(tmp, "Rich")
        os.mkdir(game)
        shutil.copy(rich, os.path.join(game, "World.json"))
        original = read(rich)
        first = resave(tool, game, runtime)
        if first.returncode != 0:
            failures.append(f"first resave: status {first.returncode}\n{first.stderr}")
        saved = read(os.path.join(game, "World.json"))
        if read(os.path.join(game, "World.backup.json")) != original:
            failures.append("the first backup is not the original file")
        if b'"Brick"' not in saved or not saved.endswith(b'  "PlayerSetup": []\n}\n'):
            failures.append("the saved world is not a whole world")
        second = resave(tool, game, runtime)
        if second.returncode != 0:
            failures.append(f"second resave: status {second.returncode}\n{second.stderr}")
        if read(os.path.join(game, "World.json")) != saved:
            failures.append("a second save changed the file")

        broken = os.path.join(tmp, "Broken")
        os.mkdir(broken)
        text = b'{"format": "vek-world", "version": 1, "World": ['
        with open(os.path.join(broken, "World.json"), "wb") as f:
            f.write(text)
        bad = resave(tool, broken, runtime)
        if bad.returncode != 1 or "wasn't saved" not in bad.stderr:
            failures.append(f"broken world: status {bad.returncode}\n{bad.stderr}")
        if read(os.path.join(broken, "World.json")) != text:
            failures.append("the broken world's file changed")
    for f in failures:
        print(f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
