#!/usr/bin/env python3
"""wsserver.py - Local WebSocket test server for the engine's WebSocket tests (127.0.0.1 only).

Usage: wsserver.py [--lifetime SECONDS] [--tls CERT KEY]

Listens on an ephemeral port of 127.0.0.1, prints it on one line, and serves until standard
input closes or the lifetime ends. With --tls every connection is TLS first (the certificate and
key files as PEM; see testcerts.py), a wss:// server. Every connection answers the handshake of
RFC 6455, then for each text message it receives:
  "burst N"   sends the N messages "m1" .. "mN" at once
  "count"     answers "count N": how many messages this connection received before it
  "close"     sends a close frame and closes the connection
  "big N"     sends one message of N bytes ('b' repeated)
  "sni"       answers "sni NAME": the server name the client's TLS hello named ("sni " alone
              when it named none, or over plain TCP)
  anything else is echoed back.
"""
import argparse
import base64
import hashlib
import socket
import ssl
import struct
import sys
import threading
import time

GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
seen = threading.local()  # the server name of the handshake running on this thread


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        part = conn.recv(n - len(data))
        if not part:
            raise ConnectionError("closed")
        data += part
    return data


def send_frame(conn, opcode, payload):
    head = bytes([0x80 | opcode])
    n = len(payload)
    if n < 126:
        head += bytes([n])
    elif n < 65536:
        head += bytes([126]) + struct.pack(">H", n)
    else:
        head += bytes([127]) + struct.pack(">Q", n)
    conn.sendall(head + payload)


def serve(conn, tls):
    seen.name = ""
    try:
        if tls:
            conn = tls.wrap_socket(conn, server_side=True)  # the handshake runs here, on this thread
        req = b""
        while b"\r\n\r\n" not in req:
            part = conn.recv(4096)
            if not part:
                return
            req += part
        key = ""
        for line in req.decode("latin-1").split("\r\n"):
            if line.lower().startswith("sec-websocket-key:"):
                key = line.split(":", 1)[1].strip()
        accept = base64.b64encode(hashlib.sha1((key + GUID).encode()).digest()).decode()
        conn.sendall(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Accept: " + accept + "\r\n\r\n").encode())
        received = 0
        while True:
            b0, b1 = recv_exact(conn, 2)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack(">H", recv_exact(conn, 2))[0]
            elif n == 127:
                n = struct.unpack(">Q", recv_exact(conn, 8))[0]
            mask = recv_exact(conn, 4) if b1 & 0x80 else b"\0\0\0\0"
            data = bytes(c ^ mask[i % 4] for i, c in enumerate(recv_exact(conn, n)))
            op = b0 & 0x0F
            if op == 8:
                send_frame(conn, 8, data[:2])
                return
            if op != 1:
                continue
            text = data.decode("utf-8", "replace")
            if text.startswith("burst "):
                for i in range(1, int(text[6:]) + 1):
                    send_frame(conn, 1, ("m%d" % i).encode())
            elif text == "count":
                send_frame(conn, 1, ("count %d" % received).encode())
            elif text == "close":
                send_frame(conn, 8, struct.pack(">H", 1000))
                time.sleep(0.2)
                return
            elif text == "sni":
                send_frame(conn, 1, ("sni " + seen.name).encode())
            elif text.startswith("big "):
                send_frame(conn, 1, b"b" * int(text[4:]))
            else:
                send_frame(conn, 1, data)
            received += 1
    except (ConnectionError, OSError):
        pass
    finally:
        conn.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lifetime", type=float, default=600.0)
    ap.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    args = ap.parse_args()
    tls = None
    if args.tls:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(args.tls[0], args.tls[1])

        def note_name(_sock, name, _ctx):
            seen.name = name or ""
        tls.sni_callback = note_name
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(16)
    print(srv.getsockname()[1], flush=True)

    def accept_loop():
        while True:
            try:
                conn, _ = srv.accept()
            except OSError:
                return
            threading.Thread(target=serve, args=(conn, tls), daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    deadline = time.time() + args.lifetime

    def stdin_watch():
        sys.stdin.read()
        srv.close()

    t = threading.Thread(target=stdin_watch, daemon=True)
    t.start()
    while t.is_alive() and time.time() < deadline:
        t.join(0.2)


if __name__ == "__main__":
    main()
