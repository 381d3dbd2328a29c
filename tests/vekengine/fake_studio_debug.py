#!/usr/bin/env python3
"""fake_studio_debug.py - Plays the studio's side of the debugger link against the real engine
program in a window (run under xvfb-run): adds a breakpoint while the game runs, reads each
paused.txt as the studio does, steps over, into, out and continues with numbered commands in
debug_cmd.txt, and closes the window while paused (a second run: a stop signal while paused).

usage: fake_studio_debug.py VEKENGINE
Exits 0 when every check holds; otherwise prints what differed and exits 1."""

import ctypes
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time

# A game whose Heartbeat handler runs once a frame; the breakpoint goes on its first line.
GAME = """local count = 0
local config = {calls = 0}
local function bump(n)
  count = count + n
  return count
end
print("running")
game:GetService("Loop").Heartbeat:Connect(function(dt)
  local before = count
  bump(1)
  config.calls = config.calls + 1
end)
"""

# Waiting for the engine program is bounded only so that a fault ends the test instead of
# hanging it; no check depends on how long anything takes.
PATIENCE = float(os.environ.get("VEK_PATIENCE", "60"))

failures = []


def check(what, ok, detail=""):
    if not ok:
        failures.append(f"{what}: {detail}")
        print(f"FAIL {what}: {detail}", flush=True)


def wait_for(what, test):
    end = time.monotonic() + PATIENCE
    while time.monotonic() < end:
        got = test()
        if got:
            return got
        time.sleep(0.05)
    raise SystemExit(f"FAIL gave up waiting for {what}")


def read_paused(link):
    """A complete paused.txt as the studio takes it in: None while missing or half written."""
    try:
        with open(os.path.join(link, "paused.txt"), encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        return None
    if "\nEND" not in text:
        return None
    stop = {"where": None, "frames": [], "vars": [], "fields": [], "text": text}
    for line in text.split("\n"):
        f = line.split("\t", 7)
        if f[0] == "where" and len(f) >= 3:
            stop["where"] = (f[1], int(f[2]))
        elif f[0] == "frame" and len(f) >= 5:
            stop["frames"].append((f[2], int(f[3]), f[4]))
        elif f[0] == "var" and len(f) >= 6:
            stop["vars"].append((len(stop["frames"]) - 1, f[2], f[3], f[4], f[5]))
        elif f[0] == "field" and len(f) >= 4 and stop["vars"]:
            stop["fields"].append((stop["vars"][-1][2], f[2], f[3]))
    return stop


class Studio:
    def __init__(self, root, engine):
        self.root = root
        self.link = os.path.join(root, "studio_link")
        self.seq = 0
        self.out = []
        self.last = None
        env = dict(os.environ, VEK_GFX="window", VEK_USER_DIR=os.path.join(root, "user"))
        self.proc = subprocess.Popen([engine, "Game", "--studio"], cwd=root, env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.out.append(line.rstrip("\n"))

    def write(self, name, text):
        tmp = os.path.join(self.link, name + ".new")
        with open(tmp, "w") as f:
            f.write(text)
        os.rename(tmp, os.path.join(self.link, name))

    def command(self, cmd):
        self.seq += 1
        self.write("debug_cmd.txt", f"{self.seq} {cmd}\n")

    def next_stop(self):
        """The next stop: a complete paused.txt other than the last one taken in (the file of a
        stop goes as its command is taken, but the next stop may follow at once)."""
        def fresh():
            stop = read_paused(self.link)
            return stop if stop and stop["text"] != self.last else None
        stop = wait_for("a stop", fresh)
        self.last = stop["text"]
        return stop

    def step(self, cmd, want_line, want_func):
        self.command(cmd)
        stop = self.next_stop()
        check(f"{cmd} lands on line {want_line}", stop["where"] == ("ServerScripts.Main", want_line), stop["where"])
        check(f"{cmd} lands in {want_func}", stop["frames"][:1] and stop["frames"][0][2] == want_func,
              stop["frames"][:1])
        return stop

    def exit_code(self):
        try:
            return self.proc.wait(timeout=PATIENCE)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return "still running"


def make_game(root):
    os.makedirs(os.path.join(root, "Game", "ServerScripts"))
    with open(os.path.join(root, "Game", "ServerScripts", "Main.vek"), "w") as f:
        f.write(GAME)
    link = os.path.join(root, "studio_link")
    os.makedirs(link)
    # An earlier run's stop and its last command: neither is this run's.
    with open(os.path.join(link, "paused.txt"), "w") as f:
        f.write("where\tServerScripts.Main\t9\nEND\n")
    with open(os.path.join(link, "debug_cmd.txt"), "w") as f:
        f.write("7 continue\n")
    with open(os.path.join(link, "breakpoints.txt"), "w") as f:
        f.write("")


def close_window(pid):
    """Asks the engine program's window to close, as a window manager's close button does."""
    listing = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
    windows = [int(w, 16) for w in re.findall(r"^\s+(0x[0-9a-f]+) ", listing, re.M)]
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    dpy = x11.XOpenDisplay(None)
    if not dpy:
        raise SystemExit("FAIL no X display (run under xvfb-run)")
    protocols = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    delete = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    sent = 0
    for w in windows:
        props = subprocess.run(["xprop", "-id", hex(w), "_NET_WM_PID"], capture_output=True, text=True).stdout
        if not re.search(rf"= {pid}$", props.strip()):
            continue
        ev = Event()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.window = w
        ev.xclient.message_type = protocols
        ev.xclient.format = 32
        ev.xclient.data[0] = delete
        x11.XSendEvent(dpy, w, 0, 0, ctypes.byref(ev))
        sent += 1
    x11.XFlush(dpy)
    x11.XCloseDisplay(dpy)
    return sent


def main():
    engine = os.path.abspath(sys.argv[1])

    # Run 1: a breakpoint added while running, the steps, and closing the window while paused.
    with tempfile.TemporaryDirectory(prefix="vek_fake_studio_") as root:
        make_game(root)
        s = Studio(root, engine)
        s.seq = 7  # the studio numbers on from the file it finds
        wait_for("the game to run", lambda: "running" in s.out)
        check("an earlier run's paused.txt is removed at start", not os.path.exists(os.path.join(s.link, "paused.txt")))
        s.write("breakpoints.txt", "ServerScripts.Main\t9\n")
        stop = s.next_stop()
        check("the breakpoint stops the game", stop["where"] == ("ServerScripts.Main", 9), stop["where"])
        check("the handler's frame", stop["frames"][:1] == [("ServerScripts.Main", 9, "function at line 8")],
              stop["frames"])
        names = {(v[1], v[2], v[3]) for v in stop["vars"] if v[0] == 0}
        check("a local", ("local", "dt", "number") in names, names)
        check("an upvalue", ("upvalue", "count", "number") in names, names)
        check("a table's fields", ("config", "calls", "0") in stop["fields"], stop["fields"])
        s.step("over", 10, "function at line 8")
        s.step("into", 4, "bump")
        s.step("out", 11, "function at line 8")
        # Continue runs to the breakpoint again in the next frame's Heartbeat.
        stop = s.step("continue", 9, "function at line 8")
        check("the next frame's count", ("upvalue", "count", "number", "1") in
              {(v[1], v[2], v[3], v[4]) for v in stop["vars"] if v[0] == 0}, stop["vars"])
        check("the window is found and asked to close", close_window(s.proc.pid) == 1, "no window")
        code = s.exit_code()
        check("closing the window while paused exits 0", code == 0, f"exit {code}; output: {s.out[-5:]}")
        check("no stop is left behind", not os.path.exists(os.path.join(s.link, "paused.txt")))

    # Run 2: a stop signal while paused ends the program the same way.
    with tempfile.TemporaryDirectory(prefix="vek_fake_studio_") as root:
        make_game(root)
        with open(os.path.join(root, "studio_link", "breakpoints.txt"), "w") as f:
            f.write("ServerScripts.Main\t9\n")
        s = Studio(root, engine)
        wait_for("the game to run", lambda: "running" in s.out)  # the earlier run's stop is gone by then
        s.next_stop()
        s.proc.send_signal(signal.SIGTERM)
        code = s.exit_code()
        check("a stop signal while paused exits 0", code == 0, f"exit {code}; output: {s.out[-5:]}")

    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("all debugger link checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
