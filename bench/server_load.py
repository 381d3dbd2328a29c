#!/usr/bin/python3
"""server_load.py - Drives vekserver with players of the independent Python client, for the
server benchmarks. Run inside a network namespace of its own (the .sh wrappers do that).

usage: server_load.py frame VEKSERVER RUNTIME [seconds]        idle CPU, then the frame and pace with 15 players
       server_load.py soak VEKSERVER RUNTIME [minutes]         memory and saved data over a long run

The game is bench/games/Arena. Each player walks a circle of its own on the floor (a state every
50 ms, as a game client sends them) and sends a "Score" event twice a second.
"""
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "net"))
import mpclient  # noqa: E402

SCORE = [b"World", b"Remote", b"Score"]
PLAYERS = 15


def cpu_seconds(pid):
    """User plus system CPU time of a process so far, from /proc."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class Server:
    def __init__(self, vekserver, runtime, report=False):
        self.dir = tempfile.mkdtemp(prefix="vek_bench_")
        shutil.copytree(os.path.join(HERE, "games", "Arena"), os.path.join(self.dir, "Arena"))
        os.symlink(os.path.abspath(runtime), os.path.join(self.dir, "runtime"))
        env = dict(os.environ, VEK_USER_DIR=self.dir)
        if report:
            env["VEK_FRAME_REPORT"] = "1"
        self.out = open(os.path.join(self.dir, "server.out"), "w+")
        self.p = subprocess.Popen([vekserver, os.path.join(self.dir, "Arena"), "--name", "Bench"], cwd=self.dir,
                                  env=env, stdout=self.out, stderr=subprocess.STDOUT)
        end = time.time() + 60
        self.port = None
        while time.time() < end and self.port is None:
            time.sleep(0.1)
            for line in self.text().splitlines():
                if line.startswith("Hosting "):
                    self.port = int(line.split(" on port ")[1].split()[0])
        if self.port is None:
            raise RuntimeError("the server did not start:\n" + self.text())

    def text(self):
        with open(self.out.name) as f:
            return f.read()

    def stop(self):
        self.p.send_signal(signal.SIGTERM)
        rc = self.p.wait(timeout=120)
        return rc, self.text()

    def saved(self):
        """The saved totals the game wrote: {name: total}."""
        files = glob.glob(os.path.join(self.dir, "vek_saves", "*.json"))
        totals = {}
        for path in files:
            with open(path) as f:
                for line in f:
                    name, total = line.split()
                    totals[name] = int(total)
        return files, totals


class Crowd:
    """PLAYERS players walking circles; optionally scoring."""

    def __init__(self, port, scoring=False):
        self.players = []
        for i in range(PLAYERS):
            self.players.append(mpclient.Player(port, b"P%02d" % (i + 1)))
        self.sent_points = {p.id: 0 for p in self.players}
        self.sent_events = {p.id: 0 for p in self.players}
        self.scoring = scoring
        self.stop_flag = threading.Event()
        self.steps = 0
        self.thread = threading.Thread(target=self._walk, daemon=True)
        self.thread.start()

    def _walk(self):
        import math
        k = 0
        next_at = time.time()
        while not self.stop_flag.is_set():
            k += 1
            try:
                for i, p in enumerate(self.players):
                    cx, cz = -40 + (i % 5) * 20, -30 + (i // 5) * 20
                    a = 0.025 * k + i
                    p.send(mpclient.state(p.id, cx + 8 * math.cos(a), 3.5, cz + 8 * math.sin(a)))
                    if self.scoring and (k + i) % 10 == 0:
                        points = 1 + (k + i) % 7
                        p.send(mpclient.msg(b"X", mpclient.remote_event(SCORE, points)))
                        self.sent_points[p.id] += points
                        self.sent_events[p.id] += 1
            except OSError:
                return  # the server stopped while they walked (the frame benchmark stops it so)
            self.steps = k
            next_at += 0.05
            time.sleep(max(0.0, next_at - time.time()))

    def stop(self):
        self.stop_flag.set()
        self.thread.join(10)

    def close(self):
        for p in self.players:
            p.close()


def frame(vekserver, runtime, seconds=60.0):
    srv = Server(vekserver, runtime, report=True)
    # Idle: nobody joined, 30 s after a few seconds of settling.
    time.sleep(3)
    c0, t0 = cpu_seconds(srv.p.pid), time.time()
    time.sleep(30)
    idle = (cpu_seconds(srv.p.pid) - c0) / (time.time() - t0) * 100
    # The players score as they walk, as in the soak: the game's saved data changes all the time
    # and the engine writes it once a second while the frames are measured.
    crowd = Crowd(srv.port, scoring=True)
    # Everybody in and walking before the figures start.
    time.sleep(5)
    srv.p.send_signal(signal.SIGUSR1)
    c0, t0 = cpu_seconds(srv.p.pid), time.time()
    time.sleep(seconds)
    busy = (cpu_seconds(srv.p.pid) - c0) / (time.time() - t0) * 100
    # Stopping the server while they walk: the figures cover the walking only.
    rc, text = srv.stop()
    crowd.stop()
    crowd.close()
    report = [l for l in text.splitlines() if l.startswith("Frame times:")]
    pace = [l for l in text.splitlines() if l.startswith("Frame pace:")]
    print(f"idle server: {idle:.2f}% of a core over 30 s")
    print(f"{PLAYERS} players walking for {seconds:.0f} s: server CPU {busy:.1f}% of a core")
    print(report[0] if report else "no frame report:\n" + text)
    print(pace[0] if pace else "no pace report")
    if report and pace:
        # "Frame times: N frames, mean A ms, p99 B ms, ..." (the frame's work on the clock) and
        # "Frame pace: F frames a second; frame to frame: mean A ms, p99 B ms, ..."
        work_p99 = float(report[0].split(" p99 ")[1].split()[0])
        fps = float(pace[0].split()[2])
        gap_p99 = float(pace[0].split(" p99 ")[1].split()[0])
        print(f"frame to frame p99 {gap_p99:.2f} ms: {gap_p99 - 1000 / 60:.2f} ms past the 16.67 ms period")
        print("goals: " + "; ".join([
            f"{PLAYERS} players at 60.0 frames a second: {fps:.2f} {'met' if round(fps, 1) >= 60.0 else 'NOT met'}",
            f"wall p99 within 8 ms: {work_p99:.2f} ms {'met' if work_p99 <= 8 else 'NOT met'}",
            f"idle within 2% of a core: {idle:.2f}% {'met' if idle <= 2 else 'NOT met'}"]))
    shutil.rmtree(srv.dir, ignore_errors=True)
    return 0 if rc == 0 and report and pace else 1


def soak(vekserver, runtime, minutes=10.0):
    srv = Server(vekserver, runtime)
    crowd = Crowd(srv.port, scoring=True)
    start = time.time()
    rss = []
    for m in range(1, int(minutes) + 1):
        time.sleep(max(0.0, start + 60 * m - time.time()))
        rss.append(rss_kib(srv.p.pid))
        with_ended = sum(1 for p in crowd.players if p.ended is not None)
        print(f"minute {m}: RSS {rss[-1]} KiB, players connected {PLAYERS - with_ended}", flush=True)
    crowd.stop()
    # Every event is answered with the sender's new total: the last answers are in before the
    # server is stopped, so every point sent has been counted.
    unanswered = []
    for p in crowd.players:
        if not p.wait(lambda p=p: len(p.texts) >= crowd.sent_events[p.id], 60):
            unanswered.append(p.id)
        elif p.last_text != str(crowd.sent_points[p.id]).encode():
            unanswered.append(p.id)
    if unanswered:
        print("players whose last answer is not their total:", unanswered)
    names = {p.id: "P%02d" % (i + 1) for i, p in enumerate(crowd.players)}
    rc, text = srv.stop()
    crowd.close()
    files, totals = srv.saved()
    want = {names[i]: pts for i, pts in crowd.sent_points.items()}
    lost = {n: (want[n], totals.get(n)) for n in want if totals.get(n) != want[n]}
    growth = max(rss[1:]) - rss[0] if len(rss) > 1 else 0
    print(f"RSS after minute 1: {rss[0]} KiB; largest later: {max(rss)} KiB; growth {growth} KiB")
    print(f"points sent: {sum(want.values())} in {crowd.steps} steps; saved totals match: {not lost}")
    ok = rc == 0 and not lost and not unanswered and growth <= 1024
    if lost:
        print("saved totals that differ (sent, saved):", lost)
    print("soak:", "passed" if ok else "FAILED", "(growth allowed: 1024 KiB of allocator slack)")
    if rc != 0:
        print(text)
    shutil.rmtree(srv.dir, ignore_errors=True)
    return 0 if ok else 1


def main():
    mode, vekserver, runtime = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    if mode == "frame":
        sys.exit(frame(vekserver, runtime, float(sys.argv[4]) if len(sys.argv) > 4 else 60.0))
    if mode == "soak":
        sys.exit(soak(vekserver, runtime, float(sys.argv[4]) if len(sys.argv) > 4 else 10.0))
    print(__doc__)
    sys.exit(2)


if __name__ == "__main__":
    main()
