#!/usr/bin/python3
"""mpclient.py - An independent game-connection client, written from the wire rules alone.

It shares no code with the C++ side: X25519 and ChaCha20-Poly1305 come from python3-cryptography,
BLAKE2b from hashlib, and HChaCha20 (which turns ChaCha20-Poly1305 into the XChaCha20 form the
records use) is written out below. Used as a library by the scenario tests and, run directly,
to write or check the frozen test vectors:
  mpclient.py vectors            prints the vector file
  mpclient.py check FILE         checks FILE against this implementation
"""
import hashlib
import os
import socket
import struct
import sys
import threading
import time

from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305
from cryptography.hazmat.primitives import serialization

MAGIC = b"VKE1"
LABEL_C2H = b"VCH\0"
LABEL_H2C = b"VHC\0"
DEVICE_LABEL = b"vek-device-id-v1"
VERSION = 9


def _rotl(v, n):
    return ((v << n) & 0xFFFFFFFF) | (v >> (32 - n))


def _quarter(s, a, b, c, d):
    s[a] = (s[a] + s[b]) & 0xFFFFFFFF; s[d] = _rotl(s[d] ^ s[a], 16)
    s[c] = (s[c] + s[d]) & 0xFFFFFFFF; s[b] = _rotl(s[b] ^ s[c], 12)
    s[a] = (s[a] + s[b]) & 0xFFFFFFFF; s[d] = _rotl(s[d] ^ s[a], 8)
    s[c] = (s[c] + s[d]) & 0xFFFFFFFF; s[b] = _rotl(s[b] ^ s[c], 7)


def hchacha20(key, nonce16):
    s = list(struct.unpack("<4I", b"expand 32-byte k")) + list(struct.unpack("<8I", key)) + \
        list(struct.unpack("<4I", nonce16))
    for _ in range(10):
        _quarter(s, 0, 4, 8, 12); _quarter(s, 1, 5, 9, 13); _quarter(s, 2, 6, 10, 14); _quarter(s, 3, 7, 11, 15)
        _quarter(s, 0, 5, 10, 15); _quarter(s, 1, 6, 11, 12); _quarter(s, 2, 7, 8, 13); _quarter(s, 3, 4, 9, 14)
    return struct.pack("<8I", *(s[0:4] + s[12:16]))


def record_nonce(counter):
    return struct.pack("<Q", counter) + bytes(16)


def seal(key, counter, plain):
    nonce = record_nonce(counter)
    sub = hchacha20(key, nonce[:16])
    head = struct.pack("<H", len(plain))
    out = ChaCha20Poly1305(sub).encrypt(bytes(4) + nonce[16:], plain, head)
    return head + out[-16:] + out[:-16]


def open_record(key, counter, rec):
    n = struct.unpack("<H", rec[:2])[0]
    nonce = record_nonce(counter)
    sub = hchacha20(key, nonce[:16])
    return ChaCha20Poly1305(sub).decrypt(bytes(4) + nonce[16:], rec[18:18 + n] + rec[2:18], rec[:2])


def public_of(secret):
    return X25519PrivateKey.from_private_bytes(secret).public_key().public_bytes(
        serialization.Encoding.Raw, serialization.PublicFormat.Raw)


def derive(own_secret, client_pub, host_pub, their_pub):
    shared = X25519PrivateKey.from_private_bytes(own_secret).exchange(X25519PublicKey.from_public_bytes(their_pub))
    base = shared + client_pub + host_pub
    c2h = hashlib.blake2b(base + LABEL_C2H, digest_size=32).digest()
    h2c = hashlib.blake2b(base + LABEL_H2C, digest_size=32).digest()
    return c2h, h2c


def device_id(secret):
    return hashlib.blake2b(secret + DEVICE_LABEL, digest_size=32).digest()[:16]


def msg(type_byte, payload=b""):
    return struct.pack("<I", len(payload) + 1) + type_byte + payload


def hello(name, device=bytes(16), display=b"", guest=False, game_hash=bytes(32)):
    avatar = bytes([242, 242, 242, 27, 27, 30] + [242] * 12 + [0] * 16)
    return struct.pack("<H", VERSION) + bytes([len(name)]) + name + avatar + device + bytes([len(display)]) + \
        display + bytes([1 if guest else 0]) + game_hash


# ---- Test vectors ----

def vectors():
    cs = bytes(range(32))
    hs = bytes(range(32, 64))
    cp, hp = public_of(cs), public_of(hs)
    c2h, h2c = derive(cs, cp, hp, hp)
    assert (c2h, h2c) == derive(hs, cp, hp, cp)
    rows = [("client_secret", cs), ("host_secret", hs), ("client_public", cp), ("host_public", hp),
            ("key_c2h", c2h), ("key_h2c", h2c)]
    plains = [b"", b"VKE1 hello", bytes(range(256)) * 2]
    for i, p in enumerate(plains):
        rows.append((f"plain{i}", p))
        rows.append((f"c2h_record{i}", seal(c2h, i, p)))
        rows.append((f"h2c_record{i}", seal(h2c, i, p)))
    dev = bytes([0x11] * 32)
    rows.append(("device_secret", dev))
    rows.append(("device_id", device_id(dev)))
    return "".join(f"{k} {v.hex() if v else '-'}\n" for k, v in rows)


def check(path):
    # The published HChaCha20 example (key 00..1f) anchors the written-out function.
    if hchacha20(bytes(range(32)), bytes.fromhex("000000090000004a0000000031415927")).hex() != \
            "82413b4227b27bfed30e42508a877d73a0f9e4d58a74a853c12ec41326d3ecdc":
        print("HChaCha20 is wrong")
        return 1
    with open(path) as f:
        want = f.read()
    got = vectors()
    if got != want:
        print("the vector file differs from this implementation")
        return 1
    # Records open again, and a changed byte fails the tag.
    kv = {k: bytes.fromhex(v) if v != "-" else b"" for k, v in (l.split() for l in want.splitlines())}
    for i in range(3):
        assert open_record(kv["key_c2h"], i, kv[f"c2h_record{i}"]) == kv[f"plain{i}"]
        bad = bytearray(kv[f"c2h_record{i}"]); bad[2] ^= 1
        try:
            open_record(kv["key_c2h"], i, bytes(bad))
            print("a changed tag opened"); return 1
        except Exception:
            pass
    return 0


# ---- A live client ----

class Client:
    """A joined player: opening, sealed records both ways, messages. Optionally over WebSocket."""

    def __init__(self, host, port, websocket=False, rcvbuf=None):
        if rcvbuf:
            # A small receive buffer set before connecting stays small: the kernel holds little
            # for a peer that does not read.
            self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
            self.sock.settimeout(30)
            self.sock.connect((host, port))
        else:
            self.sock = socket.create_connection((host, port), timeout=30)
        self.ws = websocket
        self.raw = b""
        self.plain = b""
        self.wsbuf = b""
        if websocket:
            key = "dGhlIHNhbXBsZSBub25jZQ=="
            self.sock.sendall(("GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                               f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
            head = b""
            while b"\r\n\r\n" not in head:
                head += self._recv()
            self.head, self.wsbuf = head.split(b"\r\n\r\n", 1)
        self.secret = os.urandom(32)
        self.public = public_of(self.secret)
        self.send_ctr = self.recv_ctr = 0
        self.keys = None

    def _recv(self):
        d = self.sock.recv(65536)
        if not d:
            raise EOFError("the host closed the connection")
        return d

    def send_raw(self, data):
        if self.ws:
            while data:
                piece, data = data[:1000], data[1000:]
                mask = os.urandom(4)
                body = bytes(b ^ mask[i % 4] for i, b in enumerate(piece))
                n = len(piece)
                head = bytes([0x82, 0x80 | n]) if n < 126 else bytes([0x82, 0x80 | 126]) + struct.pack(">H", n)
                self.sock.sendall(head + mask + body)
        else:
            self.sock.sendall(data)

    def _fill(self):
        """Reads more of the stream into self.raw (unframing WebSocket frames)."""
        if not self.ws:
            self.raw += self._recv()
            return
        while True:
            b = self.wsbuf
            if len(b) >= 2:
                n, hl = b[1] & 0x7F, 2
                if n == 126 and len(b) >= 4:
                    n, hl = struct.unpack(">H", b[2:4])[0], 4
                if b[1] & 0x80:
                    raise ValueError("the host sent a masked frame")
                if n != 126 and len(b) >= hl + n:
                    op = b[0] & 0x0F
                    payload, self.wsbuf = b[hl:hl + n], b[hl + n:]
                    if op == 8:
                        raise EOFError("close frame")
                    if op in (0, 1, 2):
                        self.raw += payload
                        return
                    self.control = (op, payload)
                    continue
            self.wsbuf += self._recv()

    def open(self, hello_payload):
        self.send_raw(MAGIC + self.public)
        while len(self.raw) < 36:
            self._fill()
        assert self.raw[:4] == MAGIC, self.raw[:40]
        host_pub = self.raw[4:36]
        self.raw = self.raw[36:]
        c2h, h2c = derive(self.secret, self.public, host_pub, host_pub)
        self.keys = (c2h, h2c)
        self.send(msg(b"H", hello_payload))

    def send(self, plain):
        out = b""
        while plain:
            piece, plain = plain[:16384], plain[16384:]
            out += seal(self.keys[0], self.send_ctr, piece)
            self.send_ctr += 1
        self.send_raw(out)

    def next_message(self, deadline=10):
        end = time.time() + deadline
        while True:
            if len(self.plain) >= 4:
                n = struct.unpack("<I", self.plain[:4])[0]
                if len(self.plain) >= 4 + n:
                    m, self.plain = self.plain[4:4 + n], self.plain[4 + n:]
                    return m[:1], m[1:]
            if len(self.raw) >= 18:
                n = struct.unpack("<H", self.raw[:2])[0]
                if len(self.raw) >= 18 + n:
                    self.plain += open_record(self.keys[1], self.recv_ctr, self.raw[:18 + n])
                    self.recv_ctr += 1
                    self.raw = self.raw[18 + n:]
                    continue
            if time.time() > end:
                raise TimeoutError("no message")
            self._fill()

    def wait_for(self, type_byte, deadline=10, seen=None):
        end = time.time() + deadline
        while time.time() < end:
            t, p = self.next_message(end - time.time())
            if seen is not None:
                seen.append((t, p))
            if t == type_byte:
                return p
        raise TimeoutError(f"no {type_byte!r} message")


# ---- Remote events ----

def remote_ref(path):
    """The reference to an instance by its names from the game down (each the first of its name)."""
    out = bytes([len(path)])
    for name in path:
        out += struct.pack("<H", len(name)) + name + struct.pack("<H", 1)
    return out


def remote_event(path, *values):
    """An event payload carrying integers and texts."""
    out = b"E" + remote_ref(path) + struct.pack("<H", len(values))
    for v in values:
        if isinstance(v, int):
            out += struct.pack("<Bq", 3, v)
        else:
            out += struct.pack("<BI", 5, len(v)) + v
    return out


def remote_texts(payload):
    """The remote's path and the text values of an event payload (other kinds are not read)."""
    if payload[:1] != b"E":
        raise ValueError("not an event")
    at, depth, path = 2, payload[1], []
    for _ in range(depth):
        n = struct.unpack("<H", payload[at:at + 2])[0]
        path.append(payload[at + 2:at + 2 + n])
        at += 4 + n
    count = struct.unpack("<H", payload[at:at + 2])[0]
    at += 2
    texts = []
    for _ in range(count):
        tag = payload[at]
        if tag != 5:
            raise ValueError(f"value tag {tag}")
        n = struct.unpack("<I", payload[at + 1:at + 5])[0]
        texts.append(payload[at + 5:at + 5 + n])
        at += 5 + n
    return path, texts


def state(my_id, x, y, z, alive=True):
    """A character state: standing at (x, y, z), on the ground."""
    return msg(b"S", bytes([my_id]) + struct.pack("<7f", x, y, z, 0, 0, 0, 0) + bytes([3 if alive else 1]))


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


class Player:
    """A joined and ready player whose messages are read on a thread of its own, so that it never
    holds the host up. What arrived is kept in counts and lists the caller looks at under lock."""

    def __init__(self, port, name, host="127.0.0.1", deadline=60):
        self.c = Client(host, port)
        self.c.open(hello(name))
        welcome = self.c.wait_for(b"W", deadline=deadline)
        self.id = welcome[0]
        self.pack_size = struct.unpack("<I", welcome[1:5])[0]
        got = 0
        while True:
            t, p = self.c.next_message(deadline)
            if t == b"P":
                got += len(p)
            elif t == b"E":
                break
        if got != self.pack_size:
            raise ValueError(f"the pack is {got} bytes, {self.pack_size} announced")
        self.c.send(msg(b"R"))
        self.c.sock.settimeout(None)
        self.lock = threading.Lock()
        self.states = {}      # player id -> x of every state relayed, in order
        self.joined = set()   # ids of players announced
        self.left = set()
        self.texts = []       # lengths of the event texts received
        self.last_text = None
        self.kicked = None
        self.ended = None     # why reading stopped
        self.messages = 0
        self.send_lock = threading.Lock()  # records carry a counter: one sender at a time
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        try:
            while True:
                t, p = self.c.next_message(1e9)
                with self.lock:
                    self.messages += 1
                    if t == b"S" and len(p) >= 30:
                        self.states.setdefault(p[0], []).append(struct.unpack("<f", p[1:5])[0])
                    elif t == b"J":
                        self.joined.add(p[0])
                    elif t == b"L":
                        self.left.add(p[0])
                    elif t == b"X":
                        texts = remote_texts(p)[1]
                        self.texts.extend(len(x) for x in texts)
                        if texts:
                            self.last_text = texts[-1]
                    elif t == b"K":
                        self.kicked = p
        except Exception as e:  # the end of the connection, whichever way it came
            with self.lock:
                self.ended = e

    def send(self, plain):
        with self.send_lock:
            self.c.send(plain)

    def wait(self, cond, seconds=60):
        """Waits until cond() (called under the lock) holds; answers whether it did."""
        end = time.time() + seconds
        while time.time() < end:
            with self.lock:
                if cond():
                    return True
                if self.ended is not None:
                    return False
            time.sleep(0.02)
        with self.lock:
            return cond()

    def close(self):
        try:
            self.c.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.c.sock.close()
        self.thread.join(10)


if __name__ == "__main__":
    if sys.argv[1:2] == ["vectors"]:
        sys.stdout.write(vectors())
    elif sys.argv[1:2] == ["check"]:
        sys.exit(check(sys.argv[2]))
    else:
        print(__doc__)
        sys.exit(2)
