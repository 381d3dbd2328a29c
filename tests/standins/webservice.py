#!/usr/bin/env python3
"""webservice.py - Stand-in for the game web service on 127.0.0.1, with a request log and scripted faults.

Usage: webservice.py [--lifetime SECONDS]

Prints the port on one line and serves until standard input closes or the lifetime ends.

Service paths (any answer is a flat JSON object unless said otherwise):
  POST /api/name      {"key": KEY, "name": NAME}; the name "taken" gets 409 {"error": ...}
  POST /api/ticket    a fetch ({"host": ...}) gets {"ticket": "t-" + device}; a check
                      ({"check": T, "device": D}) gets {"ok":true} when T is "t-" + D, else {"ok":false}
  POST /api/host      a check-in gets {"code": "QX7K2M", "token": "tok-N"}; {"stop":true} gets {"ok":true}
  POST /api/thumb     stores the picture for the code; GET /api/thumb?c=CODE&b64=1 gives it back
  GET  /api/games     {"games":[...]} of the listed hosts (a stopped listing leaves)
  GET  /api/code?c=   {"url": ...} or {"ip": ..., "port": ...} of the listing with that code, else 404
  POST /api/friends   {"ok":true}; the list answer is set with /_friends
  GET  /api/standing  {"blocked":false}
  POST /api/report    {"ok":true}
  POST /api/bug       {"num": N}, N counting up from 1 with the host tokens

Control paths (for the tests):
  POST /_script       {"path": P, "answers": [{"status": N, "body": TEXT, "delay_ms": N, "close": true}, ...]}
                      queues answers for path P (without query); each request takes the next one,
                      and the normal behaviour returns when the queue is empty
  POST /_friends      the body becomes the answer of a friends "list"
  GET  /_log          {"requests": [{"method":..., "path":..., "body":...}, ...]} in arrival order
  POST /_reset        empties the log, the scripts and the listings
"""
import argparse
import http.server
import json
import socketserver
import sys
import threading
import time
import urllib.parse

lock = threading.Lock()
log = []
scripts = {}
listings = {}
thumbs = {}
friends_answer = ['{"friends":[],"incoming":[],"outgoing":[],"me":""}']
counter = [0]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, ctype="application/json"):
        data = body.encode() if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
        self.close_connection = True

    def handle_any(self, method):
        url = urllib.parse.urlsplit(self.path)
        n = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(n) if n else b""
        body = raw.decode("utf-8", "replace")
        query = urllib.parse.parse_qs(url.query)
        path = url.path
        if path.startswith("/_"):
            return self.control(path, body)
        with lock:
            log.append({"method": method, "path": path, "query": url.query, "body": body,
                        "content_type": self.headers.get("Content-Type", "")})
            queued = scripts.get(path)
            step = queued.pop(0) if queued else None
        if step is not None:
            if step.get("delay_ms"):
                time.sleep(step["delay_ms"] / 1000.0)
            if step.get("close"):
                self.close_connection = True
                self.connection.shutdown(2)
                return
            if "status" in step:
                return self.answer(step["status"], step.get("body", ""))
        try:
            req = json.loads(body) if body else {}
        except ValueError:
            return self.answer(400, '{"error":"That wasn\'t JSON."}')
        return self.service(method, path, query, req)

    def control(self, path, body):
        with lock:
            if path == "/_script":
                s = json.loads(body)
                scripts.setdefault(s["path"], []).extend(s["answers"])
                out = "{}"
            elif path == "/_friends":
                friends_answer[0] = body
                out = "{}"
            elif path == "/_log":
                out = json.dumps({"requests": log})
            elif path == "/_reset":
                log.clear()
                scripts.clear()
                listings.clear()
                thumbs.clear()
                out = "{}"
            else:
                return self.answer(404, "{}")
        return self.answer(200, out)

    def service(self, method, path, query, req):
        if path == "/api/name":
            if req.get("name") == "taken":
                return self.answer(409, '{"error":"That name is taken."}')
            return self.answer(200, json.dumps({"key": "0123abcd" * 4, "name": req.get("name", "")}))
        if path == "/api/ticket":
            if "check" in req:
                ok = req["check"] == "t-" + req.get("device", "")
                return self.answer(200, '{"ok":%s}' % ("true" if ok else "false"))
            return self.answer(200, json.dumps({"ticket": "t-" + req.get("device", "")}))
        if path == "/api/host":
            with lock:
                if req.get("stop"):
                    listings.pop(req.get("code"), None)
                    return self.answer(200, '{"ok":true}')
                code = req.get("code") or "QX7K2M"
                counter[0] += 1
                listings[code] = req
                token = "tok-%d" % counter[0]
            return self.answer(200, json.dumps({"code": code, "token": token}))
        if path == "/api/thumb":
            if method == "GET":
                with lock:
                    png = thumbs.get(query.get("c", [""])[0])
                if png is None:
                    return self.answer(404, "")
                return self.answer(200, png, "text/plain")
            with lock:
                thumbs[req.get("code", "")] = req.get("png", "")
            return self.answer(200, '{"ok":true}')
        if path == "/api/games":
            with lock:
                games = [{"game": r.get("game"), "host": r.get("name"), "players": r.get("players"),
                          "max": r.get("max"), "ip": r.get("ip"), "port": r.get("port"), "url": r.get("url"),
                          "code": c, "version": r.get("version")} for c, r in listings.items()]
            return self.answer(200, json.dumps({"games": games}))
        if path == "/api/code":
            c = query.get("c", [""])[0]
            with lock:
                r = listings.get(c)
            if r is None:
                return self.answer(404, '{"error":"no such code"}')
            if r.get("url"):
                return self.answer(200, json.dumps({"url": r["url"]}))
            return self.answer(200, json.dumps({"ip": r.get("ip") or "127.0.0.1", "port": r.get("port")}))
        if path == "/api/friends":
            if req.get("action") == "list":
                with lock:
                    return self.answer(200, friends_answer[0])
            return self.answer(200, '{"ok":true}')
        if path == "/api/standing":
            return self.answer(200, '{"blocked":false}')
        if path == "/api/report":
            return self.answer(200, '{"ok":true}')
        if path == "/api/bug":
            with lock:
                counter[0] += 1
                num = counter[0]
            return self.answer(200, '{"num":%d}' % num)
        return self.answer(404, '{"error":"no such path"}')

    def do_GET(self):
        self.handle_any("GET")

    def do_POST(self):
        self.handle_any("POST")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lifetime", type=float, default=300)
    args = ap.parse_args()
    srv = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    print(srv.server_address[1], flush=True)
    end = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), end.set()), daemon=True).start()
    end.wait(args.lifetime)


if __name__ == "__main__":
    main()
