// wsclient.cpp - The WebSocket client that games' scripts use: ws:// over TCP or wss:// over TLS, whole text messages,
// no thread of its own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "mp.h"
#include "mp_internal.h"
#include "netaddr.h"
#include "online.h"
#include "tls.h"

// Opens a WebSocket connection, sends text messages and hands out received ones, with all state in
// one WsClient. wsc_open_game checks the address, connects, starts TLS if asked and performs the
// HTTP upgrade; only then does the caller get a client. wsc_recv_msg is meant to be called again
// and again: it takes frames from the bytes in hand, answers pings and close frames, and reads
// more without waiting. Sending can wait for a full socket. Errors end the connection through
// wsc_end but keep the object, which wsc_close must still delete.
struct WsClient {
  int fd = -1;
  NetTls *tls = nullptr;  // wss://: the session every byte passes through
  // Set once by wsc_end and not cleared again; from then on fd is -1 and must not be used.
  int closed = 0;
  std::string in;       // raw bytes read, not yet parsed
  std::string partial;  // a fragmented message being put together
};

namespace {

// Limits a single incoming frame and also the sum of a message's fragments.
constexpr size_t WSC_MSG_MAX = 1048576;
// Applies to each address tried, so a host with several dead addresses can take a multiple of it.
constexpr int WSC_CONNECT_MS = 5000;
// The TLS handshake and the HTTP upgrade each get this time separately.
constexpr int WSC_HANDSHAKE_MS = 8000;
constexpr int WSC_SEND_MS = 8000;

void wsc_say(char *msg, int size, const char *text) {
  if (msg && size > 0) snprintf(msg, (size_t)size, "%s", text);
}

// Waits up to ms for the socket to be ready for what the last transfer lacked (events without TLS).
bool wsc_wait(const WsClient *c, short events, int ms) {
  // A TLS session may have to read before it can write, or the reverse, so the session itself
  // names the events to wait for.
  struct pollfd p = {c->fd, c->tls ? tls_wants(c->tls) : events, 0};
  // A negative timeout would make poll wait forever, so a deadline already passed counts as not
  // ready.
  return ms > 0 && poll(&p, 1, ms) > 0;
}

// Writes all of data, waiting while the socket is full, for at most WSC_SEND_MS in all.
bool wsc_write_all(WsClient *c, const char *data, size_t n) {
  // One deadline serves the whole write: each wait gets only the time left, not a fresh 8 seconds.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(WSC_SEND_MS);
  while (n > 0) {
    ssize_t s = net_send(c->fd, c->tls, data, n);
    if (s > 0) {
      data += s;
      n -= (size_t)s;
      continue;
    }
    if (s < 0 && errno == EINTR) continue;
    if (s < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (!wsc_wait(c, POLLOUT, left)) return false;
      continue;
    }
    return false;
  }
  return true;
}

// One masked frame from the client.
bool wsc_send_frame(WsClient *c, int opcode, const char *data, size_t n) {
  std::string f;
  // The high bit marks a final frame, so outgoing messages are never split: opcode 1 gives the
  // byte 0x81.
  f += (char)(0x80 | opcode);
  // Lengths take the shortest of three forms, high byte first. For 300 bytes the length field is
  // 126 (with the mask bit set), then 1 and 44, as 1 * 256 + 44 = 300.
  if (n < 126) {
    f += (char)(0x80 | n);
  } else if (n < 65536) {
    f += (char)(0x80 | 126);
    f += (char)(n >> 8);
    f += (char)n;
  } else {
    f += (char)(0x80 | 127);
    for (int i = 7; i >= 0; i--) f += (char)((uint64_t)n >> (i * 8));
  }
  std::random_device rd;
  uint32_t mask = rd();
  unsigned char m[4] = {(unsigned char)(mask >> 24), (unsigned char)(mask >> 16), (unsigned char)(mask >> 8),
                        (unsigned char)mask};
  f.append(reinterpret_cast<char *>(m), 4);
  size_t start = f.size();
  f.append(data, n);
  // The mask covers the payload only, so its index counts from start and not from the frame's
  // first byte.
  for (size_t i = 0; i < n; i++) f[start + i] = (char)(f[start + i] ^ m[i % 4]);
  return wsc_write_all(c, f.data(), f.size());
}

// Frees the session before closing the socket it runs over. Resetting fd keeps a second call, as
// from wsc_close after an error, from closing a number that may since belong to another file.
// Bytes in c->in stay for wsc_recv_msg.
void wsc_end(WsClient *c) {
  c->closed = 1;
  tls_free(c->tls);
  c->tls = nullptr;
  if (c->fd >= 0) close(c->fd);
  c->fd = -1;
}

} // namespace

WsClient *wsc_open_game(const char *address, char *message, int message_size) {
  bool secure = strncmp(address, "wss://", 6) == 0;
  if (!secure && strncmp(address, "ws://", 5) != 0) {
    wsc_say(message, message_size, "that isn't a WebSocket address (ws:// or wss://)");
    return nullptr;
  }
  char host[300];
  netaddr_url_host(address, host, sizeof host);
  const char *auth = address + (secure ? 6 : 5);
  // The host part ends at the first of these characters: "host:8080/chat?x=1" splits into
  // "host:8080" and "/chat?x=1".
  size_t alen = strcspn(auth, "/?#");
  const char *at = nullptr;
  for (size_t i = 0; i < alen; i++)
    if (auth[i] == '@') at = auth + i;
  const char *hp = at ? at + 1 : auth;  // host and port
  size_t hplen = alen - (size_t)(hp - auth);
  int port = secure ? 443 : 80;
  const char *colon = (const char *)memchr(hp, ':', hplen);
  if (colon) {
    port = 0;
    for (const char *p = colon + 1; p < hp + hplen; p++) {
      // Testing port before the next digit is added keeps it from overflowing: it can't pass
      // 655359. A value such as 65536 leaves the loop and is rejected by the range check below.
      if (*p < '0' || *p > '9' || port > 65535) {
        port = 0;
        break;
      }
      port = port * 10 + (*p - '0');
    }
  }
  // A query straight after the host still needs a path, so "?x=1" becomes "/?x=1". A fragment is
  // cut off next, as it isn't sent to servers.
  std::string path = auth[alen] == '/' ? std::string(auth + alen) : "/" + std::string(auth + alen);
  size_t hash = path.find('#');
  if (hash != std::string::npos) path.resize(hash);
  if (host[0] == '\0' || port < 1 || port > 65535) {
    wsc_say(message, message_size, "that isn't a WebSocket address (ws:// or wss://)");
    return nullptr;
  }
  char reach[160];
  snprintf(reach, sizeof reach, "couldn't reach %.60s", host);
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo *res = nullptr;
  char portText[8];
  snprintf(portText, sizeof portText, "%d", port);
  if (getaddrinfo(host, portText, &hints, &res) != 0 || !res) {
    char m[160];
    snprintf(m, sizeof m, "couldn't find %.60s (is the internet on?)", host);
    wsc_say(message, message_size, m);
    return nullptr;
  }
  int fd = -1;
  // One refused address is enough to choose the message about local networks, but only when no
  // other address could be connected.
  bool refused = false;
  for (struct addrinfo *r = res; r && fd < 0; r = r->ai_next) {
    // The address connected to is the address checked: a name that resolves to a private
    // address the second time reaches nothing.
    if (!netaddr_game_ok(r->ai_addr)) {
      refused = true;
      continue;
    }
    fd = socket(r->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    bool ok = connect(fd, r->ai_addr, r->ai_addrlen) == 0;
    if (!ok && errno == EINPROGRESS) {
      struct pollfd p = {fd, POLLOUT, 0};
      int err = 0;
      socklen_t el = sizeof err;
      // A writable socket only means that the attempt has finished; SO_ERROR tells whether it
      // succeeded.
      ok = poll(&p, 1, WSC_CONNECT_MS) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &el) == 0 && err == 0;
    }
    if (!ok) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(res);
  if (fd < 0) {
    wsc_say(message, message_size,
            refused ? "games can only reach websites on the internet, not this computer or its network" : reach);
    return nullptr;
  }
  int one = 1;
  // Small messages go out at once instead of being held back to be joined with later ones.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  NetTls *tls = nullptr;
  if (secure) {
    // The session runs over the very socket whose address was checked above; a certificate
    // that fails ends the attempt, there is no falling back to plain text.
    char why[160];
    tls = tls_connect(fd, host, WSC_HANDSHAKE_MS, why, sizeof why);
    if (!tls) {
      close(fd);
      char m[256];
      snprintf(m, sizeof m, "couldn't connect securely to %.60s: %s", host, why);
      wsc_say(message, message_size, m);
      return nullptr;
    }
  }

  unsigned char nonce[16];
  std::random_device rd;
  for (unsigned char &b : nonce) b = (unsigned char)rd();
  char key64[25];
  base64(nonce, sizeof nonce, key64);
  std::string key = key64;
  // Taken from the address as written, so a port stays in the header while anything up to the last
  // '@' is left out.
  std::string hostHeader(hp, hplen);
  std::string req = "GET " + path + " HTTP/1.1\r\nHost: " + hostHeader +
                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                    "\r\nSec-WebSocket-Version: 13\r\nUser-Agent: Vek/1\r\n\r\n";
  // The client owns the socket and the session from here on, so later failures clean up through
  // wsc_end.
  WsClient *c = new WsClient();
  c->fd = fd;
  c->tls = tls;
  std::string answer;
  bool ok = wsc_write_all(c, req.data(), req.size());
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(WSC_HANDSHAKE_MS);
  while (ok && answer.find("\r\n\r\n") == std::string::npos) {
    // Stops a server that keeps sending without ever finishing its header.
    if (answer.size() > 16384) ok = false;
    char buf[2048];
    ssize_t got = net_recv(fd, c->tls, buf, sizeof buf);
    if (got > 0) {
      answer.append(buf, (size_t)got);
    } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (!wsc_wait(c, POLLIN, left)) ok = false;
    } else {
      ok = false;
    }
  }
  if (ok) {
    size_t head = answer.find("\r\n\r\n");
    c->in = answer.substr(head + 4);  // frames that came with the answer
    // Keeps the last line's CRLF, so the search for the end of the accept value finds one even on
    // the last header.
    std::string h = answer.substr(0, head + 2);
    char accept[29];
    mp_ws_accept_key(key.c_str(), accept);
    // Header names are matched without regard to case, but the value is cut from h, because base64
    // is case-sensitive. Both strings have the same length, so positions agree.
    std::string lower;
    for (char ch : h) lower += (char)tolower((unsigned char)ch);
    size_t a = lower.find("\r\nsec-websocket-accept:");
    std::string got;
    if (a != std::string::npos) {
      // 23 is the length of the text searched for, with its CRLF and colon.
      size_t v = a + 23;
      while (v < h.size() && h[v] == ' ') v++;
      got = h.substr(v, h.find("\r\n", v) - v);
      while (!got.empty() && got.back() == ' ') got.pop_back();
    }
    ok = h.compare(0, 12, "HTTP/1.1 101") == 0 && got == accept;
  }
  if (!ok) {
    wsc_end(c);
    delete c;
    char m[160];
    snprintf(m, sizeof m, "%.60s didn't open a WebSocket", host);
    wsc_say(message, message_size, m);
    return nullptr;
  }
  return c;
}

int wsc_send_text(WsClient *c, const char *data, int len) {
  if (!c || c->closed || len < 0) return 0;
  // After a failed write part of the frame may already be sent, and another frame would be read as
  // its remainder, so the connection ends.
  if (!wsc_send_frame(c, 1, data, (size_t)len)) {
    wsc_end(c);
    return 0;
  }
  return 1;
}

// Returns 1 with one whole message in a malloc'd buffer that passes to the caller, 0 when there is
// none yet, and -1 when the connection is over. data and len are set only with 1.
int wsc_recv_msg(WsClient *c, char **data, int *len) {
  if (!c) return -1;
  for (;;) {
    // Parse one frame from what was read.
    const std::string &b = c->in;
    if (b.size() >= 2) {
      unsigned char b0 = (unsigned char)b[0], b1 = (unsigned char)b[1];
      size_t pos = 2;
      uint64_t n = b1 & 0x7F;
      bool have = true;
      if (n == 126) {
        have = b.size() >= 4;
        if (have) n = (uint64_t)(unsigned char)b[2] << 8 | (unsigned char)b[3], pos = 4;
      } else if (n == 127) {
        have = b.size() >= 10;
        if (have) {
          n = 0;
          for (int i = 0; i < 8; i++) n = n << 8 | (unsigned char)b[2 + i];
          pos = 10;
        }
      }
      unsigned char mask[4] = {0, 0, 0, 0};
      bool masked = (b1 & 0x80) != 0;
      if (have && masked) {
        have = b.size() >= pos + 4;
        if (have) memcpy(mask, b.data() + pos, 4), pos += 4;
      }
      // Checked before the payload has arrived, so an oversized frame is refused on its header
      // alone and pos + n below can't overflow.
      if (have && n > WSC_MSG_MAX) {
        wsc_end(c);  // a message larger than a game may receive
        c->in.clear();
        return -1;
      }
      if (have && b.size() >= pos + n) {
        std::string payload = b.substr(pos, (size_t)n);
        if (masked)
          for (size_t i = 0; i < payload.size(); i++) payload[i] = (char)(payload[i] ^ mask[i % 4]);
        // The frame leaves the buffer before it is acted on, so each continue below starts at the
        // next one.
        c->in.erase(0, pos + (size_t)n);
        int op = b0 & 0x0F;
        bool fin = (b0 & 0x80) != 0;
        if (op == 8) {  // close: answer it and end
          // Echoes at most the two bytes of the status code, without any reason text that follows.
          if (!c->closed) wsc_send_frame(c, 8, payload.data(), payload.size() < 2 ? payload.size() : 2);
          wsc_end(c);
          c->in.clear();
          return -1;
        }
        if (op == 9) {  // ping
          if (!c->closed) wsc_send_frame(c, 10, payload.data(), payload.size());
          // Control frames may come between the fragments of a message; partial is left untouched
          // by them.
          continue;
        }
        if (op == 10) continue;  // pong
        if (op == 1 || op == 2 || op == 0) {
          if (c->partial.size() + payload.size() > WSC_MSG_MAX) {
            wsc_end(c);
            c->in.clear();
            return -1;
          }
          c->partial += payload;
          if (!fin) continue;
          // The extra byte holds a zero that len doesn't count, so text can be used as a C string.
          char *out = static_cast<char *>(malloc(c->partial.size() + 1));
          if (!out) return 0;
          memcpy(out, c->partial.data(), c->partial.size());
          out[c->partial.size()] = '\0';
          *data = out;
          *len = (int)c->partial.size();
          c->partial.clear();
          return 1;
        }
        wsc_end(c);  // an opcode no server may send
        c->in.clear();
        return -1;
      }
    }
    // Tested only after parsing, so whole messages received before a failed send are still handed
    // out.
    if (c->closed) return -1;
    // Read what has arrived, without waiting.
    char buf[16384];
    ssize_t got = net_recv(c->fd, c->tls, buf, sizeof buf);
    if (got > 0) {
      c->in.append(buf, (size_t)got);
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    wsc_end(c);
    // Bytes left here are an incomplete frame. This call answers 0 and the next one, finding
    // closed set, answers -1.
    return c->in.empty() ? -1 : 0;
  }
}

void wsc_close(WsClient *c) {
  if (!c) return;
  // The two bytes are 1000 (3 * 256 + 232), the status code for a normal close. The server's
  // answer isn't waited for.
  if (!c->closed) wsc_send_frame(c, 8, "\x03\xe8", 2);
  wsc_end(c);
  delete c;
}
