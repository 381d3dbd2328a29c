// mp_lan.cpp - Join codes, the host's LAN address, LAN announcements and the discovery list.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mp_internal.h"
#include "mp_wire.h"

// Turns a host's IPv4 address and port into a short join code and back, and lets games on a local
// network find each other over UDP. The host sends a text line of fields split by '|' from
// g_mp.usock; a searching player opens g_mp.dsock, polls it into a list the caller owns, then
// closes it. Polling builds each entry's join code from the packet's source address and the port
// in its text. Addresses are handled in host byte order and swapped only at the socket calls.
static const char ALPHA[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

void mp_encode(uint32_t address, int port, char *buf, int size) {
  uint64_t v = (uint64_t)address << 16 | (uint16_t)port;
  char c[10];
  for (int i = 9; i >= 0; i--) {
    c[i] = ALPHA[v & 31];
    v >>= 5;
  }
  snprintf(buf, (size_t)size, "%.5s-%.5s", c, c + 5);
}

// Tries a dotted address, then localhost, then a join code. Returns 0 without touching the outputs
// when none fits; a missing port becomes 47800.
int mp_decode(const char *text, uint32_t *address, int *port) {
  unsigned a, b, c, d, p = 47800;
  int got = sscanf(text, "%u.%u.%u.%u:%u", &a, &b, &c, &d, &p);
  if (got >= 4 && a <= 255 && b <= 255 && c <= 255 && d <= 255) {
    if (got < 5) p = 47800;
    if (p == 0 || p > 65535) return 0;
    *address = a << 24 | b << 16 | c << 8 | d;
    *port = (int)p;
    return 1;
  }
  if (!strncmp(text, "localhost", 9)) {
    unsigned q = 47800;
    if (text[9] == ':' && sscanf(text + 10, "%u", &q) != 1) q = 47800;
    if (q == 0 || q > 65535) return 0;
    *address = 0x7f000001;
    *port = (int)q;
    return 1;
  }
  uint64_t v = 0;
  int n = 0;
  for (const char *s = text; *s; s++) {
    char ch = *s;
    if (ch == '-' || ch == ' ') continue;
    if (ch >= 'a' && ch <= 'z') ch = (char)(ch - 32);
    if (ch == 'O') ch = '0';
    if (ch == 'I' || ch == 'L') ch = '1';
    const char *at = ch ? strchr(ALPHA, ch) : nullptr;
    // Stops at an eleventh digit, before it could shift the first ones upwards.
    if (!at || n == 10) return 0;
    v = v << 5 | (uint64_t)(at - ALPHA);
    n++;
  }
  // Ten digits carry 50 bits but a code uses 48, so a first digit above 7 is refused, as is port
  // 0.
  if (n != 10 || (v & 0xffff) == 0 || v >> 48) return 0;
  *port = (int)(v & 0xffff);
  *address = (uint32_t)(v >> 16);
  return 1;
}

uint32_t mp_lan_ip() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0x7f000001;
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(53);
  a.sin_addr.s_addr = htonl(0x08080808); // any routable address: connecting a UDP socket sends nothing
  uint32_t ip = 0;
  if (connect(fd, (sockaddr *)&a, sizeof a) == 0) {
    sockaddr_in me = {};
    socklen_t len = sizeof me;
    if (getsockname(fd, (sockaddr *)&me, &len) == 0) ip = ntohl(me.sin_addr.s_addr);
  }
  close(fd);
  return ip ? ip : 0x7f000001;
}

static void send_to(const char *msg, size_t n, uint32_t ip) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(MP_LAN_PORT);
  a.sin_addr.s_addr = htonl(ip);
  if (sendto(g_mp.usock, msg, n, MSG_DONTWAIT, (sockaddr *)&a, sizeof a) < 0) {
  }
}

void mp_announce() {
  if (g_mp.usock < 0 || g_mp.access_mode == 1) return;
  char msg[300];
  int n = snprintf(msg, sizeof msg, "VEKGAME3|%d|%d|%d|%s|%s", g_mp.host_port, mp_players(), g_mp.max_players,
                   g_mp.my_name, g_mp.game_name);
  if (n < 0) return;
  // snprintf returns the untruncated length, which may exceed what msg holds.
  if (n > 299) n = 299;
  send_to(msg, (size_t)n, 0xffffffff);
  send_to(msg, (size_t)n, 0x7f000001);
  ifaddrs *list = nullptr;
  if (getifaddrs(&list) != 0) return;
  uint32_t sent[16];
  int count = 0;
  for (ifaddrs *i = list; i && count < 16; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask) continue;
    if (!(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_BROADCAST) || (i->ifa_flags & IFF_LOOPBACK)) continue;
    uint32_t ip = ntohl(((sockaddr_in *)i->ifa_addr)->sin_addr.s_addr);
    uint32_t mask = ntohl(((sockaddr_in *)i->ifa_netmask)->sin_addr.s_addr);
    if (!ip || !mask) continue;
    uint32_t bc = ip | ~mask;
    int seen = 0;
    for (int k = 0; k < count; k++) seen |= sent[k] == bc;
    if (seen) continue;
    sent[count++] = bc;
    send_to(msg, (size_t)n, bc);
  }
  freeifaddrs(list);
}

int mp_discover_open() {
  if (g_mp.dsock >= 0) return 1;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(MP_LAN_PORT);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(fd, (sockaddr *)&a, sizeof a) != 0) {
    close(fd);
    return 0;
  }
  // mp_discover_poll reads until recvfrom fails, so a blocking socket would hang it.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
  g_mp.dsock = fd;
  return 1;
}

void mp_discover_close() {
  if (g_mp.dsock >= 0) close(g_mp.dsock);
  g_mp.dsock = -1;
}

// Returns the new count, which the caller passes back next time. now must come from the same clock
// on each call, since it is stored and compared.
int mp_discover_poll(GameListEntry *entries, int count, int max, double now) {
  while (g_mp.dsock >= 0) {
    char buf[400];
    sockaddr_in from = {};
    socklen_t fl = sizeof from;
    ssize_t r = recvfrom(g_mp.dsock, buf, 399, 0, (sockaddr *)&from, &fl);
    if (r < 0) break;
    buf[r] = 0;
    if (strncmp(buf, "VEKGAME3|", 9) != 0) continue;
    char *field[6];
    int nf = 0;
    char *s = buf;
    field[nf++] = s;
    while (nf < 6 && (s = strchr(s, '|'))) {
      *s++ = 0;
      field[nf++] = s;
    }
    if (nf < 6) continue;
    if (char *bar = strchr(field[5], '|')) *bar = 0;
    int port = atoi(field[1]);
    if (port <= 0 || port > 65535) continue;
    uint32_t ip = ntohl(from.sin_addr.s_addr);
    // A loopback copy is given the LAN address, so its code can match the broadcast copy's and
    // share one entry.
    if ((ip >> 24) == 127) ip = mp_lan_ip();
    GameListEntry e = {};
    mp_encode(ip, port, e.address, sizeof e.address);
    snprintf(e.name, sizeof e.name, "%s", field[5]);
    snprintf(e.host, sizeof e.host, "%s", field[4]);
    e.players = atoi(field[2]);
    e.max_players = atoi(field[3]);
    e.seen = now;
    int at = -1;
    for (int i = 0; i < count; i++)
      if (!strcmp(entries[i].address, e.address)) at = i;
    if (at >= 0) entries[at] = e;
    else if (count < max) entries[count++] = e;
  }
  for (int i = 0; i < count;) {
    // The last entry fills the gap and i stays put, so the moved entry is checked too.
    if (entries[i].seen < now - 7) entries[i] = entries[--count];
    else i++;
  }
  return count;
}
