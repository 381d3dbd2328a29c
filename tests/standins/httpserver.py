#!/usr/bin/env python3
"""httpserver.py - Local HTTP and HTTPS test server for web.fetch tests (127.0.0.1 only).

Usage: httpserver.py [--cert CERT --key KEY] [--lifetime SECONDS]

Listens on ephemeral ports of 127.0.0.1, prints "HTTP_PORT HTTPS_PORT" (0 when there is no
certificate) on one line, and serves until standard input closes or the lifetime ends.

Routes (any method):
  /status/N           answers status N with the body "status N"
  /redirect?to=URL    302 to URL (&code=N for another 3xx status)
  /chain/N            302 to /chain/N-1, and /chain/0 answers "end of chain"
  /slow?ms=N          waits N ms before answering "slow"
  /stall-body?ms=N    sends the headers and 4 body bytes, then waits N ms before the rest
  /large?n=N          a body of N bytes ('a' to 'z' repeated)
  /echo, /            a body of text lines: the method, the path with the query, each
                      request header as "name: value" (names lower-cased), then "body:" and
                      the request body
  /close              closes the connection without answering
  /nolength           a body without Content-Length, ended by closing the connection
"""
import argparse
import http.server
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse

HOST = "127.0.0.1"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True  # headers and body go out as separate writes

    def log_message(self, fmt, *args):  # keep the test output clean
        pass

    def send_text(self, status, body, headers=None):
        data = body if isinstance(body, bytes) else body.encode("utf-8", "surrogateescape")
        self.send_response(status)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def read_body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n > 0 else b""

    def handle_any(self):
        url = urllib.parse.urlsplit(self.path)
        q = urllib.parse.parse_qs(url.query)
        path = url.path
        body = self.read_body()
        if path.startswith("/status/"):
            code = int(path[len("/status/"):])
            self.send_text(code, "status %d" % code)
        elif path == "/redirect":
            code = int(q.get("code", ["302"])[0])
            self.send_text(code, "moved", {"Location": q["to"][0]})
        elif path.startswith("/chain/"):
            n = int(path[len("/chain/"):])
            if n <= 0:
                self.send_text(200, "end of chain")
            else:
                self.send_text(302, "moved", {"Location": "/chain/%d" % (n - 1)})
        elif path == "/slow":
            time.sleep(int(q.get("ms", ["1000"])[0]) / 1000.0)
            self.send_text(200, "slow")
        elif path == "/stall-body":
            self.send_response(200)
            self.send_header("Content-Length", "8")
            self.end_headers()
            self.wfile.write(b"abcd")
            self.wfile.flush()
            time.sleep(int(q.get("ms", ["1000"])[0]) / 1000.0)
            self.wfile.write(b"efgh")
        elif path == "/large":
            n = int(q["n"][0])
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            chunk = (b"abcdefghijklmnopqrstuvwxyz" * 2600)[: 26 * 2520]
            sent = 0
            try:
                while sent < n:
                    piece = chunk[: min(len(chunk), n - sent)]
                    self.wfile.write(piece)
                    sent += len(piece)
            except (BrokenPipeError, ConnectionResetError):
                pass
        elif path in ("/echo", "/"):
            lines = [self.command, self.path]
            for k, v in self.headers.items():
                lines.append("%s: %s" % (k.lower(), v))
            text = ("\n".join(lines) + "\nbody:").encode() + body
            self.send_text(200, text)
        elif path == "/close":
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
        elif path == "/nolength":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"until close")
            self.close_connection = True
        else:
            self.send_text(404, "not found")

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = do_OPTIONS = handle_any

    def __getattr__(self, name):  # any other method name (custom verbs)
        if name.startswith("do_"):
            return self.handle_any
        raise AttributeError(name)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--lifetime", type=float, default=600.0)
    args = ap.parse_args()

    plain = Server((HOST, 0), Handler)
    servers = [plain]
    https_port = 0
    if args.cert:
        secure = Server((HOST, 0), Handler)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        secure.socket = ctx.wrap_socket(secure.socket, server_side=True)
        servers.append(secure)
        https_port = secure.server_address[1]
    for s in servers:
        threading.Thread(target=s.serve_forever, daemon=True).start()
    print("%d %d" % (plain.server_address[1], https_port), flush=True)

    # Stop when the test closes our standard input, or at the end of the lifetime.
    done = threading.Event()

    def watch_stdin():
        try:
            while sys.stdin.buffer.read(1):
                pass
        finally:
            done.set()

    threading.Thread(target=watch_stdin, daemon=True).start()
    done.wait(args.lifetime)
    # No orderly shutdown: it waits out each server's poll interval, and nothing here has
    # state to save. Open connections simply close with the process.
    os._exit(0)


if __name__ == "__main__":
    main()
