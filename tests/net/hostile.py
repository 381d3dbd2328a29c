#!/usr/bin/python3
"""hostile.py - The dedicated server with peers that misbehave, beside two players who play on.

usage: hostile.py NAME VEKSERVER TESTDIR RUNTIME   (run inside a fresh network namespace: unshare -rn)
Two well-behaved players walk on the floor of a small game and keep exchanging states while other
connections read nothing, send garbage, send oversized records and frames, or come by the
hundred. The checks are on what the players receive (every state of the other, in order, and
every answer they asked for), on each bad connection being closed by the server, and on the
server staying up and stopping cleanly. Waits are bounded generously; no speed is asserted.
"""
import os
import random
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mpclient  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from vekproc import Output, expect, failures  # noqa: E402

VEKSERVER = TESTDIR = RUNTIME = None
ECHO = [b"World", b"Remote", b"Echo"]
REFUSAL = b"\x28\0\0\0KThis game needs a newer version of Vek."


class Server(Output):
    """vekserver hosting the Echo game from a scratch folder; its output lines are collected."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="vek_hostile_")
        os.symlink(os.path.join(TESTDIR, "games", "Echo"), os.path.join(self.dir, "Echo"))
        os.symlink(RUNTIME, os.path.join(self.dir, "runtime"))
        env = dict(os.environ, VEK_USER_DIR=self.dir)
        super().__init__(subprocess.Popen([VEKSERVER, os.path.join(self.dir, "Echo"), "--name", "Hosty"],
                                          cwd=self.dir, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                          text=True))
        line = self.wait_for("Hosting ", 60)
        if not line:
            raise RuntimeError("the server did not start: " + "".join(self.lines))
        self.port = int(line.split(" on port ")[1].split()[0])

    def stop(self):
        running = self.p.poll() is None
        rc = super().stop(90)
        print("".join(self.lines))
        expect(running, "the server was still running at the end")
        expect(rc == 0 and self.lines[-2:] == ["Stopping...\n", "Stopped.\n"], f"the server stopped cleanly ({rc})")
        shutil.rmtree(self.dir, ignore_errors=True)


class Walkers:
    """Two players who walk side by side, each sending a state every 50 ms from a thread."""

    def __init__(self, server):
        self.a = mpclient.Player(server.port, b"Ann")
        self.b = mpclient.Player(server.port, b"Bob")
        expect(self.a.wait(lambda: self.b.id in self.a.joined), "Ann saw Bob join")
        self.sent = {self.a.id: [], self.b.id: []}
        self.stop_flag = threading.Event()
        self.thread = threading.Thread(target=self._walk, daemon=True)
        self.thread.start()

    def _walk(self):
        # 0.1 studs a step at 20 steps a second: 2 studs a second, far inside any walking budget.
        k = 0
        while not self.stop_flag.is_set():
            k += 1
            # back and forth between x = -50 and x = 50
            step = k % 2000 if k % 2000 < 1000 else 2000 - k % 2000
            for p, z in ((self.a, 0), (self.b, 10)):
                x = -50 + 0.1 * step
                p.send(mpclient.state(p.id, x, 3.5, z))
                self.sent[p.id].append(mpclient.f32(x))
            time.sleep(0.05)

    def finish(self):
        """Stops walking and checks that each saw every step of the other, in order."""
        self.stop_flag.set()
        self.thread.join(10)
        for me, other in ((self.a, self.b), (self.b, self.a)):
            want = self.sent[other.id]
            got = me.wait(lambda: len(me.states.get(other.id, [])) >= len(want), 90)
            with me.lock:
                seen = list(me.states.get(other.id, []))
            expect(got and seen == want,
                   f"player {me.id} saw {len(seen)} of the {len(want)} states of player {other.id} in order"
                   f" (first difference at {next((i for i, (u, v) in enumerate(zip(seen, want)) if u != v), None)})")
        expect(len(self.sent[self.a.id]) > 20, "the players walked all along")
        self.a.close()
        self.b.close()


def closed_by_server(sock, seconds=90):
    """Reads until the server closes the connection; answers (closed, bytes read)."""
    sock.settimeout(seconds)
    got = b""
    try:
        while True:
            d = sock.recv(65536)
            if not d:
                return True, got
            got += d
    except ConnectionResetError:
        return True, got
    except (socket.timeout, OSError):
        return False, got


def opened(port, **kw):
    """A connection past the opening exchange (keys agreed, nothing else sent)."""
    c = mpclient.Client("127.0.0.1", port, **kw)
    c.send_raw(mpclient.MAGIC + c.public)
    while len(c.raw) < 36:
        c._fill()
    host_pub = c.raw[4:36]
    c.raw = c.raw[36:]
    c.keys = mpclient.derive(c.secret, c.public, host_pub, host_pub)
    return c


# ---- Scenarios ----

def sc_noread():
    srv = Server()
    w = Walkers(srv)
    # A player who joins and then never reads again: its receive buffer is small, so what the
    # host sends it piles up on the host's side.
    n = opened(srv.port, rcvbuf=4096)
    n.send(mpclient.msg(b"H", mpclient.hello(b"Nora")) + mpclient.msg(b"R"))
    expect(w.a.wait(lambda: len(w.a.joined) >= 2), "the player who never reads became ready")
    with w.a.lock:
        nora = next(i for i in w.a.joined if i != w.b.id)
    # Ann asks for 300 answers of 10,000 letters, at most 20 waiting at a time; each goes to all
    # three players. Ann and Bob read theirs (so their queues stay far below the 2 MiB at which
    # the host would leave answers out); what is sent to Nora waits on the host's side until the
    # host gives up on her.
    asks = 300
    for i in range(asks):
        w.a.send(mpclient.msg(b"X", mpclient.remote_event(ECHO, 10000)))
        w.a.wait(lambda: len(w.a.texts) >= i - 20, 60)
    expect(w.a.wait(lambda: len(w.a.texts) >= asks, 90), f"Ann got all {asks} answers ({len(w.a.texts)})")
    expect(w.b.wait(lambda: len(w.b.texts) >= asks, 90), f"Bob got all {asks} answers ({len(w.b.texts)})")
    expect(set(w.a.texts) == {10000} and set(w.b.texts) == {10000}, "every answer came whole")
    # The host gives up on Nora: the others are told she left, and her connection is closed.
    expect(w.a.wait(lambda: nora in w.a.left, 150) and w.b.wait(lambda: nora in w.b.left, 30),
           "the players were told that the player who never reads left")
    closed, _ = closed_by_server(n.sock)
    expect(closed, "the server closed the connection of the player who never reads")
    w.finish()
    srv.stop()


def sc_garbage():
    srv = Server()
    w = Walkers(srv)
    port = srv.port
    rnd = random.Random(7)

    def plain_garbage():
        s = socket.create_connection(("127.0.0.1", port), timeout=30)
        s.sendall(b"HELLO, this is not a game\r\n" * 40)
        return s, REFUSAL

    def bad_tag():
        c = opened(port)
        c.send_raw(struct.pack("<H", 100) + bytes(rnd.randrange(256) for _ in range(118)))
        return c.sock, None

    def long_record():
        c = opened(port)
        c.send_raw(struct.pack("<H", 16385) + bytes(16385 + 16))
        return c.sock, None

    def long_message():
        # A sealed record whose message claims 32,833 bytes: one more than a message may have.
        c = opened(port)
        c.send(struct.pack("<I", 32833) + b"H" + bytes(100))
        return c.sock, None

    def garbage_after_joining():
        c = opened(port)
        c.send(mpclient.msg(b"H", mpclient.hello(b"Gus")) + mpclient.msg(b"R"))
        w.a.wait(lambda: len(w.a.joined) >= 2, 30)
        c.send_raw(bytes(rnd.randrange(256) for _ in range(5000)))
        return c.sock, None

    def endless_request():
        s = socket.create_connection(("127.0.0.1", port), timeout=30)
        s.sendall(b"GET / HTTP/1.1\r\n" + b"X-Filler: " + b"a" * 9000)
        return s, None

    def huge_frame():
        c = mpclient.Client("127.0.0.1", port, websocket=True)
        c.sock.sendall(bytes([0x82, 0x80 | 127]) + struct.pack(">Q", 200000) + b"\1\2\3\4" + bytes(1000))
        return c.sock, None

    cases = [("garbage before the opening", plain_garbage), ("a record that fails its tag", bad_tag),
             ("a record of 16,385 bytes", long_record), ("a message of 32,833 bytes", long_message),
             ("garbage after joining", garbage_after_joining), ("a request head with no end", endless_request),
             ("a WebSocket frame of 200,000 bytes", huge_frame)]
    for what, make in cases:
        s, want = make()
        closed, got = closed_by_server(s)
        expect(closed, f"{what}: the server closed the connection")
        if want is not None:
            expect(got == want, f"{what}: the server answered {got!r}")
        s.close()
    # Gus was in the game when his garbage came: the players are told he left.
    with w.a.lock:
        gus = [i for i in w.a.joined if i != w.b.id]
    expect(len(gus) == 1 and w.a.wait(lambda: gus[0] in w.a.left, 30), "the players saw the garbage sender leave")
    w.finish()
    srv.stop()


def sc_flood():
    srv = Server()
    w = Walkers(srv)
    port = srv.port
    # 200 connections at once from one address, in four kinds: gone at once, garbage, a whole
    # opening and then silence, half an opening and then silence. Each must be closed by the
    # server: after the refusal for garbage, 15 s without a Hello, or as soon as newer connections
    # from the same address take its place (at most four from one address are joining at once).
    results = [None] * 200

    def attempt(i):
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=60)
        except OSError as e:
            results[i] = ("no connection", str(e))
            return
        kind = i % 4
        if kind == 0:
            s.close()
            results[i] = ("closed", b"")
            return
        if kind == 1:
            s.sendall(b"\0" * 64)
        elif kind == 2:
            s.sendall(mpclient.MAGIC + os.urandom(32))
        else:
            s.sendall(mpclient.MAGIC + os.urandom(10))
        closed, got = closed_by_server(s, 120)
        s.close()
        results[i] = ("closed" if closed else "still open", got)

    threads = [threading.Thread(target=attempt, args=(i,)) for i in range(200)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(180)
    open_ones = [i for i, r in enumerate(results) if r is None or r[0] != "closed"]
    expect(not open_ones, f"every flooding connection was closed by the server: not {open_ones[:10]} {results[open_ones[0]] if open_ones else ''}")
    # What each was told, when it was told anything: the plain refusal (a whole opening is
    # answered with the host's own opening before the silence ends it). Joins from one address
    # never take every record, so nobody is told the game is full.
    full = b"\x13\0\0\0KThis game is full."
    told = {r[1] for r in results if r and r[1]}
    odd = [t[:40] for t in told if t != REFUSAL and not (t[:4] == mpclient.MAGIC and len(t) == 36)]
    expect(not odd, f"unexpected answers: {odd}")
    expect(full not in told, "the flood from one address never filled the game")
    # The records came free again: a third player joins and is seen by the others.
    c = mpclient.Player(port, b"Cal")
    expect(w.a.wait(lambda: c.id in w.a.joined), "a player joins after the flood")
    c.close()
    w.finish()
    srv.stop()


def main():
    global VEKSERVER, TESTDIR, RUNTIME
    name = sys.argv[1]
    VEKSERVER, TESTDIR, RUNTIME = (os.path.abspath(a) for a in sys.argv[2:5])
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    globals()["sc_" + name]()
    if failures:
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
