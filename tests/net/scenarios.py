#!/usr/bin/python3
"""scenarios.py - Hosting and joining through the headless harness and the independent client.

usage: scenarios.py NAME VEKH TESTDIR   (run inside a fresh network namespace: unshare -rn)
Every scenario brings up loopback in the namespace first; nothing leaves it.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mpclient  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from vekproc import expect, failures  # noqa: E402

VEKH = TESTDIR = GAMES = None


def scratch(runtime=None):
    d = tempfile.mkdtemp(prefix="vek_mp_")
    os.symlink(runtime or os.path.join(GAMES, "runtime"), os.path.join(d, "runtime"))
    return d


def start_host(seconds, env=None, game="Loose", runtime=None):
    d = scratch(runtime)
    e = dict(os.environ, VEK_MP_HOST="Hosty", VEK_MP_CODEFILE=os.path.join(d, "code"), VEK_USER_DIR=d)
    e.update(env or {})
    game = game if os.path.isabs(game) else os.path.join(GAMES, game)
    p = subprocess.Popen([VEKH, game, str(seconds)], cwd=d, env=e,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    code_file = os.path.join(d, "code")
    end = time.time() + 20
    while not os.path.exists(code_file) and time.time() < end:
        time.sleep(0.05)
    with open(code_file) as f:
        code = f.read()
    return p, code, d


def joiner_command(code, seconds, env=None, runtime=None, args=()):
    d = scratch(runtime)
    e = dict(os.environ, VEK_MP_JOIN=code, VEK_MP_NAME="Bob")
    e.update(env or {})
    return [VEKH, "x", str(seconds)] + [str(a) for a in args], d, e


def run_joiner(code, seconds, env=None, runtime=None):
    cmd, d, e = joiner_command(code, seconds, env, runtime)
    r = subprocess.run(cmd, cwd=d, env=e, capture_output=True, text=True, timeout=60)
    return r, d


def finish(p):
    out, err = p.communicate(timeout=60)
    return p.returncode, out, err


def port_of(code):
    # The code's low 16 bits are the port; the harness printed the address beside it too.
    alpha = "0123456789ABCDEFGHJKMNPQRSTVWXYZ"
    v = 0
    for ch in code.replace("-", ""):
        v = v << 5 | alpha.index(ch)
    return v & 0xFFFF


def python_download(port, name=b"Carol", websocket=False):
    """Joins with the independent client and returns (client, welcome payload, pack bytes)."""
    c = mpclient.Client("127.0.0.1", port, websocket=websocket)
    c.open(mpclient.hello(name))
    welcome = c.wait_for(b"W")
    size = struct.unpack("<I", welcome[1:5])[0]
    pack = b""
    while True:
        t, p = c.next_message()
        if t == b"P":
            pack += p
        elif t == b"E":
            break
    expect(len(pack) == size, f"the pack is {len(pack)} bytes, {size} announced")
    return c, welcome, pack


# ---- Scenarios ----

def sc_join():
    host, code, hd = start_host(5)
    # The independent client downloads the same pack the harness joiner gets.
    c, _, pack = python_download(port_of(code))
    c.sock.close()
    r, jd = run_joiner(code, 1.5)
    rc, out, err = finish(host)
    print(r.stdout, r.stderr, out, err)
    expect(r.returncode == 0, "the joiner ran to the end")
    expect(f"[join] got the game Loose ({len(pack)} bytes)\n" in r.stdout, "the joiner got the game")
    with open(os.path.join(jd, "mp_join.pack"), "rb") as f:
        expect(f.read() == pack, "the downloaded pack is byte-identical to the host's")
    expect("[told] Hosty joined the game.\n" in r.stdout, "the joiner saw the host")
    expect("[told] Bob joined the game.\n" in out and "[told] Bob left the game.\n" in out,
           "the host saw the joiner join and leave")
    expect(rc == 0, "the host ran to the end")


def sc_speed():
    # The real runtime, so both sides have characters: the joiner runs at three times its walk
    # speed from frame 121 on, and the host moves it back and tells it why.
    runtime = os.path.join(TESTDIR, "..", "..", "runtime")
    hd, jd = tempfile.mkdtemp(prefix="vek_mp_"), tempfile.mkdtemp(prefix="vek_mp_")
    for d in (hd, jd):
        os.symlink(os.path.abspath(runtime), os.path.join(d, "runtime"))
    os.mkdir(os.path.join(hd, "Game"))
    e = dict(os.environ, VEK_MP_HOST="Hosty", VEK_MP_CODEFILE=os.path.join(hd, "code"), VEK_USER_DIR=hd)
    host = subprocess.Popen([VEKH, "Game", "8"], cwd=hd, env=e, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)
    end = time.time() + 20
    while not os.path.exists(os.path.join(hd, "code")) and time.time() < end:
        time.sleep(0.05)
    with open(os.path.join(hd, "code")) as f:
        code = f.read()
    e = dict(os.environ, VEK_MP_JOIN=code, VEK_MP_NAME="Bob", VEK_CHEAT="speed", VEK_USER_DIR=jd)
    r = subprocess.run([VEKH, "x", "5"], cwd=jd, env=e, capture_output=True, text=True, timeout=60)
    rc, out, err = finish(host)
    print(r.stdout, r.stderr, out, err)
    expect(r.returncode == 0 and rc == 0, "both sides ran to the end")
    expect("[told] The host moved you back (moving too fast).\n" in r.stdout, "the joiner was told")
    expect("[warn] Bob was moved back (moving too fast)\n" in out + err, "the host said so")
    for d in (hd, jd):
        shutil.rmtree(d, ignore_errors=True)


def sc_refused():
    host, code, _ = start_host(3, {"VEK_HOST_ACCESS": "1|alice"})
    r, _ = run_joiner(code, 1, {"VEK_MP_NAME": "bob"})
    finish(host)
    expect(r.returncode == 1, "the refused joiner exits with 1")
    expect(r.stderr.endswith("[join] This game is invite-only, and you're not on the list.\n"), r.stderr)


def sc_nobody():
    subprocess.run(["ip", "link", "set", "lo", "up"])
    # A join code for 127.0.0.1:47810, where nothing listens.
    alpha = "0123456789ABCDEFGHJKMNPQRSTVWXYZ"
    v = 0x7F000001 << 16 | 47810
    s = "".join(alpha[(v >> (5 * (9 - i))) & 31] for i in range(10))
    r, _ = run_joiner(s[:5] + "-" + s[5:], 1)
    expect(r.returncode == 1, "nobody answering ends the run with 1")
    expect(r.stderr in ("[join] No game answered at that code. Is the host still playing?\n",
                        "[join] Couldn't reach the host.\n"), r.stderr)
    r, _ = run_joiner("not a code", 1)
    expect(r.stderr == "[join] That isn't a join code (it looks like 7KQ2M-9XW4A).\n", r.stderr)


def sc_full():
    host, code, _ = start_host(4, {"VEK_HOST_MAX": "2"})
    c, _, _ = python_download(port_of(code))
    c.send(mpclient.msg(b"R"))
    r, _ = run_joiner(code, 1)
    finish(host)
    expect(r.returncode == 1 and r.stderr.endswith("[join] This game is full.\n"), r.stderr)


def sc_idle():
    # Sixteen connections from this address say Hello and then nothing more; then a player joins
    # from the same address. At most four joins from one address wait at once: each newer one
    # takes the place of the one that has gone longest without a step, so the idle ones never
    # fill the game. The join limit is 3 s here (15 by default): the idle ones still waiting when
    # it passes are told so and dropped while the game runs on.
    replaced = b"Too many players are joining from your address at once. Try again in a moment."
    too_long = b"Joining took too long. Try again."
    host, code, _ = start_host(20, {"VEK_HOST_JOIN_LIMIT": "3"})
    port = port_of(code)
    idle = []
    for i in range(16):
        try:
            c = mpclient.Client("127.0.0.1", port)
            c.open(mpclient.hello(b"Idle%02d" % i))
            c.wait_for(b"W", deadline=30)  # the Hello was taken before the next one comes
            idle.append(c)
        except (AssertionError, EOFError, TimeoutError, OSError) as e:
            expect(False, f"idle connection {i} was not welcomed: {e!r}")
    try:
        joy = mpclient.Player(port, b"Joy")
        expect(joy.wait(lambda: 1 in joy.joined, 30), "the player was let in and saw the host")
    except (AssertionError, EOFError, TimeoutError, OSError, ValueError) as e:
        joy = None
        expect(False, f"the player was not let in: {e!r}")
    told = []
    for c in idle:
        said = None
        try:
            while True:
                t, p = c.next_message(60)
                if t == b"K":
                    said = p
        except EOFError:
            told.append(said)
        except TimeoutError:
            told.append("still open")
    host_running = host.poll() is None
    if joy:
        joy.close()
    rc, out, err = finish(host)
    print(out, err, told)
    expect(all(t in (replaced, too_long) for t in told), f"each idle connection was told why and closed: {told}")
    expect(told.count(too_long) >= 3, "the idle connections nobody replaced were dropped at the join limit")
    expect(host_running and rc == 0, "the host ran on")
    expect("[told] Joy joined the game.\n" in out and "Idle" not in out, "only the player joined")


def cheat_run(websocket):
    host, code, _ = start_host(5)
    c, welcome, _ = python_download(port_of(code), websocket=websocket)
    my_id = welcome[0]
    expect(my_id == 2, "the first joiner is player 2")
    c.send(mpclient.msg(b"R"))
    seen = []
    joined = c.wait_for(b"J", seen=seen)
    expect(joined[0] == 1 and joined[2:2 + joined[1]] == b"Hosty", "the host's Joined arrives")
    if websocket:
        c.send_raw(b"")  # nothing
        mask = b"\1\2\3\4"
        c.sock.sendall(bytes([0x89, 0x84]) + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(b"ping")))
        end = time.time() + 5
        c.control = None
        while c.control is None and time.time() < end:
            try:
                c.next_message(0.2)
            except TimeoutError:
                pass
        expect(c.control == (10, b"ping"), "a ping is answered with a pong carrying its bytes")
    # States: a first good one sets the baseline; after the 1 s grace period a jump of 100
    # studs in 0.1 s is far past the default budget (16 x 1.5 + 6 = 30 studs a second).
    def state(x):
        return mpclient.msg(b"S", bytes([my_id]) + struct.pack("<7f", x, 3, 0, 0, 0, 0, 0) + bytes([3]))
    c.send(state(0))
    time.sleep(1.3)
    c.send(state(0))
    time.sleep(0.1)
    c.send(state(100))
    back = c.wait_for(b"T", deadline=5)
    x, y, z = struct.unpack("<3f", back[:12])
    expect(back[12:] == b"moving too fast" and (x, y, z) == (0, 3, 0), f"moved back: {back!r}")
    c.sock.close()
    rc, out, err = finish(host)
    expect("Carol was moved back (moving too fast)" in err, err)
    expect("[told] Carol joined the game.\n" in out, out)


def sc_python():
    cheat_run(False)


def sc_websocket():
    cheat_run(True)


def sc_nohello():
    # The host runs far longer than the 15 s a Hello may take, so a close while it still runs is
    # the drop and not the end of the game. Wall time only bounds it from below: a loaded machine
    # runs game time slower, never faster.
    host, code, _ = start_host(40)
    c = mpclient.Client("127.0.0.1", port_of(code))
    c.send_raw(mpclient.MAGIC + c.public)
    start = time.time()
    c.sock.settimeout(60)
    closed = False
    try:
        while True:
            c._fill()
    except EOFError:
        closed = True
    took = time.time() - start
    host_running = host.poll() is None
    host.kill()
    finish(host)
    expect(closed and host_running and took > 14,
           f"a connection without a Hello is dropped after 15 s while the game runs (took {took:.1f})")


def sc_browser():
    host, code, _ = start_host(2)
    import socket
    s = socket.create_connection(("127.0.0.1", port_of(code)), timeout=10)
    s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
    got = b""
    while True:
        d = s.recv(4096)
        if not d:
            break
        got += d
    finish(host)
    expect(got.endswith(b"\r\n\r\nThis is a Vek game. Join it with the Vek app.\r\n") and len(got) == 131,
           repr(got))


def sc_lan():
    import socket
    u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    u.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    u.bind(("0.0.0.0", 47799))
    u.settimeout(5)
    host, code, _ = start_host(2.5)
    got = u.recv(400)
    finish(host)
    expect(got == b"VEKGAME3|47800|1|16|Hosty|Loose", repr(got))
    # An invite-only host stays quiet. (The first host's later copies are drained first.)
    u.setblocking(False)
    try:
        while u.recv(400):
            pass
    except BlockingIOError:
        pass
    host, code, _ = start_host(2.5, {"VEK_HOST_ACCESS": "1|alice"})
    u.settimeout(0.2)
    heard = []
    end = time.time() + 3
    while time.time() < end:
        try:
            heard.append(u.recv(400))
        except socket.timeout:
            pass
    finish(host)
    expect(heard == [], f"an invite-only host announced itself: {heard!r}")


def sc_remote():
    # The game's runtime is the repository's own; the same remote game runs on both sides.
    runtime = os.path.join(TESTDIR, "..", "..", "runtime")
    game = os.path.join(TESTDIR, "games", "Remote")
    host, code, _ = start_host(14, game=game, runtime=runtime)
    r, _ = run_joiner(code, 9, runtime=runtime)
    rc, out, err = finish(host)
    print(r.stdout, r.stderr, out, err)
    expect(r.returncode == 0 and rc == 0, "both ran to the end")
    # A table, a Vector3 and an instance reference arrive intact both ways.
    expect("server got from Bob: {hello=there list=#3} (1.5, -2, 3) World.Remote.Marker\n" in out,
           "the host got the joiner's event")
    expect("client got: {back=true list=#4} (3, -4, 6) World.Remote.Marker\n" in r.stdout,
           "the joiner got the host's answer")
    expect("InvokeServer: Bob 42\n" in r.stdout, "a remote function answers")
    expect("InvokeClient: 15 Bob\n" in out, "the host's call of a joiner's function is answered")
    expect("slow: false InvokeServer of World.Remote.Slow timed out after 5 seconds\n" in r.stdout,
           "a remote function that never answers times out")
    refused = [l for l in err.splitlines() if "remote message" in l]
    expect(refused == ["[warn] A remote message from player 2 was refused: an unknown kind of message"],
           f"the malformed message is refused with one line: {refused!r}")
    # Each side sees the other player come (and the host sees the joiner go) exactly once.
    expect(out.count("PlayerAdded Bob\n") == 1 and out.count("PlayerRemoving Bob\n") == 1,
           "the host saw Bob come and go once")
    expect(r.stdout.count("PlayerAdded Hosty\n") == 1, "the joiner saw the host come once")


def sc_players():
    # Two joiners walk (move input 1, 0) while the host stands: each machine shows the others'
    # characters. The host kicks Kicky once Kicky has walked; Bob leaves when his run ends.
    runtime = os.path.join(TESTDIR, "..", "..", "runtime")
    game = os.path.join(TESTDIR, "games", "Players")
    host, code, _ = start_host(14, game=game, runtime=runtime)
    joiners = []
    for name in ("Bob", "Kicky"):
        cmd, d, e = joiner_command(code, 6, {"VEK_MP_NAME": name}, runtime, args=(1, 0))
        joiners.append(subprocess.Popen(cmd, cwd=d, env=e, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True))
    (bob_rc, bob, bob_err), (kicky_rc, kicky, kicky_err) = (finish(j) for j in joiners)
    rc, out, err = finish(host)
    print(bob, bob_err, kicky, kicky_err, out, err)
    expect(rc == 0 and bob_rc == 0 and kicky_rc == 0, "everyone ran to the end")
    for name in ("Bob", "Kicky"):
        expect(f"CharacterAdded {name} World.{name} true\n" in out, f"the host shows {name}'s character")
        expect(f"the character of {name} walked\n" in out, f"{name}'s character walks on the host")
        expect(f"PlayerRemoving {name}, character gone: true\n" in out, f"{name}'s character goes with {name}")
    expect("CharacterAdded Hosty World.Hosty true\n" in bob, "a joiner shows the host's character")
    expect("the character of Hosty walked" not in bob, "the host's standing character stays put")
    expect("[kicked] Bye, Kicky.\n" in kicky, "the kicked joiner got the host's words")
    expect("[kicked]" not in bob, "the other joiner stays")
    expect("kick from a joiner: false Kick: only the host can kick another player\n" in bob,
           "a joiner can't kick")


def sc_wsjoin():
    # The harness joins by a ws:// address: the game travels in WebSocket frames both ways.
    host, code, hd = start_host(5)
    c, _, pack = python_download(port_of(code))
    c.sock.close()
    r, jd = run_joiner("ws://127.0.0.1:%d/" % port_of(code), 1.5)
    rc, out, err = finish(host)
    print(r.stdout, r.stderr, out, err)
    expect(r.returncode == 0, "the WebSocket joiner ran to the end")
    with open(os.path.join(jd, "mp_join.pack"), "rb") as f:
        expect(f.read() == pack, "the pack came whole through the WebSocket")
    expect("[told] Bob joined the game.\n" in out and "[told] Bob left the game.\n" in out,
           "the host saw the WebSocket joiner join and leave")
    # A port where nothing listens.
    r, _ = run_joiner("ws://127.0.0.1:47810/", 1)
    expect(r.returncode == 1 and r.stderr.endswith("[join] Couldn't reach the game at ws://127.0.0.1:47810/.\n"),
           r.stderr)


def start_front(certs, stem, target, port=0):
    """A TLS front (tests/standins/tlsfront.py) with certificate stem, forwarding to target."""
    script = os.path.join(TESTDIR, "..", "standins", "tlsfront.py")
    p = subprocess.Popen([sys.executable, script, os.path.join(certs, stem + ".pem"), os.path.join(certs, stem + ".key"),
                          str(target), "--port", str(port)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    return p, int(p.stdout.readline())


def sc_wssjoin():
    # A wss:// join through a TLS front on the default port 443, as a tunnel carries it: the
    # certificate is checked against the test's own authority, named by SSL_CERT_FILE.
    sys.path.insert(0, os.path.join(TESTDIR, "..", "standins"))
    import testcerts
    certs = tempfile.mkdtemp(prefix="vek_certs_")
    testcerts.make_all(certs)
    trust = {"SSL_CERT_FILE": os.path.join(certs, "ca.pem"), "SSL_CERT_DIR": certs}
    host, code, _ = start_host(8)
    c, _, pack = python_download(port_of(code))
    c.sock.close()
    front, _ = start_front(certs, "good", port_of(code), 443)
    r, jd = run_joiner("wss://localhost/", 1.5, env=trust)
    print(r.stdout, r.stderr)
    expect(r.returncode == 0, "the secure joiner ran to the end")
    with open(os.path.join(jd, "mp_join.pack"), "rb") as f:
        expect(f.read() == pack, "the pack came whole through TLS")
    # Certificates that fail end the join with the reason; nothing is sent in plain text instead.
    stranger, sport = start_front(certs, "stranger", port_of(code))
    wrong, wport = start_front(certs, "wrongname", port_of(code))
    cases = [
        ("wss://127.0.0.1:%d/" % sport, trust, "its certificate isn't trusted (unable to get local issuer certificate)"),
        ("wss://localhost:%d/" % wport, trust, "its certificate is for another name"),
        ("wss://127.0.0.1:%d/" % wport, trust, "its certificate is for another name"),
        # Without the test's authority the good certificate is a stranger too.
        ("wss://localhost/", {"SSL_CERT_FILE": os.path.join(certs, "none.pem"), "SSL_CERT_DIR": certs + "/none"},
         "its certificate isn't trusted (unable to get local issuer certificate)"),
    ]
    for address, env, why in cases:
        r, _ = run_joiner(address, 1, env=env)
        want = "[join] Couldn't reach the game at %s: %s.\n" % (address, why)
        expect(r.returncode == 1 and r.stderr.endswith(want), "%s: %r" % (address, r.stderr))
    for p in (front, stranger, wrong):
        p.stdin.close()
        p.wait(timeout=10)
    rc, out, err = finish(host)
    print(out, err)
    expect(out.count("[told] Bob joined the game.\n") == 1, "only the trusted joiner reached the host")
    shutil.rmtree(certs)


def main():
    global VEKH, TESTDIR, GAMES
    name, VEKH, TESTDIR = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    GAMES = os.path.join(TESTDIR, "..", "server", "games")
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    globals()["sc_" + name]()
    if failures:
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
