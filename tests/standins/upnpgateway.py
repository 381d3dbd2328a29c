#!/usr/bin/env python3
"""upnpgateway.py - Stand-in for a home router's UPnP port mapping, for tests inside their own network namespace.

Usage: upnpgateway.py MODE EXTERNAL_IP [SERVICE]

Answers SSDP searches on 127.0.0.1:1900 with the location of its device description, served
over HTTP on an ephemeral port of 127.0.0.1 together with the control URL of SERVICE (default
urn:schemas-upnp-org:service:WANIPConnection:1). MODE decides AddPortMapping:
  accept   every lease is accepted
  leased   a lease other than 0 is refused (only permanent mappings)
  refuse   every mapping is refused
  silent   no SSDP answer at all
  slow     as leased, with every HTTP answer 2.9 s late (just inside the client's 3 s wait)
GetExternalIPAddress answers EXTERNAL_IP; DeletePortMapping is accepted. Every SOAP call is
printed on standard output as "ACTION port=N lease=N client=IP" (flushed), after a "ready"
line. Serves until standard input closes.
"""
import http.server
import re
import socket
import socketserver
import sys
import threading
import time

mode, external = sys.argv[1], sys.argv[2]
service = sys.argv[3] if len(sys.argv) > 3 else "urn:schemas-upnp-org:service:WANIPConnection:1"
out_lock = threading.Lock()


def note(text):
    with out_lock:
        print(text, flush=True)


def tag(body, name):
    m = re.search(r"<(?:\w+:)?%s>(.*?)</" % name, body)
    return m.group(1) if m else ""


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, status, body):
        if mode == "slow":
            time.sleep(2.9)
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        self.reply(200, "<?xml version=\"1.0\"?><root><device><serviceList><service>"
                   "<serviceType>%s</serviceType><controlURL>/ctl/IPConn</controlURL>"
                   "</service></serviceList></device></root>" % service)

    def do_POST(self):
        n = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(n).decode()
        action = self.headers.get("SOAPAction", "").strip('"').split("#")[-1]
        if action == "AddPortMapping":
            lease = int(tag(body, "NewLeaseDuration") or "0")
            note("AddPortMapping port=%s lease=%d client=%s" % (tag(body, "NewExternalPort"), lease,
                                                                tag(body, "NewInternalClient")))
            ok = mode == "accept" or (mode in ("leased", "slow") and lease == 0)
            if not ok:
                return self.reply(500, "<s:Envelope><s:Body><s:Fault>725</s:Fault></s:Body></s:Envelope>")
            return self.reply(200, "<s:Envelope><s:Body><u:AddPortMappingResponse/></s:Body></s:Envelope>")
        if action == "GetExternalIPAddress":
            note("GetExternalIPAddress")
            return self.reply(200, "<s:Envelope><s:Body><u:GetExternalIPAddressResponse>"
                              "<NewExternalIPAddress>%s</NewExternalIPAddress>"
                              "</u:GetExternalIPAddressResponse></s:Body></s:Envelope>" % external)
        if action == "DeletePortMapping":
            note("DeletePortMapping port=%s" % tag(body, "NewExternalPort"))
            return self.reply(200, "<s:Envelope><s:Body><u:DeletePortMappingResponse/></s:Body></s:Envelope>")
        self.reply(500, "")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def ssdp(s, port):
    while True:
        data, peer = s.recvfrom(2048)
        if mode == "silent" or not data.startswith(b"M-SEARCH"):
            continue
        st = re.search(rb"\nST: *([^\r\n]*)", data)
        if not st or st.group(1).decode() != service:
            continue
        s.sendto(("HTTP/1.1 200 OK\r\nST: %s\r\nLocation: http://127.0.0.1:%d/desc.xml\r\n\r\n"
                  % (service, port)).encode(), peer)


srv = Server(("127.0.0.1", 0), Handler)
threading.Thread(target=srv.serve_forever, daemon=True).start()
# Bound before "ready" so that no search can come before the gateway listens.
ssdp_sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
ssdp_sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ssdp_sock.bind(("127.0.0.1", 1900))
threading.Thread(target=ssdp, args=(ssdp_sock, srv.server_address[1]), daemon=True).start()
note("ready")
sys.stdin.read()
