#!/usr/bin/python3
"""fake_studio_link.py - The studio's side of the link files, played against the engine program.

usage: fake_studio_link.py play|problems VEKENGINE VEKH TESTDIR
       fake_studio_link.py twoplayer|publish VEKENGINE VEKH TESTDIR   (inside unshare -rn)

Each scenario starts vekengine the way the studio does (the studio's working directory holds
studio_link/), reads the link files with the studio's own rules (completion markers, the problem
records, host.txt's lines) and checks what the studio would show. The graphics layer's capture
backend stands in for the window: no picture matters here. The scenarios that host bring up
loopback in their fresh network namespace first; nothing leaves it.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

VEKENGINE = VEKH = TESTDIR = None
STANDINS = None
failures = []


def expect(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)
    return ok


def wait_for(check, seconds, step=0.1):
    """Looks every step seconds until check() answers something true or the time is up."""
    end = time.time() + seconds
    while True:
        got = check()
        if got or time.time() >= end:
            return got
        time.sleep(step)


def read(path, mode="r"):
    try:
        with open(path, mode) as f:
            return f.read()
    except OSError:
        return None


class Studio:
    """A studio working directory with the game copied in and the runtime beside it."""

    def __init__(self, game):
        self.dir = tempfile.mkdtemp(prefix="vek_fakestudio_")
        self.game = game
        shutil.copytree(os.path.join(TESTDIR, "games", game), os.path.join(self.dir, game))
        os.symlink(os.path.join(TESTDIR, "..", "..", "runtime"), os.path.join(self.dir, "runtime"))
        self.link = os.path.join(self.dir, "studio_link")
        os.makedirs(self.link)
        self.procs = []

    def path(self, name):
        return os.path.join(self.link, name)

    def write(self, name, text):
        with open(self.path(name), "w") as f:
            f.write(text)

    def start(self, args, log=None, env=None):
        e = dict(os.environ, VEK_GFX="capture", VEK_USER_DIR=self.dir, **(env or {}))
        if log:
            e["VEK_ENGINE_LOG"] = os.path.join(self.dir, log)
        p = subprocess.Popen([VEKENGINE, self.game] + args, cwd=self.dir, env=e,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.procs.append(p)
        return p

    def log(self, name):
        return read(os.path.join(self.dir, name)) or ""

    def stop(self, p, what):
        """Stops a program as the studio does (a stop signal) and checks it ends cleanly."""
        if p.poll() is None:
            p.send_signal(signal.SIGTERM)
        try:
            out, _ = p.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            p.kill()
            out, _ = p.communicate()
            expect(False, f"{what}: did not stop on the stop signal")
            return out
        expect(p.returncode == 0, f"{what}: exit status {p.returncode}\n{out}")
        return out

    def close(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
                p.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


# ---- The studio's readers ----

def read_stats(text):
    """stats.txt: "%31s %lf" lines, taken only with "END" in the file."""
    if text is None or "END" not in text:
        return None
    keys = {}
    for line in text.splitlines():
        m = re.match(r"(\S{1,31})\s+([-+0-9.eE]+)", line)
        if m:
            try:
                keys[m.group(1)] = float(m.group(2))
            except ValueError:
                pass
    return keys


def read_profile(text):
    """profile.txt: the hits grouped by script in file order (at most 64), sorted by their
    totals, largest first (stable); None without "END"."""
    if text is None or "END" not in text:
        return None
    hits = []
    for line in text.splitlines():
        m = re.match(r"hit (\d+) (\d+) +(.*)", line)
        if m and len(hits) < 200:
            hits.append((int(m.group(1)), int(m.group(2)), m.group(3).rstrip("\r")[:159]))
    scripts = []
    for count, line, name in hits:
        entry = next((s for s in scripts if s["name"] == name), None)
        if entry is None:
            if len(scripts) >= 64:
                continue
            entry = {"name": name, "line": line, "total": 0}
            scripts.append(entry)
        entry["total"] += count
    scripts.sort(key=lambda s: -s["total"])
    return scripts


def read_problems(data, scripts):
    """problems.txt as the Problems list reads it: records ended by 0x1E, "level TAB message",
    the traceback cut off, the location from the first script whose full name starts the
    message followed by ":" and a digit. Answers (script or None, line, kind, message) rows."""
    out = []
    if not data:
        return out
    records = data.split(b"\x1e")[:-1]  # text after the last separator is still being written
    for rec in records:
        rec = rec.decode("utf-8", "replace")
        if "\t" not in rec:
            continue
        level, message = rec.split("\t", 1)
        kind = 1 if level.strip() == "1" else 2
        cut = message.find("\nstack traceback")
        if cut >= 0:
            message = message[:cut]
        script, line = None, 0
        for name in scripts:
            m = re.match(re.escape(name) + r":(\d+):? *", message)
            if m:
                script, line, message = name, int(m.group(1)), message[m.end():]
                break
        out.append((script, line, kind, message[:299].replace("\t", " ").replace("\n", " ")))
    return out


def read_host(text):
    """host.txt's six lines (a CR before the LF dropped); None while it is missing or short."""
    if text is None:
        return None
    lines = [l.rstrip("\r") for l in text.split("\n")]
    if len(lines) < 6:
        return None
    return {"code": lines[0], "address": lines[1], "state": int(lines[2] or "0"), "online": lines[3],
            "why": lines[4], "tunnel": int(lines[5] or "0")}


# ---- Scenarios ----

def sc_play():
    """The self-test's Play checks on its game, and an earlier run's files gone at start."""
    s = Studio("SelfTest")
    try:
        # An earlier run's outputs: a stop, numbers, problems that are not this run's.
        s.write("paused.txt", "where\tServerScripts.Busy\t3\nEND\n")
        s.write("stats.txt", "fps 0\nEND\n")
        s.write("problems.txt", "2\tServerScripts.Busy:3: old\x1e")
        s.write("breakpoints.txt", "")
        started = time.time()
        p = s.start(["--studio"])
        busiest = None
        stats = None
        report = None
        # As the self-test does: it judges the report once more than 4 s have passed and a report
        # lists a script, and at 8 s whatever it has (a report of the first half second holds too
        # few samples to name the busiest line).
        while time.time() - started < 8:
            raw = read(s.path("profile.txt"))
            prof = read_profile(raw)
            if time.time() - started > 4 and prof and any(not e["name"].startswith("(") for e in prof):
                busiest, report = prof[0], raw
                stats = read_stats(read(s.path("stats.txt")))
                if stats and stats.get("fps", 0) > 0:
                    break
            time.sleep(0.5)
        expect(p.poll() is None, "Play starts the game (and it keeps running)")
        expect(busiest is not None, "the profiler gets numbers from the running game")
        if busiest:
            expect(busiest["name"] == "ServerScripts.Busy", f"it names the busy script as the busiest ({busiest['name']}), in:\n{report}")
            expect(busiest["line"] in (4, 5, 6), f"and its busy line, the loop (line {busiest['line']})")
        keys = ["fps", "frame", "step", "draw", "lua", "instances", "parts", "scripts", "time"]
        expect(stats is not None and all(k in stats for k in keys), f"stats.txt holds every key: {stats}")
        if stats:
            expect(stats["fps"] > 0, f"fps above 0: {stats}")
            expect(stats["scripts"] == 2, f"the game's two scripts counted: {stats}")
        expect(read(s.path("paused.txt")) is None, "the last run's paused.txt is gone (no false stop)")
        problems = read_problems(read(s.path("problems.txt"), "rb"), ["ServerScripts.Busy", "ServerScripts.Light"])
        expect(all(m != "old" for _, _, _, m in problems), "the last run's problems are gone")
        expect(read(s.path("breakpoints.txt")) == "", "the studio's own files stay")
        s.stop(p, "the played game")
    finally:
        s.close()


def sc_problems():
    """A runtime error at line 12 of ServerScripts.Main, read by the Problems list's rules."""
    s = Studio("Broken")
    try:
        p = s.start(["--studio"])
        names = ["ServerScripts.Main"]

        def main_error():
            rows = read_problems(read(s.path("problems.txt"), "rb"), names)
            return [r for r in rows if r[0] == "ServerScripts.Main"]

        rows = wait_for(main_error, 20, 0.5)
        expect(len(rows) == 1, f"one problem in ServerScripts.Main: {rows}")
        if rows:
            script, line, kind, message = rows[0]
            expect(line == 12, f"at line 12: {rows[0]}")
            expect(kind == 2, f"an error: {rows[0]}")
            expect(message.startswith("attempt to index"), f"the message without its place: {message!r}")
        output = (read(s.path("output.txt"), "rb") or b"").split(b"\x1e")
        expect(any(r.startswith(b"0\topening the door") for r in output), "the game's print is in output.txt")
        s.stop(p, "the broken game")
    finally:
        s.close()


def sc_twoplayer():
    """The two-player test: a --local-test host writes host.txt, the joiner joins through it,
    each sees the other, and stopping the host shows the joiner the disconnect screen."""
    s = Studio("TwoPlayers")
    try:
        # The studio starts both at once; the joiner waits for the host's host.txt.
        host = s.start(["--studio", "--host", "Player1", "--local-test"], log="host.log")
        joiner = s.start(["--join-local", "Player2"], log="join.log")
        info = wait_for(lambda: read_host(read(s.path("host.txt"))), 20)
        expect(info is not None, "the host writes host.txt")
        if info:
            expect(info["address"].startswith("127.0.0.1:"), f"a local test hosts on this computer only: {info}")
            expect(info["state"] != 1 and info["online"] == "", f"and lists nothing: {info}")
        saw = wait_for(lambda: "console 0 sees Player2" in s.log("host.log") and
                       "console 0 sees Player1" in s.log("join.log"), 40)
        expect(saw, "each sees the other player:\nhost:\n" + s.log("host.log")[-1500:] +
               "\njoiner:\n" + s.log("join.log")[-1500:])
        s.stop(host, "the host")
        shown = wait_for(lambda: "disconnect screen:" in s.log("join.log"), 20)
        expect(shown, "stopping the host shows the joiner the disconnect screen:\n" + s.log("join.log")[-1500:])
        s.stop(joiner, "the joiner")
        files = sorted(os.listdir(s.link))
        expect("paused.txt" not in files and "debug_cmd.txt" not in files, f"link files: {files}")
    finally:
        s.close()


class Standin:
    """A stand-in program of tests/standins/ that runs until its standard input closes."""

    def __init__(self, args, env=None):
        self.p = subprocess.Popen([sys.executable] + args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True, env=dict(os.environ, **(env or {})))
        self.first = self.p.stdout.readline().strip()

    def close(self):
        try:
            self.p.stdin.close()
        except OSError:
            pass
        try:
            self.p.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()


def publish_once(way, env, what):
    """Publishes the game with host_mode.txt's way against the stand-ins; answers host.txt's
    values once the state settles (not 0), or the last ones seen."""
    s = Studio("TwoPlayers")
    try:
        with open(os.path.join(s.dir, "vek_online.txt"), "w") as f:
            f.write(env.pop("_url") + "\n")
        s.write("host_mode.txt", f"{way}\n")
        s.write("host_access.txt", "0\n\n16\n")
        p = s.start(["--studio", "--host", "Sam"], env=env)
        last = {}

        def settled():
            info = read_host(read(s.path("host.txt")))
            if info:
                last.update(info)
            return info if info and info["state"] != 0 else None

        info = wait_for(settled, 45, 0.25)
        s.stop(p, what)
        return info or last
    finally:
        s.close()


def sc_publish():
    """Publishing: online through UPnP and the tunnel, Wi-Fi only by choice, and a switch to
    "only these names" that sends out a joiner not on the list."""
    web = Standin([os.path.join(STANDINS, "webservice.py")])
    url = "http://127.0.0.1:" + web.first
    try:
        gateway = Standin([os.path.join(STANDINS, "upnpgateway.py"), "accept", "203.0.113.7"])
        try:
            info = publish_once(1, {"_url": url, "VEK_UPNP_TEST": "1"}, "hosting through UPnP")
            expect(info.get("state") == 1 and info.get("online") == "QX7K2M",
                   f"through UPnP host.txt reaches state 1 with the online code: {info}")
            expect(info.get("tunnel") == 0, f"not through the tunnel: {info}")
        finally:
            gateway.close()
        tunnel_env = {"_url": url, "VEK_CLOUDFLARED": os.path.join(STANDINS, "cloudflared.py"), "VEK_TUNNEL_MODE": "ok"}
        info = publish_once(2, tunnel_env, "hosting through the tunnel")
        expect(info.get("state") == 1 and info.get("online") == "QX7K2M",
               f"through the tunnel host.txt reaches state 1 with the online code: {info}")
        expect(info.get("tunnel") == 1, f"the tunnel flag: {info}")
        info = publish_once(0, {"_url": url}, "hosting on Wi-Fi only")
        expect(info.get("why") == "You chose Wi-Fi only." and info.get("state") not in (0, 1, -2),
               f"Wi-Fi only by choice: {info}")
        expect(info.get("code", "") != "", f"with a join code: {info}")
    finally:
        web.close()

    # Who may join, changed while the game runs: Bob is in, then only Alex_2 may play.
    s = Studio("TwoPlayers")
    try:
        s.write("host_mode.txt", "0\n")
        s.write("host_access.txt", "0\n\n16\n")
        host = s.start(["--studio", "--host", "Sam"], log="host.log")
        info = wait_for(lambda: read_host(read(s.path("host.txt"))), 20)
        expect(info is not None, "the host writes host.txt")
        if not info:
            return
        jd = tempfile.mkdtemp(prefix="vek_joiner_", dir=s.dir)
        os.symlink(os.path.join(s.dir, "runtime"), os.path.join(jd, "runtime"))
        joiner = subprocess.Popen([VEKH, "Unused", "20"], cwd=jd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  text=True, env=dict(os.environ, VEK_MP_JOIN=info["address"], VEK_MP_NAME="Bob",
                                                      VEK_USER_DIR=jd))
        saw = wait_for(lambda: "console 0 sees Bob" in s.log("host.log"), 30)
        expect(saw, "the harness joiner Bob joins:\n" + s.log("host.log")[-1500:])
        # A malformed file changes nothing: Bob stays.
        s.write("host_access.txt", "1\nAlex_2, $(rm -rf ~)\n4\n")
        time.sleep(1.5)
        expect(joiner.poll() is None and "kicked" not in s.log("host.log"),
               "a malformed host_access.txt sends nobody out")
        s.write("host_access.txt", "1\nAlex_2\n4\n")
        try:
            out, _ = joiner.communicate(timeout=40)
        except subprocess.TimeoutExpired:
            joiner.kill()
            out, _ = joiner.communicate()
        expect("[kicked]" in out, "switching to \"only these names\" sends out the unlisted joiner:\n" + out[-1500:])
        expect("[kicked]" not in out or "Alex_2" not in out, "the kick names no listed player")
        s.stop(host, "the host")
    finally:
        s.close()


def main():
    global VEKENGINE, VEKH, TESTDIR, STANDINS
    scenario, VEKENGINE, VEKH, TESTDIR = sys.argv[1:5]
    VEKENGINE, VEKH = os.path.abspath(VEKENGINE), os.path.abspath(VEKH)
    TESTDIR = os.path.abspath(TESTDIR)
    STANDINS = os.path.join(TESTDIR, "..", "standins")
    if scenario in ("twoplayer", "publish"):
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    {"play": sc_play, "problems": sc_problems, "twoplayer": sc_twoplayer, "publish": sc_publish}[scenario]()
    if failures:
        print(f"{len(failures)} check(s) failed")
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
