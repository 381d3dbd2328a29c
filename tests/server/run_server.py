#!/usr/bin/python3
"""run_server.py - The dedicated server's command line, and hosting with joiners.

usage: run_server.py cli VEKSERVER VEKPACK TESTDIR
       run_server.py host|exported|runaway|hostile VEKSERVER VEKPACK TESTDIR   (inside unshare -rn)
The cli cases never reach hosting. The hosting scenarios bring up loopback in the fresh network
namespace first; nothing leaves it.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from vekproc import Output, expect, failures  # noqa: E402

VEKSERVER = VEKPACK = TESTDIR = GAMES = None

USAGE = ("vekserver - a Vek game hosting with no window (a dedicated server)\n\n"
         "  vekserver <game folder, or the exported game's .exe> [options]\n\n"
         "  --port N      the port players come in on (normally 47800)\n"
         "  --max N       the most players (2 to 16, normally 16)\n"
         "  --name Name   the server's name in the games list\n"
         "  --online      also list it on the Vek service (the port must be open to the internet)\n"
         "  --script-memory N  the MiB of memory the game's scripts may hold (16 to 1048576, normally 1024)\n\n"
         "Players join with the join code it prints, or the address and port (like 203.0.113.5:47800).\n"
         "Ctrl+C stops it (saved data is written first).\n")
SCRIPT_MEMORY_RANGE = "The script memory must be a whole number of MiB from 16 to 1048576.\n"


def scratch():
    d = tempfile.mkdtemp(prefix="vek_srv_")
    return d


def pack_onto_copy(dest, game):
    shutil.copyfile(VEKSERVER, dest)
    os.chmod(dest, 0o755)
    subprocess.run([VEKPACK, dest, os.path.join(GAMES, game), "game"], check=True, capture_output=True)


# ---- The command line: every case ends before anything is hosted ----

def sc_cli():
    d = scratch()
    notgame = os.path.join(d, "notes.txt")
    with open(notgame, "w") as f:
        f.write("just some text, no game packed here\n")
    # A packed game whose files and index are overwritten with zeros, its trailer kept.
    damaged = os.path.join(d, "Broken.exe")
    pack_onto_copy(damaged, "Loose")
    plain = os.path.getsize(VEKSERVER)
    with open(damaged, "r+b") as f:
        data = bytearray(f.read())
        for i in range(plain, len(data) - 64):
            data[i] = 0
        f.seek(0)
        f.write(data)
    loose = os.path.join(GAMES, "Loose")
    cases = [
        # (what, program name, arguments, expected standard output, exit code)
        ("no argument", "vekserver", [], USAGE, 1),
        ("--help", "vekserver", ["--help"], USAGE, 1),
        ("-h after a game", "vekserver", [loose, "-h"], USAGE, 1),
        ("only options, no game", "vekserver", ["--online"], USAGE, 1),
        ("port below 1024", "vekserver", [loose, "--port", "80"], "The port must be 1024 to 65535.\n", 1),
        ("port above 65535", "vekserver", ["--port", "65536", loose], "The port must be 1024 to 65535.\n", 1),
        ("unknown option", "vekserver", [loose, "--fast"], "Not an option: --fast\n\n" + USAGE, 1),
        ("--max without its value", "vekserver", [loose, "--max"], "Not an option: --max\n\n" + USAGE, 1),
        ("--port without its value", "vekserver", [loose, "--port"], "Not an option: --port\n\n" + USAGE, 1),
        ("second game path", "vekserver", [loose, "Other"], "Not an option: Other\n\n" + USAGE, 1),
        ("script memory below 16 MiB", "vekserver", [loose, "--script-memory", "15"], SCRIPT_MEMORY_RANGE, 1),
        ("script memory above 1 TiB", "vekserver", ["--script-memory", "1048577", loose], SCRIPT_MEMORY_RANGE, 1),
        ("script memory not a number", "vekserver", [loose, "--script-memory", "64M"], SCRIPT_MEMORY_RANGE, 1),
        ("--script-memory without its value", "vekserver", [loose, "--script-memory"],
         "Not an option: --script-memory\n\n" + USAGE, 1),
        ("missing game", "vekserver", [os.path.join(d, "Nowhere")], f"Can't find {d}/Nowhere.\n", 1),
        ("file with no game", "vekserver", [notgame],
         f"{notgame} isn't a Vek game (no game packed inside it).\n", 1),
        ("damaged pack", "vekserver", [damaged], f"{damaged} isn't a Vek game (no game packed inside it).\n", 1),
        # Any program name beginning with vekserver is the server; others take --server first.
        ("a vekserver- name", "vekserver-test", ["--help"], USAGE, 1),
        ("--server under another name", "vekh", ["--server", "--port", "80", loose],
         "The port must be 1024 to 65535.\n", 1),
    ]
    for what, prog, args, want, status in cases:
        exe = os.path.join(d, prog)
        if not os.path.exists(exe):
            os.symlink(VEKSERVER, exe)
        r = subprocess.run([exe] + args, cwd=d, capture_output=True, text=True, timeout=60)
        expect(r.returncode == status, f"{what}: exit {r.returncode}, expected {status}")
        expect(r.stdout == want, f"{what}: output\n{r.stdout}--- expected\n{want}---")
    shutil.rmtree(d, ignore_errors=True)


# ---- Hosting ----

class Server(Output):
    """A running vekserver whose output lines are collected as they come."""

    def __init__(self, args, cwd, settings=None):
        env = dict(os.environ, VEK_USER_DIR=cwd, **(settings or {}))
        super().__init__(subprocess.Popen([VEKSERVER] + args, cwd=cwd, env=env, stdout=subprocess.PIPE,
                                          stderr=subprocess.STDOUT, text=True))


def join_code(server):
    line = server.wait_for("Join code on this network: ")
    expect(line is not None, "the server printed its join code")
    return line.split(": ", 1)[1].split()[0] if line else ""


def run_joiner(code, seconds, background=False, settings=None, runtime=None):
    d = scratch()
    os.symlink(runtime or os.path.join(GAMES, "runtime"), os.path.join(d, "runtime"))
    e = dict(os.environ, VEK_MP_JOIN=code, VEK_MP_NAME="Bob", VEK_USER_DIR=d, **(settings or {}))
    cmd = [os.path.join(os.path.dirname(VEKSERVER), "vekh"), "x", str(seconds)]
    if background:
        return subprocess.Popen(cmd, cwd=d, env=e, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True), d
    return subprocess.run(cmd, cwd=d, env=e, capture_output=True, text=True, timeout=60), d


def sc_host():
    d = scratch()
    # --max 40 is clamped to the most the multiplayer code allows: 16.
    srv = Server([os.path.join(GAMES, "Loose"), "--name", "Hosty", "--max", "40"], d)
    code = join_code(srv)
    start = srv.wait_for("Hosting ") or ""
    expect(start.startswith("Hosting Loose on port ") and start.endswith(" (up to 16 players).\n"),
           f"the start-up line: {start!r}")
    expect(srv.wait_for("0 players") is not None, "the first count line says nobody is there")
    # A joiner downloads the game and plays it to the end of its run.
    r, jd = run_joiner(code, 1.5)
    print(r.stdout, r.stderr)
    expect(r.returncode == 0, "the first joiner ran to the end")
    expect("[join] got the game Loose (" in r.stdout, "the joiner got the game")
    expect("[told] Hosty joined the game.\n" not in r.stdout, "the dedicated server is no player")
    expect(srv.wait_for("1 player\n") is not None, "the server counted the joiner")
    # A second joiner is still connected when the server is told to stop.
    p, jd2 = run_joiner(code, 20, background=True)
    end = time.time() + 30
    while time.time() < end and not os.path.exists(os.path.join(jd2, "mp_join.pack")):
        time.sleep(0.1)
    # Past the one-second spacing of count lines, so the server has said it counts the player.
    time.sleep(2)
    rc = srv.stop()
    out, err = p.communicate(timeout=60)
    print("".join(srv.lines), out, err)
    expect(rc == 0, f"the server stopped with {rc}")
    expect(srv.lines[-2:] == ["Stopping...\n", "Stopped.\n"], "the server said it stopped")
    counts = [line for line in srv.lines if line.endswith((" player\n", " players\n"))]
    expect(counts[0] == "0 players\n", "the counts start at 0")
    expect(counts[-1] == "1 player\n", "the joiner was counted when the stop came")
    with open(os.path.join(jd, "mp_join.pack"), "rb") as f1, open(os.path.join(jd2, "mp_join.pack"), "rb") as f2:
        expect(f1.read() == f2.read(), "both joiners downloaded the same pack")
    expect("[kicked]" not in out, "the stop closed the connection without a kick message")


def sc_exported():
    d = scratch()
    exe = os.path.join(d, "Arena.exe")
    pack_onto_copy(exe, "Loose")
    # The pack carries only the game; the runtime beside the program file is used.
    os.symlink(os.path.join(GAMES, "runtime"), os.path.join(d, "runtime"))
    srv = Server([exe, "--name", "Hosty"], d)
    code = join_code(srv)
    start = srv.wait_for("Hosting ") or ""
    expect(start.startswith("Hosting Arena on port "), f"the start-up line names the game: {start!r}")
    r, _ = run_joiner(code, 1.0)
    print(r.stdout, r.stderr)
    expect(r.returncode == 0, "the joiner ran to the end")
    expect("[join] got the game " in r.stdout, "the joiner got the exported game")
    rc = srv.stop()
    print("".join(srv.lines))
    expect(rc == 0 and srv.lines[-2:] == ["Stopping...\n", "Stopped.\n"], "the exported server stopped cleanly")


def stop_and_check_saved(srv, d, save):
    """Stops the server with SIGTERM and checks it said so and wrote the script's saved data
    ({"level": 3}) to vek_saves/<save> in its folder d, however its scripts behaved. Returns
    everything the server printed."""
    rc = srv.stop()
    out = "".join(srv.lines)
    print(out)
    expect(rc == 0, f"the server stopped with {rc}")
    expect(srv.lines[-2:] == ["Stopping...\n", "Stopped.\n"], "the server said it stopped")
    path = os.path.join(d, "vek_saves", save)
    expect(os.path.exists(path), "the saved data was written")
    if os.path.exists(path):
        with open(path) as f:
            expect(f.read() == '{"level": 3}', "the saved data is what the script wrote")
    return out


def sc_runaway():
    """A script that saves and then runs away with a budget far longer than the test: SIGTERM
    alone must stop it, and the stop order still writes the saved data."""
    d = scratch()
    os.symlink(os.path.join(TESTDIR, "..", "..", "runtime"), os.path.join(d, "runtime"))
    game = os.path.join(TESTDIR, "budget", "Stuck")
    srv = Server([game], d, {"VEK_SCRIPT_BUDGET": "3600"})
    expect(srv.wait_for("stuck: saved true\n") is not None, "the script saved")
    expect(srv.wait_for("stuck: running away\n") is not None, "the script ran away")
    time.sleep(0.5)  # well inside its loop
    stop_and_check_saved(srv, d, "stuck.json")
    stopped = "[error] ServerScripts.Stuck:5: script stopped: the host is stopping\n"
    expect(srv.lines[-3:-2] == [stopped], "the script's stop was reported before the stop order")


def sc_hostile():
    """A game whose scripts run away, backtrack and eat memory while a player joins: the server
    keeps serving the joiner, and SIGTERM still stops it with the saved data written."""
    d = scratch()
    runtime = os.path.join(TESTDIR, "..", "..", "runtime")
    os.symlink(runtime, os.path.join(d, "runtime"))
    game = os.path.join(TESTDIR, "hostile", "Game")
    limits = {"VEK_SCRIPT_BUDGET": "0.2", "VEK_SCRIPT_MEMORY": "64"}
    srv = Server([game, "--name", "Hosty", "--script-memory", "64"], d, limits)
    code = join_code(srv)
    expect(srv.wait_for("save: true\n") is not None, "the game saved")
    expect(srv.wait_for("hog: growing\n") is not None, "the hog began")
    # The joiner plays the same game, with the real runtime, under the same limits.
    r, _ = run_joiner(code, 2.0, settings=limits, runtime=runtime)
    print(r.stdout, r.stderr)
    expect(r.returncode == 0, "the joiner ran to the end")
    expect("[join] got the game Game (" in r.stdout, "the joiner got the game")
    expect(srv.wait_for("1 player\n") is not None or "1 player\n" in srv.lines, "the server counted the joiner")
    out = stop_and_check_saved(srv, d, "hostile.json")
    expect("ServerScripts.Spin:8: script stopped: it ran for more than 0.2 seconds without waiting" in out,
           "the spinning handler was stopped at its line")
    expect("ServerScripts.Pattern:4: script stopped: it ran for more than 0.2 seconds" in out,
           "the backtracking search was stopped")
    expect("not enough memory" in out and "pattern: found" not in out, "the hog met the memory limit")


def main():
    global VEKSERVER, VEKPACK, TESTDIR, GAMES
    name = sys.argv[1]
    VEKSERVER, VEKPACK, TESTDIR = (os.path.abspath(a) for a in sys.argv[2:5])
    GAMES = os.path.join(TESTDIR, "games")
    if name != "cli":
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    globals()["sc_" + name]()
    if failures:
        sys.exit(1)


if __name__ == "__main__":
    main()
