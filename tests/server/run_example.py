#!/usr/bin/python3
"""run_example.py - The example game hosted by the dedicated server, joined and played.

usage: run_example.py VEKSERVER VEKPACK REPO   (inside unshare -rn)
Brings up loopback in the fresh network namespace first; nothing leaves it.

What the numbers come from: a joined player spawns anywhere over the 12 x 4 spawn pad (x from
-4.5 to 4.5, z from -0.5 to 0.5), so walking along +x at 16 studs a second it runs through the
Ruby (x 15 to 17, z -1 to 1) and then the Amber (x 23 to 25) well within a run of 4 seconds, each
exactly once; every gem is worth one, so one run adds 2 to the player's count.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from vekproc import Output, expect, failures  # noqa: E402

VEKSERVER = VEKPACK = REPO = None


def scratch():
    d = tempfile.mkdtemp(prefix="vek_example_")
    os.symlink(os.path.join(REPO, "runtime"), os.path.join(d, "runtime"))
    return d


class Server(Output):
    """vekserver hosting the example from a scratch folder (its user folder too); output lines are
    collected as they come, standard error apart in `err`."""

    def __init__(self, cwd):
        self.cwd = cwd
        env = dict(os.environ, VEK_USER_DIR=cwd)
        super().__init__(subprocess.Popen([VEKSERVER, os.path.join(REPO, "examples", "GemGarden")], cwd=cwd,
                                          env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True))
        self.err = []
        threading.Thread(target=lambda: self.err.extend(self.p.stderr), daemon=True).start()

    def stop(self):
        rc = super().stop()
        time.sleep(0.1)  # the standard error reader ends with the pipe
        return rc


def join_code(server):
    line = server.wait_for("Join code on this network: ")
    expect(line is not None, "the server printed its join code")
    return line.split(": ", 1)[1].split()[0] if line else ""


def joiner(code, seconds, background=False):
    """The harness joining as Bob and walking along +x for `seconds`."""
    d = scratch()
    e = dict(os.environ, VEK_MP_JOIN=code, VEK_MP_NAME="Bob", VEK_USER_DIR=d)
    cmd = [os.path.join(os.path.dirname(VEKSERVER), "vekh"), "x", str(seconds), "1", "0"]
    if background:
        return subprocess.Popen(cmd, cwd=d, env=e, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True), d
    return subprocess.run(cmd, cwd=d, env=e, capture_output=True, text=True, timeout=60), d


def python_pack(port):
    """The game as the host hands it out, downloaded by the independent client of the multiplayer
    tests."""
    sys.path.insert(0, os.path.join(REPO, "tests", "net"))
    import mpclient
    c = mpclient.Client("127.0.0.1", port)
    c.open(mpclient.hello(b"Carol"))
    c.wait_for(b"W")
    pack = b""
    while True:
        t, p = c.next_message()
        if t == b"P":
            pack += p
        elif t == b"E":
            break
    c.sock.close()
    return pack


def saved(user_dir):
    # The game names itself gem-garden (PlayerSetup.GameId): its saved data is that file.
    with open(os.path.join(user_dir, "vek_saves", "gem-garden.json")) as f:
        return json.load(f)


def problems(text):
    return [line for line in text.splitlines() if line.startswith(("[error]", "[warn]"))]


def first_session(sd):
    srv = Server(sd)
    code = join_code(srv)
    # A fresh namespace has every port free: the first of the range is taken.
    expect(srv.wait_for("Hosting GemGarden on port 47800 (up to 16 players).\n") is not None, "the start-up line")
    expect(srv.wait_for("0 players\n") is not None, "nobody there at first")
    pack = python_pack(47800)
    r, jd = joiner(code, 4)
    print(r.stdout, r.stderr)
    expect(r.returncode == 0, f"the joiner ran to the end ({r.returncode})")
    expect(f"[join] got the game GemGarden ({len(pack)} bytes)\n" in r.stdout, "the joiner got the game")
    with open(os.path.join(jd, "mp_join.pack"), "rb") as f:
        expect(f.read() == pack, "the joiner's pack is byte for byte the one the host hands out")
    listing = subprocess.run([VEKPACK, "-l", os.path.join(jd, "mp_join.pack")], capture_output=True, text=True)
    for name in ("World.json", "ServerScripts/scores.vek", "scripts/gems.vek", "scripts/lift.vek", "scripts/patrol.vek"):
        expect(name in listing.stdout, f"the pack carries {name}")
    # The player's scripts ran, asked the host for the saved count through the Score remote and
    # took the two gems through the Collect remote, each answered with the new count.
    want = ["Welcome to the Gem Garden, Bob! Walk into the gems to collect them.\n",
            "You have 0 gems.\n",
            "You have 1 gem. Most gems: Bob with 1.\n",
            "You have 2 gems. Most gems: Bob with 2.\n"]
    got = [line + "\n" for line in r.stdout.splitlines() if line.startswith(("Welcome", "You have"))]
    expect(got == want, f"the joiner's game: {got!r}")
    expect(problems(r.stderr) == [], f"the joiner's scripts ran cleanly: {problems(r.stderr)!r}")
    expect(srv.wait_for("Bob is here with 0 gems\n") is not None, "the host's script saw Bob arrive")
    expect(srv.wait_for("Bob found the Ruby (1 in all)\n") is not None, "the host counted the Ruby")
    expect(srv.wait_for("Bob found the Amber (2 in all)\n") is not None, "the host counted the Amber")
    expect(srv.wait_for("1 player\n") is not None, "the server counted the joiner")
    # Bob left: the count drops back.
    end = time.time() + 5
    while srv.lines.count("0 players\n") < 2 and time.time() < end:
        srv.wait_for("no such line\n", 0.1)
    expect(srv.lines.count("0 players\n") == 2, "the server saw the joiner leave")
    rc = srv.stop()
    print("".join(srv.lines), "".join(srv.err))
    expect(rc == 0, f"the server stopped with {rc}")
    expect(srv.lines[-2:] == ["Stopping...\n", "Stopped.\n"], "the server said it stopped")
    expect(problems("".join(srv.err)) == [], f"the host's scripts ran cleanly: {problems(''.join(srv.err))!r}")
    # The independent client never said it was ready, so it was never counted.
    counts = [line for line in srv.lines if line.endswith((" player\n", " players\n"))]
    expect(counts == ["0 players\n", "1 player\n", "0 players\n"], f"the count lines: {counts!r}")
    expect(saved(sd) == {"scores": {"Bob": 2}}, f"the saved scores after the first session: {saved(sd)!r}")


def second_session(sd):
    # The same server folder: the counts come back from the saved data.
    srv = Server(sd)
    code = join_code(srv)
    p, jd = joiner(code, 20, background=True)
    expect(srv.wait_for("Bob is here with 2 gems\n") is not None, "the host read Bob's saved count")
    # Stop the moment the second gem is counted, with Bob connected and walking: the count was
    # written less than a second after the one before, and the saved data is written at most once
    # a second while the game runs, so only the stop's own write can have put it on the disk.
    expect(srv.wait_for("Bob found the Amber (4 in all)\n") is not None, "the host counted on from the saved count")
    rc = srv.stop()
    out, err = p.communicate(timeout=60)
    print("".join(srv.lines), "".join(srv.err), out, err)
    expect(rc == 0 and srv.lines[-2:] == ["Stopping...\n", "Stopped.\n"],
           "the server stopped cleanly with a player connected")
    expect("You have 2 gems. Most gems: Bob with 2.\n" in out, "the joiner was told its saved count")
    expect("[kicked]" not in out, "the stop closed the connection without a kick message")
    expect(saved(sd) == {"scores": {"Bob": 4}}, f"the saved scores after the stop: {saved(sd)!r}")


def main():
    global VEKSERVER, VEKPACK, REPO
    VEKSERVER, VEKPACK, REPO = (os.path.abspath(a) for a in sys.argv[1:4])
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    sd = scratch()
    first_session(sd)
    second_session(sd)
    shutil.rmtree(sd, ignore_errors=True)
    if failures:
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
