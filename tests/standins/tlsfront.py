#!/usr/bin/env python3
"""tlsfront.py - A TLS front for a game on loopback: what the tunnel does for a hosted game.

Usage: tlsfront.py CERT KEY TARGET_PORT [--port PORT] [--lifetime SECONDS]

Listens on 127.0.0.1 (PORT, or an ephemeral one when 0), prints the port on one line, and for
every connection completes a TLS handshake with the certificate and key (PEM, see testcerts.py),
then carries the bytes both ways between it and a plain connection to 127.0.0.1:TARGET_PORT,
so a wss:// joiner reaches the host's ws:// upgrade. Serves until standard input closes or the
lifetime ends. Port 443 needs the test's own network namespace (unshare -rn).
"""
import argparse
import socket
import ssl
import sys
import threading
import time


def pump(src, dst):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            dst.sendall(data)
    except OSError:
        pass
    for s in (src, dst):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def serve(conn, tls, target):
    try:
        conn = tls.wrap_socket(conn, server_side=True)
        back = socket.create_connection(("127.0.0.1", target), timeout=10)
        back.settimeout(None)
    except OSError:
        conn.close()
        return
    t = threading.Thread(target=pump, args=(back, conn), daemon=True)
    t.start()
    pump(conn, back)
    t.join(5)
    conn.close()
    back.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("cert")
    ap.add_argument("key")
    ap.add_argument("target", type=int)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--lifetime", type=float, default=300.0)
    args = ap.parse_args()
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(args.cert, args.key)
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", args.port))
    srv.listen(16)
    print(srv.getsockname()[1], flush=True)

    def accept_loop():
        while True:
            try:
                conn, _ = srv.accept()
            except OSError:
                return
            threading.Thread(target=serve, args=(conn, tls, args.target), daemon=True).start()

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
