#!/usr/bin/env python3
"""cloudflared.py - Stand-in for the tunnel program: prints what the real one prints, by mode, then waits.

Found through VEK_CLOUDFLARED. The mode is VEK_TUNNEL_MODE:
  ok        the address line, then a registration line
  noreg     the address line only
  error     an ERR line about the quick tunnel request, no address
  silent    nothing
  exit      an ERR line, then exits at once
When VEK_TUNNEL_LOG is set, the arguments are written there, one per line, and "TERM" is
appended when SIGTERM arrives. Ends on SIGTERM.
"""
import os
import signal
import sys
import time

log = os.environ.get("VEK_TUNNEL_LOG")


def note(text):
    if log:
        with open(log, "a") as f:
            f.write(text + "\n")


def on_term(*_):
    note("TERM")
    sys.exit(0)


signal.signal(signal.SIGTERM, on_term)
for a in sys.argv[1:]:
    note(a)
mode = os.environ.get("VEK_TUNNEL_MODE", "ok")
out = sys.stderr
if mode in ("ok", "noreg"):
    out.write("2026-12-14T20:00:00Z INF Requesting new quick Tunnel on trycloudflare.com...\n")
    out.write("2026-12-14T20:00:01Z INF |  https://calm-river-stone-bird.trycloudflare.com                  |\n")
    out.flush()
    time.sleep(0.2)
    if mode == "ok":
        out.write("2026-12-14T20:00:02Z INF Registered tunnel connection connIndex=0 location=test\n")
        out.flush()
elif mode in ("error", "exit"):
    out.write("2026-12-14T20:00:00Z ERR   failed to request quick Tunnel: Post \"https://api\": dial tcp: no route\n")
    out.flush()
    if mode == "exit":
        sys.exit(1)
while True:
    time.sleep(1)
