// online_net.cpp - Games' own TCP and UDP sockets and name look-ups, under the address rules and rate limits.
#include "online_api.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "api.h"
#include "jobslots.h"
#include "lauxlib.h"
#include "lua.h"
#include "netaddr.h"
#include "perms.h"
#include "state.h"

namespace {

// Gives scripts TCP connections, listeners, UDP sockets and IPv4 look-ups, named by integer ids
// that stand for slots in two tables. The steps that may block, look-up and connect, run as jobs
// that hand their results over through jobslots_finish; the rest happens on non-blocking sockets
// inside the script's call. TCP bytes move only when the script reads or sends, since both go
// through raw_pump. Sends are metered per socket against raw_clock. A closed socket keeps its
// record, so unread bytes and the reason stay available until the slot is let go.
constexpr int RAW_SLOTS = 16;
constexpr int RES_SLOTS = 8;
constexpr size_t RAW_RECV_MAX = 1048576;
constexpr size_t RAW_SEND_MAX = 2097152;
constexpr size_t RAW_DGRAM_MAX = 8192;
constexpr int RAW_ACCEPT_BATCH = 16;
constexpr int RAW_RECVFROM_BATCH = 200;
constexpr int RAW_CONNECT_MS = 6000;

enum { RAW_TCP = 1, RAW_LISTEN = 2, RAW_UDP = 3 };
enum { RAW_CONNECTING = 1, RAW_OPEN = 2, RAW_CLOSED = 3 };

// A socket: connecting while its connect job holds it (state RAW_CONNECTING), then open or closed.
struct RawSock : JobRecord {
  int kind, state;
  int fd = -1;
  char host[256];
  char message[160];
  int port;
  uint32_t peer_addr;
  int peer_port;
  std::string recv, send;
  // Allowances left for sends and bytes, with the clock value of the last refill. The start values
  // are a full UDP burst; TCP may build up to 2000 sends and 2097152 bytes.
  double calls = 400, bytes = 1048576, last;
};

// A name look-up: done once its job no longer holds it.
struct RawRes : JobRecord {
  char name[256];
  char result[16];
};

void raw_free(JobRecord *r);
void res_free(JobRecord *r) { delete static_cast<RawRes *>(r); }

JobRecord *raw_table[RAW_SLOTS];
JobSlots raws = {raw_table, RAW_SLOTS, raw_free};
JobRecord *res_table[RES_SLOTS];
JobSlots res_slots = {res_table, RES_SLOTS, res_free};
// Game time at the latest send call on any socket. A new socket counts from this value, not from
// the moment it was made.
double raw_clock;

void raw_nonblock(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }
void raw_nodelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void raw_free(JobRecord *r) {
  RawSock *s = static_cast<RawSock *>(r);
  if (s->fd >= 0) close(s->fd);
  delete s;
}

int raw_free_slot() { return jobslots_free_slot(&raws); }

RawSock *raw_new(int kind, int state) {
  RawSock *s = new RawSock();
  s->kind = kind;
  s->state = state;
  s->last = raw_clock;
  return s;
}

// Looks the host up, checks the address, then connects, which may block for seconds. Results stay
// in locals until jobslots_finish, because scripts can ask about the record meanwhile; before that
// the job only reads host and port from it.
void raw_connect_job(void *arg) {
  RawSock *s = static_cast<RawSock *>(arg);
  char msg[160] = "";
  int fd = -1;
  uint32_t addr = 0;
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo *res = nullptr;
  if (getaddrinfo(s->host, nullptr, &hints, &res) != 0 || !res) {
    snprintf(msg, sizeof msg, "couldn't find %.60s (is the internet on?)", s->host);
  } else {
    sockaddr_in sa = *reinterpret_cast<sockaddr_in *>(res->ai_addr);
    addr = ntohl(sa.sin_addr.s_addr);
    sa.sin_port = htons((uint16_t)s->port);
    // The rule is applied to the address found, not the name, and the connect below uses that same
    // address without a second look-up. Only the first address found is tried.
    if (const char *why = netaddr_raw_refusal(addr, s->port)) {
      snprintf(msg, sizeof msg, "%s", why);
    } else if ((fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) < 0) {
      snprintf(msg, sizeof msg, "couldn't open a connection");
    } else {
      raw_nonblock(fd);
      bool ok = connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
      // A non-blocking connect normally reports EINPROGRESS. POLLOUT then means the attempt ended,
      // not that it worked, so SO_ERROR must also be 0; no event within 6000 ms counts as a
      // failure.
      if (!ok && errno == EINPROGRESS) {
        struct pollfd p = {fd, POLLOUT, 0};
        int err = 0;
        socklen_t el = sizeof err;
        ok = poll(&p, 1, RAW_CONNECT_MS) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &el) == 0 && err == 0;
      }
      if (ok) {
        raw_nodelay(fd);
      } else {
        close(fd);
        fd = -1;
        snprintf(msg, sizeof msg, "nothing answered at %.60s port %d", s->host, s->port);
      }
    }
  }
  if (res) freeaddrinfo(res);
  struct Made {
    int fd;
    uint32_t addr;
    const char *msg;
  } made = {fd, addr, msg};
  // Hands all results over in one step. The copy takes the whole 160 bytes of msg, so msg and
  // RawSock::message must stay the same size.
  bool kept = jobslots_finish(s, [](JobRecord *rec, void *made_arg) {
    RawSock *q = static_cast<RawSock *>(rec);
    Made *m = static_cast<Made *>(made_arg);
    q->fd = m->fd;
    q->peer_addr = m->addr;
    q->peer_port = q->port;
    memcpy(q->message, m->msg, sizeof q->message);
    q->state = m->fd >= 0 ? RAW_OPEN : RAW_CLOSED;
  }, &made);
  // When the record was not kept, the job must close the socket and delete the record itself;
  // otherwise both would leak.
  if (!kept) {
    if (fd >= 0) close(fd);
    delete s;
  }
}

// The record of a script's id at argument 1 with its state (connecting while a connect job
// still holds it); null for an id outside 1..16 or an empty slot.
RawSock *raw_get(lua_State *L, int *state) {
  int running = 0;
  RawSock *s = static_cast<RawSock *>(jobslots_get(&raws, luaL_checkinteger(L, 1), &running));
  if (s) *state = running ? RAW_CONNECTING : s->state;
  return s;
}

// Leaves recv alone, so bytes that came before the close can still be read. Setting fd to -1 keeps
// raw_free from closing the number again, which by then could belong to another socket.
void raw_close_with(RawSock *s, const char *msg) {
  if (s->fd >= 0) close(s->fd);
  s->fd = -1;
  snprintf(s->message, sizeof s->message, "%s", msg);
  s->state = RAW_CLOSED;  // only open records get here: no job writes them any more
}

// Moves bytes both ways on an open TCP connection until the socket would block.
void raw_pump(RawSock *s) {
  // Queued bytes go out first, at most 64 KB a call, and a partial send drops only what the kernel
  // took. Whatever a full socket buffer leaves behind waits for the script's next read or send.
  while (!s->send.empty()) {
    size_t n = s->send.size() < 65536 ? s->send.size() : 65536;
    ssize_t sent = ::send(s->fd, s->send.data(), n, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      raw_close_with(s, "the connection broke");
      return;
    }
    s->send.erase(0, (size_t)sent);
  }
  char buf[16384];
  // The size is tested before each recv of up to 16384 bytes, so the buffer can pass the limit:
  // 1048575 waiting plus 16384 gives 1064959. l_netRead hands out the surplus on its next call.
  while (s->recv.size() < RAW_RECV_MAX) {
    ssize_t got = ::recv(s->fd, buf, sizeof buf, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) raw_close_with(s, "the connection broke");
      return;
    }
    if (got == 0) {
      raw_close_with(s, "the other side closed it");
      return;
    }
    // Reserves double the need plus 4096, so a long stream isn't moved on each append: from empty,
    // 16384 bytes reserve 36864, which holds the next 16384 too.
    if (s->recv.capacity() < s->recv.size() + (size_t)got) s->recv.reserve((s->recv.size() + (size_t)got) * 2 + 4096);
    s->recv.append(buf, (size_t)got);
  }
}

} // namespace

int l_netTcp(lua_State *L) {
  const char *host = luaL_checkstring(L, 1);
  lua_Integer port = luaL_checkinteger(L, 2);
  if (!perms_ok(PERM_DIRECT)) return api_fail(L, "no");
  int slot = raw_free_slot();
  if (slot < 0) {
    lua_pushnil(L);
    lua_pushfstring(L, "a game can have %d connections at most", RAW_SLOTS);
    return 2;
  }
  if (port < 1 || port > 65535) return api_fail(L, "a port is a number from 1 to 65535");
  RawSock *s = raw_new(RAW_TCP, RAW_CONNECTING);
  snprintf(s->host, sizeof s->host, "%s", host);
  s->port = (int)port;
  lua_pushinteger(L, jobslots_start(&raws, slot, s, raw_connect_job));
  return 1;
}

namespace {

// Shared by listeners and UDP sockets, which open right here without a job. Returns the id and the
// port really bound.
int raw_bound(lua_State *L, int kind, lua_Integer port) {
  if (!perms_ok(PERM_DIRECT)) return api_fail(L, "no");
  int slot = raw_free_slot();
  if (slot < 0) {
    lua_pushnil(L);
    lua_pushfstring(L, "a game can have %d connections at most", RAW_SLOTS);
    return 2;
  }
  // Port 0 is let through for UDP only: the system then picks a free port. A listener asking for 0
  // fails the range check.
  if (kind == RAW_LISTEN || port != 0) {
    if (port < 1024 || port > 65535) return api_fail(L, "games can listen on ports 1024 to 65535");
    if (netaddr_port_denied((int)port)) return api_fail(L, "games can't use that port");
  }
  int fd = socket(AF_INET, (kind == RAW_LISTEN ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
  if (fd < 0) return api_fail(L, "couldn't open a connection");
  sockaddr_in sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_ANY);
  sa.sin_port = htons((uint16_t)port);
  if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || (kind == RAW_LISTEN && listen(fd, 8) != 0)) {
    close(fd);
    lua_pushnil(L);
    lua_pushfstring(L, "port %d is in use", (int)port);
    return 2;
  }
  raw_nonblock(fd);
  socklen_t sl = sizeof sa;
  // Reads the bound port back, because after a request for port 0 the address in sa still holds 0.
  getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &sl);
  RawSock *s = raw_new(kind, RAW_OPEN);
  s->fd = fd;
  s->port = ntohs(sa.sin_port);
  lua_pushinteger(L, jobslots_put(&raws, slot, s));
  lua_pushinteger(L, s->port);
  return 2;
}

} // namespace

int l_netListen(lua_State *L) { return raw_bound(L, RAW_LISTEN, luaL_checkinteger(L, 1)); }
int l_netUdp(lua_State *L) { return raw_bound(L, RAW_UDP, luaL_optinteger(L, 1, 0)); }

// Gives 0 while connecting, 1 when open, and -1 with the reason when closed. It doesn't touch the
// socket, so a lost connection shows here only after a read or send has noticed it.
int l_netState(lua_State *L) {
  int state = 0;
  RawSock *s = raw_get(L, &state);
  if (!s) {
    lua_pushinteger(L, -1);
    lua_pushstring(L, "it's closed");
  } else if (state == RAW_CLOSED) {
    lua_pushinteger(L, -1);
    lua_pushstring(L, s->message[0] ? s->message : "the connection closed");
  } else {
    lua_pushinteger(L, state == RAW_CONNECTING ? 0 : 1);
    lua_pushstring(L, "");
  }
  return 2;
}

int l_netRead(lua_State *L) {
  int state = 0;
  RawSock *s = raw_get(L, &state);
  if (!s || s->kind != RAW_TCP) {
    lua_pushstring(L, "");
    lua_pushboolean(L, 1);
    return 2;
  }
  if (state == RAW_OPEN) {
    raw_pump(s);
    state = s->state;
  }
  size_t n = s->recv.size() < RAW_RECV_MAX ? s->recv.size() : RAW_RECV_MAX;
  if (state == RAW_CONNECTING) n = 0;
  lua_pushlstring(L, s->recv.data(), n);
  s->recv.erase(0, n);
  // The end is reported only once nothing is left: if 5 bytes and a close have arrived, the first
  // call gives those 5 and false, the next gives "" and true.
  lua_pushboolean(L, n == 0 && state == RAW_CLOSED);
  return 2;
}

namespace {

// Refills a pair of buckets for the time since the last send (the socket clock).
void raw_refill(RawSock *s, double call_rate, double call_cap, double byte_rate, double byte_cap, bool cap_calls) {
  double elapsed = raw_clock - s->last;
  if (elapsed < 0) elapsed = 0;  // game time starts again with every game
  s->last = raw_clock;
  // With rates of 1000 and 1048576, half a second turns a fresh socket's 400 sends and 1048576
  // bytes into 900 and 1572864.
  s->calls += call_rate * elapsed;
  s->bytes += byte_rate * elapsed;
  if (cap_calls && s->calls > call_cap) s->calls = call_cap;
  if (s->bytes > byte_cap) s->bytes = byte_cap;
}

} // namespace

int l_netSend(lua_State *L) {
  int state = 0;
  RawSock *s = raw_get(L, &state);
  size_t n;
  const char *data = luaL_checklstring(L, 2, &n);
  raw_clock = g_engine.time;
  if (!s || s->kind != RAW_TCP || state != RAW_OPEN) return api_fail(L, "it isn't open");
  if (s->send.size() + n > RAW_SEND_MAX) return api_fail(L, "sending too much at once (the other side isn't keeping up)");
  raw_refill(s, 1000, 2000, 1048576, 2097152, false);
  bool allowed;
  if (s->calls > 2000) {
    s->calls = 2000;
    allowed = true;
  } else {
    allowed = s->calls >= 1;
  }
  if (!allowed || (double)n > s->bytes) return api_fail(L, "sending too fast (1 MB a second at most)");
  s->calls -= 1;
  s->bytes -= (double)n;
  s->send.append(data, n);
  raw_pump(s);
  // True means the bytes were queued, not that they arrived: raw_pump may even have closed the
  // socket just now.
  lua_pushboolean(L, 1);
  return 1;
}

int l_netAccept(lua_State *L) {
  int state = 0;
  RawSock *s = raw_get(L, &state);
  lua_newtable(L);
  if (!s || s->kind != RAW_LISTEN || state != RAW_OPEN) return 1;
  int n = 0;
  for (int i = 0; i < RAW_ACCEPT_BATCH; i++) {
    sockaddr_in sa;
    socklen_t sl = sizeof sa;
    int fd = accept4(s->fd, reinterpret_cast<sockaddr *>(&sa), &sl, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) break;
    int slot = raw_free_slot();
    // With no slot left, the connection just taken is closed and the loop ends; others still
    // waiting stay in the listener's queue.
    if (slot < 0) {
      close(fd);
      break;
    }
    raw_nodelay(fd);
    RawSock *c = raw_new(RAW_TCP, RAW_OPEN);
    c->fd = fd;
    c->peer_addr = ntohl(sa.sin_addr.s_addr);
    c->peer_port = ntohs(sa.sin_port);
    c->port = c->peer_port;
    inet_ntop(AF_INET, &sa.sin_addr, c->host, sizeof c->host);
    lua_pushinteger(L, jobslots_put(&raws, slot, c));
    lua_rawseti(L, -2, ++n);
  }
  return 1;
}

int l_netRecvFrom(lua_State *L) {
  int state = 0;
  RawSock *s = raw_get(L, &state);
  lua_newtable(L);
  if (!s || s->kind != RAW_UDP || state != RAW_OPEN) return 1;
  // Large enough for the biggest UDP payload over IPv4, so no packet is cut. Being static keeps 64
  // KB off the stack, and each packet overwrites the last.
  static char buf[65536];
  for (int i = 1; i <= RAW_RECVFROM_BATCH; i++) {
    sockaddr_in sa;
    socklen_t sl = sizeof sa;
    ssize_t got = recvfrom(s->fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&sa), &sl);
    // Only a negative result ends the batch: 0 is a valid empty packet and is listed with an empty
    // string.
    if (got < 0) break;
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
    lua_createtable(L, 3, 0);
    lua_pushlstring(L, buf, (size_t)got);
    lua_rawseti(L, -2, 1);
    lua_pushstring(L, text);
    lua_rawseti(L, -2, 2);
    lua_pushinteger(L, ntohs(sa.sin_port));
    lua_rawseti(L, -2, 3);
    lua_rawseti(L, -2, i);
  }
  return 1;
}

namespace {

// Parses exactly four dot-separated decimal numbers of at most 255 each.
bool raw_dotted(const char *s, uint32_t *out) {
  uint32_t a = 0;
  for (int part = 0; part < 4; part++) {
    if (part > 0 && *s++ != '.') return false;
    if (*s < '0' || *s > '9') return false;
    unsigned v = 0;
    int digits = 0;
    while (*s >= '0' && *s <= '9') {
      v = v * 10 + (unsigned)(*s++ - '0');
      if (++digits > 3) return false;
    }
    if (v > 255) return false;
    a = a << 8 | v;
  }
  if (*s != '\0') return false;
  *out = a;
  return true;
}

} // namespace

int l_netSendTo(lua_State *L) {
  int state = 0;
  RawSock *s = raw_get(L, &state);
  const char *address = luaL_checkstring(L, 2);
  lua_Integer port = luaL_checkinteger(L, 3);
  size_t n;
  const char *data = luaL_checklstring(L, 4, &n);
  raw_clock = g_engine.time;
  if (!s || s->kind != RAW_UDP || state != RAW_OPEN) return api_fail(L, "it isn't open");
  uint32_t a;
  if (!raw_dotted(address, &a))
    return api_fail(L, "the address must be numbers like 203.0.113.5 (Net:Resolve turns a name into one)");
  // A port out of range becomes 0 before the check; simply cut to 16 bits, 65616 would turn into
  // 80.
  int p = port < 0 || port > 65535 ? 0 : (int)port;
  if (const char *why = netaddr_raw_refusal(a, p)) return api_fail(L, why);
  if (n > RAW_DGRAM_MAX) return api_fail(L, "a packet can be 8 KB at most");
  raw_refill(s, 200, 400, 524288, 1048576, true);
  if (s->calls < 1 || s->bytes < (double)n) return api_fail(L, "sending too fast (200 packets a second at most)");
  s->calls -= 1;
  s->bytes -= (double)n;
  sockaddr_in sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(a);
  sa.sin_port = htons((uint16_t)p);
  sendto(s->fd, data, n, MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
  lua_pushboolean(L, 1);
  return 1;
}

int l_netPeer(lua_State *L) {
  int state = 0;
  RawSock *s = raw_get(L, &state);
  if (!s || s->kind != RAW_TCP || state == RAW_CONNECTING || s->peer_port == 0) {
    lua_pushstring(L, "0.0.0.0");
    lua_pushinteger(L, 0);
    return 2;
  }
  in_addr ia;
  ia.s_addr = htonl(s->peer_addr);
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &ia, text, sizeof text);
  lua_pushstring(L, text);
  lua_pushinteger(L, s->peer_port);
  return 2;
}

int l_netClose(lua_State *L) {
  lua_Integer id = luaL_checkinteger(L, 1);
  if (id >= 1 && id <= RAW_SLOTS) jobslots_let_go(&raws, (int)id - 1);
  return 0;
}

namespace {

// Blocking IPv4 look-up into out (16 bytes); "" when not found.
void raw_resolve(const char *host, char out[16]) {
  out[0] = '\0';
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo *res = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &res) == 0 && res)
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(res->ai_addr)->sin_addr, out, 16);
  if (res) freeaddrinfo(res);
}

void res_job(void *arg) {
  RawRes *r = static_cast<RawRes *>(arg);
  char out[16];
  raw_resolve(r->name, out);
  bool kept = jobslots_finish(r, [](JobRecord *rec, void *made_arg) {
    memcpy(static_cast<RawRes *>(rec)->result, made_arg, sizeof RawRes::result);
  }, out);
  if (!kept) delete r;
}

} // namespace

int l_netResolve(lua_State *L) {
  size_t n;
  const char *name = luaL_checklstring(L, 1, &n);
  if (!perms_ok(PERM_DIRECT)) return api_fail(L, "no");
  if (n > 250) return api_fail(L, "that name is too long");
  int slot = jobslots_free_slot(&res_slots);
  if (slot < 0) return api_fail(L, "busy");
  RawRes *r = new RawRes();
  snprintf(r->name, sizeof r->name, "%s", name);
  lua_pushinteger(L, jobslots_start(&res_slots, slot, r, res_job));
  return 1;
}

// Returns no value while the look-up runs, then the address, or "" when nothing was found or the
// id is unknown. The answer can be fetched once, as fetching it gives up the slot.
int l_netResolvePoll(lua_State *L) {
  lua_Integer id = luaL_checkinteger(L, 1);
  int running = 0;
  RawRes *r = static_cast<RawRes *>(jobslots_get(&res_slots, id, &running));
  if (!r) {
    lua_pushstring(L, "");
    return 1;
  }
  if (running) return 0;
  lua_pushstring(L, r->result);
  // Must come after lua_pushstring, which copies the text: letting the slot go may free r.
  jobslots_let_go(&res_slots, (int)id - 1);
  return 1;
}

void online_net_close_all() {
  jobslots_reset(&raws);
  // Otherwise sockets of the next game, whose time starts again, would begin with the old game's
  // clock.
  raw_clock = 0;
}

void online_net_resolve_reset() { jobslots_reset(&res_slots); }
