// mp_ws.cpp - The host's WebSocket upgrade on the game port: the handshake, frame reading and frame writing.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "mp_internal.h"
#include "netaddr.h"

namespace {

// n has to lie between 1 and 31; 0 would shift by 32, which C++ leaves undefined.
uint32_t rol(uint32_t v, int n) { return v << n | v >> (32 - n); }

// The message is padded with 0x80, zeros and its bit length in 8 big-endian bytes to whole blocks
// of 64. A usual 24-character key with the 36-character suffix gives 60 bytes: 61 with the 0x80,
// zeros up to 120, then the length makes 128, so two blocks.
void sha1(const uint8_t *data, size_t len, uint8_t out[20]) {
  uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::string m((const char *)data, len);
  m += (char)0x80;
  while (m.size() % 64 != 56) m += (char)0;
  uint64_t bits = (uint64_t)len * 8;
  for (int i = 7; i >= 0; i--) m += (char)(bits >> (8 * i));
  for (size_t off = 0; off < m.size(); off += 64) {
    uint32_t w[80];
    for (int i = 0; i < 16; i++) {
      const uint8_t *p = (const uint8_t *)m.data() + off + 4 * i;
      w[i] = (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3];
    }
    for (int i = 16; i < 80; i++) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; i++) {
      uint32_t f, k;
      if (i < 20) f = (b & c) | (~b & d), k = 0x5A827999;
      else if (i < 40) f = b ^ c ^ d, k = 0x6ED9EBA1;
      else if (i < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
      else f = b ^ c ^ d, k = 0xCA62C1D6;
      uint32_t t = rol(a, 5) + f + e + k + w[i];
      e = d, d = c, c = rol(b, 30), b = a, a = t;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
  }
  for (int i = 0; i < 20; i++) out[i] = (uint8_t)(h[i / 4] >> (24 - 8 * (i % 4)));
}

// Each 3 bytes become 4 characters, padded with '=', and a zero byte ends the text. out needs room
// for that: 20 bytes give 28 + 1 = 29, the size of mp_ws_accept_key's result.
void base64(const uint8_t *in, size_t n, char *out) {
  static const char t[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t k = 0;
  for (size_t i = 0; i < n; i += 3) {
    uint32_t v = in[i] << 16 | (i + 1 < n ? in[i + 1] << 8 : 0) | (i + 2 < n ? in[i + 2] : 0);
    out[k++] = t[v >> 18 & 63];
    out[k++] = t[v >> 12 & 63];
    out[k++] = i + 1 < n ? t[v >> 6 & 63] : '=';
    out[k++] = i + 2 < n ? t[v & 63] : '=';
  }
  out[k] = 0;
}

} // namespace

// The suffix is fixed by the WebSocket standard. Both sides work out this value, so the joiner can
// tell that the answer belongs to the key it sent.
void mp_ws_accept_key(const char *key, char out[29]) {
  std::string s = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  uint8_t h[20];
  sha1((const uint8_t *)s.data(), s.size(), h);
  base64(h, 20, out);
}

// Returns 1 both when more bytes are needed and when the upgrade is done; p->ws tells the two
// apart. 0 means that the peer has been dropped.
int mp_ws_handshake(MpPeer *p) {
  MpBuf &in = p->raw;
  if (in.size() < 4) return 1;
  const char *d = (const char *)in.data();
  size_t n = in.size(), end = 0;
  for (size_t i = 0; i + 3 < n; i++)
    if (!memcmp(d + i, "\r\n\r\n", 4)) {
      end = i + 4;
      break;
    }
  if (!end) {
    if (n < 8001) return 1;
    mp_drop(p, "it sent something wrong");
    return 0;
  }
  // Header names are searched in the lowercase copy, but the key is cut from the original, because
  // its case counts. The positions match, since tolower changes no lengths.
  std::string head(d, std::min(end, (size_t)4095)), lower = head;
  for (char &c : lower) c = (char)tolower((unsigned char)c);
  size_t at = lower.find("sec-websocket-key:");
  std::string key;
  if (at != std::string::npos) {
    at += 18;
    while (at < head.size() && head[at] == ' ') at++;
    size_t stop = head.find('\r', at);
    key = head.substr(at, std::min(stop == std::string::npos ? head.size() - at : stop - at, (size_t)63));
  }
  // A request without a key is taken for an ordinary web visit and gets a short page.
  // Content-Length must follow the text: 45 characters and a line end make 47.
  if (key.empty()) {
    static const char page[] = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 47\r\n"
                               "Connection: close\r\n\r\nThis is a Vek game. Join it with the Vek app.\r\n";
    if (p->sock >= 0 && send(p->sock, page, sizeof page - 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
    }
    mp_drop(p, "it wasn't a player");
    return 0;
  }
  char accept[29];
  mp_ws_accept_key(key.c_str(), accept);
  std::string reply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Accept: ";
  reply += accept;
  reply += "\r\n\r\n";
  p->ws_out.append(reply.data(), reply.size());
  p->ws = 1;
  // Bytes after the blank line already belong to frames, so they move to ws_in before raw is
  // cleared. From here on raw holds only unframed payload.
  p->ws_in.append(in.data() + end, n - end);
  in.clear();
  return 1;
}

// Each call makes one whole frame. Only the 7-bit and 16-bit lengths are written, so n must stay
// below 65536: 300 goes out as 126, 1, 44. The longest header is 2 + 2 + 4 mask bytes, which fills
// head exactly.
void mp_ws_frame(MpPeer *p, int opcode, const uint8_t *bytes, size_t n) {
  uint8_t head[8];
  size_t k = 0;
  // A joining client masks what it sends, as every WebSocket client must.
  uint8_t mask = p->ws == 2 ? 0x80 : 0;
  head[k++] = (uint8_t)(0x80 | opcode);
  if (n < 126) head[k++] = (uint8_t)(mask | n);
  else {
    head[k++] = (uint8_t)(mask | 126);
    head[k++] = (uint8_t)(n >> 8);
    head[k++] = (uint8_t)n;
  }
  if (!mask) {
    p->ws_out.append(head, k);
    p->ws_out.append(bytes, n);
    return;
  }
  uint8_t key[4] = {0, 0, 0, 0};
  if (getrandom(key, 4, 0) != 4) {
  }  // the mask hides nothing secret: a failed draw leaves a zero mask
  memcpy(head + k, key, 4);
  p->ws_out.append(head, k + 4);
  // The masking works on a copy, so the caller's bytes stay as they were.
  std::string masked((const char *)bytes, n);
  for (size_t i = 0; i < n; i++) masked[i] = (char)(masked[i] ^ key[i & 3]);
  p->ws_out.append((const uint8_t *)masked.data(), n);
}

int mp_ws_games_url(const char *url) {
  const char *p = !strncmp(url, "wss://", 6) ? url + 6 : !strncmp(url, "ws://", 5) ? url + 5 : nullptr;
  if (!p) return 0;
  size_t host = strspn(p, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-");
  if (host == 0 || host > 253) return 0;
  p += host;
  if (*p == ':') {
    size_t digits = strspn(p + 1, "0123456789");
    if (digits == 0 || digits > 5) return 0;
    p += 1 + digits;
  }
  return p[0] == '\0' || (p[0] == '/' && p[1] == '\0');
}

int mp_ws_connect(const char *url, int games_rule, NetTls **tls_out, char *err, int err_size) {
  NetTls *tls = nullptr;
  *tls_out = nullptr;
  auto fail = [&](int fd, const char *why = nullptr) {
    tls_free(tls);
    if (fd >= 0) close(fd);
    if (err && err_size > 0) {
      if (why) snprintf(err, (size_t)err_size, "Couldn't reach the game at %.200s: %s.", url, why);
      else snprintf(err, (size_t)err_size, "Couldn't reach the game at %.200s.", url);
    }
    return -1;
  };
  // This closes nothing, so it may be used only before the socket and the TLS session exist; later
  // failures go through fail.
  auto refuse = [&](const char *why) {
    if (err && err_size > 0) snprintf(err, (size_t)err_size, "%s", why);
    return -1;
  };
  if (games_rule && !mp_ws_games_url(url)) return refuse(MP_JOIN_REFUSED_URL);
  bool secure = !strncmp(url, "wss://", 6);
  const char *rest = secure ? url + 6 : !strncmp(url, "ws://", 5) ? url + 5 : url;
  const char *slash = strchr(rest, '/');
  std::string host(rest, slash ? (size_t)(slash - rest) : strlen(rest));
  std::string path = slash ? slash : "/";
  // A space or line end in the path would break up the request line built below.
  if (host.size() > 255 || path.find_first_of("\r\n ") != std::string::npos) return fail(-1);
  int port = secure ? 443 : 80;
  size_t colon = host.rfind(':');
  if (colon != std::string::npos) {
    port = atoi(host.c_str() + colon + 1);
    host.resize(colon);
  }
  if (port <= 0 || port > 65535 || host.empty()) return fail(-1);
  // The web's rule: odd numeric spellings are refused before any look-up.
  if (games_rule && netaddr_host_odd(host.c_str())) return refuse(MP_JOIN_REFUSED_ADDRESS);
  addrinfo hints = {}, *res = nullptr;
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return fail(-1);
  // The address is copied out because the list it lies in is freed right after.
  sockaddr_in a = *(sockaddr_in *)res->ai_addr;
  freeaddrinfo(res);
  a.sin_port = htons((uint16_t)port);
  // The address connected to is the address checked.
  if (games_rule && !netaddr_game_ok((const sockaddr *)&a)) return refuse(MP_JOIN_REFUSED_ADDRESS);
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(-1);
  // Each single send or receive gives up after 8 seconds, so a silent server can't hold the join
  // forever.
  timeval tv = {8, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (connect(fd, (sockaddr *)&a, sizeof a) != 0) return fail(fd);
  if (secure) {
    // A certificate that fails ends the join: the game is never carried in plain text instead.
    char why[160];
    tls = tls_connect(fd, host.c_str(), 8000, why, sizeof why);
    if (!tls) return fail(fd, why);
  }
  uint8_t nonce[16];
  if (getrandom(nonce, sizeof nonce, 0) != (ssize_t)sizeof nonce) return fail(fd);
  char key[32];
  base64(nonce, sizeof nonce, key);
  char req[700];
  int n = snprintf(req, sizeof req,
                   "GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n",
                   path.c_str(), host.c_str(), port, key);
  // snprintf returns the length it would have needed, so a request that didn't fit is given up
  // rather than sent cut off.
  if (n <= 0 || n >= (int)sizeof req) return fail(fd);
  for (int sent = 0; sent < n;) {
    ssize_t r = net_send(fd, tls, req + sent, (size_t)(n - sent));
    if (r <= 0) return fail(fd);
    sent += (int)r;
  }
  // The answer is read a byte at a time so that nothing after its blank line is taken (over TLS
  // the rest of a record stays in the session for the connection's first reads).
  std::string answer;
  while (answer.size() < 2047 && (answer.size() < 4 || answer.compare(answer.size() - 4, 4, "\r\n\r\n") != 0)) {
    char ch;
    ssize_t r = net_recv(fd, tls, &ch, 1);
    if (r <= 0) return fail(fd);
    answer += ch;
  }
  char want[29];
  mp_ws_accept_key(key, want);
  // Besides the 101, the value worked out from this very key must be in the answer, so a server
  // that doesn't speak WebSocket isn't taken for a game.
  if (answer.find(" 101") == std::string::npos || answer.find(want) == std::string::npos) return fail(fd);
  *tls_out = tls;
  return fd;
}

// Takes whole frames from ws_in and appends their payload to raw. An incomplete frame stays
// untouched, and its header is read afresh on the next call. in_use is tested each round because
// handling a frame can drop the peer.
void mp_ws_unframe(MpPeer *p) {
  MpBuf &in = p->ws_in;
  while (p->in_use && in.size() >= 2) {
    uint8_t *f = in.data();
    size_t avail = in.size(), len = f[1] & 0x7f, hl = 2;
    if (len == 126) {
      if (avail < 4) return;
      len = (size_t)f[2] << 8 | f[3];
      hl = 4;
    } else if (len == 127) {
      if (avail < 10) return;
      uint64_t v = 0;
      for (int i = 2; i < 10; i++) v = v << 8 | f[i];
      // The size is judged while still 64 bits wide, before total is summed, so a huge announced
      // length can neither overflow nor keep the peer waiting for bytes.
      if (v > 131328) {
        mp_drop(p, "it sent something wrong");
        return;
      }
      len = (size_t)v;
      hl = 10;
    }
    int masked = f[1] & 0x80;
    size_t total = hl + (masked ? 4 : 0) + len;
    int opcode = f[0] & 0x0f;
    // Control frames carry at most 125 bytes.
    if (opcode >= 8 && len > 125) {
      mp_drop(p, "it sent something wrong");
      return;
    }
    // This has to come before the unmasking, which changes the buffer in place: a frame unmasked
    // early would be unmasked again on the next call and garbled. A masked frame of 300 bytes
    // needs 4 + 4 + 300 = 308.
    if (avail < total) return;
    uint8_t *payload = f + hl + (masked ? 4 : 0);
    if (masked)
      for (size_t i = 0; i < len; i++) payload[i] ^= f[hl + (i & 3)];
    if (opcode == 8) {
      mp_drop(p, "it closed");
      return;
    }
    // A ping is answered with a pong that carries the same bytes. Continuation, text and binary
    // frames are all appended alike, so a message split over several frames comes together in raw.
    if (opcode == 9) mp_ws_frame(p, 10, payload, len);
    else if (opcode <= 2) p->raw.append(payload, len);
    // Comes last because payload points into this buffer; frames of other kinds are skipped here
    // too.
    in.consume(total);
  }
}
