// netaddr.cpp - Whether a network address lies on the internet (see netaddr.h).
#include "netaddr.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <netdb.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The IPv4 networks that are not on the internet, as (network, prefix length).
struct NetaddrNet4 {
  // Host order, as netaddr_u32 builds it, so the first octet is the top byte.
  uint32_t net;
  // Must be 1 to 32: the match shifts right by 32 - bits, and shifting a 32-bit value by 32 is
  // undefined.
  int bits;
};
constexpr NetaddrNet4 netaddr_local4[] = {
    {0x00000000, 8},  {0x0A000000, 8},  {0x64400000, 10}, {0x7F000000, 8},  {0xA9FE0000, 16},
    {0xAC100000, 12}, {0xC0000000, 24}, {0xC0A80000, 16}, {0xC6120000, 15}, {0xE0000000, 3},
};

// Each byte is widened before its shift; as a plain int, a first octet of 128 or more would
// overflow at << 24.
uint32_t netaddr_u32(const unsigned char *b) {
  return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
}

bool netaddr_allzero(const unsigned char *b, int n) {
  for (int i = 0; i < n; i++)
    if (b[i] != 0) return false;
  return true;
}

int netaddr_ip4_public_u32(uint32_t a) {
  for (const NetaddrNet4 &n : netaddr_local4)
    if ((a >> (32 - n.bits)) == (n.net >> (32 - n.bits))) return 0;
  return 1;
}

}  // namespace

int netaddr_ip4_public(const unsigned char a[4]) { return netaddr_ip4_public_u32(netaddr_u32(a)); }

// IPv6 forms that carry an IPv4 address are unwrapped and judged by it, so a local IPv4 address
// can't pass by being written as IPv6.
int netaddr_ip6_public(const unsigned char a[16]) {
  // NAT64 first: its prefix 64:ff9b:: lies inside ::/8.
  static const unsigned char nat64[12] = {0x00, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
  static const unsigned char nat64local[6] = {0x00, 0x64, 0xFF, 0x9B, 0x00, 0x01};
  if (std::memcmp(a, nat64, 12) == 0) return netaddr_ip4_public(a + 12);
  if (std::memcmp(a, nat64local, 6) == 0) return 0;  // where the IPv4 address sits is the network's choice
  if (a[0] == 0) {
    // ::/8 holds the IPv4-compatible, -mapped and -translated forms, judged by their IPv4
    // address; nothing else in it is reachable.
    bool compatible = netaddr_allzero(a, 12);
    bool mapped = netaddr_allzero(a, 10) && a[10] == 0xFF && a[11] == 0xFF;
    bool translated = netaddr_allzero(a, 8) && a[8] == 0xFF && a[9] == 0xFF && a[10] == 0 && a[11] == 0;
    if (compatible || mapped || translated) return netaddr_ip4_public(a + 12);
    return 0;
  }
  if (a[0] == 0x20 && a[1] == 0x02) return netaddr_ip4_public(a + 2);  // 6to4
  if (a[0] == 0x20 && a[1] == 0x01 && a[2] == 0 && a[3] == 0)            // Teredo
    return netaddr_ip4_public_u32(netaddr_u32(a + 12) ^ 0xFFFFFFFFu);
  if (a[0] == 0x20 && a[1] == 0x01 && a[2] == 0 && a[3] == 0x02 && a[4] == 0 && a[5] == 0) return 0;  // benchmarking
  if ((a[0] & 0xFE) == 0xFC) return 0;                   // fc00::/7, unique local
  if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) return 0;  // fe80::/10, link-local
  if (a[0] == 0xFF) return 0;                            // ff00::/8, multicast
  return 1;
}

// The address is stored in network order, so its bytes can be read first to last on any machine. A
// family other than IPv4 or IPv6 is not public.
int netaddr_is_public(const struct sockaddr *addr) {
  if (addr->sa_family == AF_INET) {
    const sockaddr_in *a = reinterpret_cast<const sockaddr_in *>(addr);
    return netaddr_ip4_public(reinterpret_cast<const unsigned char *>(&a->sin_addr.s_addr));
  }
  if (addr->sa_family == AF_INET6) return netaddr_ip6_public(reinterpret_cast<const sockaddr_in6 *>(addr)->sin6_addr.s6_addr);
  return 0;
}

// ---- The addresses games may reach ----

namespace {

// Shared by netaddr_game_ok and netaddr_raw_refusal; atomic, so it can be switched on one thread
// while another checks an address.
std::atomic<int> netaddr_loopback{0};

// Ports of services a game must never talk to: remote logins, mail, names, file sharing,
// databases, desktops, discovery.
constexpr int netaddr_denied[] = {22,  23,  25,  53,   110,  111,  135,  137,  138,  139,   143,  161,  389,  445, 465,
                                  587, 993, 995, 1433, 1900, 3306, 3389, 5353, 5432, 5900, 6379, 9200, 11211, 27017};
// Web ports of routers, printers and home servers.
constexpr int netaddr_lanweb[] = {80, 443, 5000, 8000, 8008, 8080, 8443, 8888, 9000};

bool netaddr_is_loopback(const struct sockaddr *addr) {
  if (addr->sa_family == AF_INET) {
    const unsigned char *b = reinterpret_cast<const unsigned char *>(&reinterpret_cast<const sockaddr_in *>(addr)->sin_addr);
    return b[0] == 127;
  }
  if (addr->sa_family == AF_INET6) {
    const unsigned char *b = reinterpret_cast<const sockaddr_in6 *>(addr)->sin6_addr.s6_addr;
    static const unsigned char one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(b, one, 16) == 0 || (std::memcmp(b, mapped, 12) == 0 && b[12] == 127);
  }
  return false;
}

}  // namespace

// The scheme must be in lower case. Spaces, control bytes and anything past '~' are refused, so
// such characters have to arrive percent-encoded; a zero byte within len fails the c < '!' test.
int netaddr_url_ok(const char *url, size_t len, int websocket) {
  if (len > 2000) return 0;
  const char *a = websocket ? "wss://" : "https://";
  const char *b = websocket ? "ws://" : "http://";
  if (std::strncmp(url, a, std::strlen(a)) != 0 && std::strncmp(url, b, std::strlen(b)) != 0) return 0;
  for (size_t i = 0; i < len; i++) {
    unsigned char c = (unsigned char)url[i];
    if (c < '!' || c > '~' || std::strchr("\"'<>\\^`{|}", c) != nullptr) return 0;
  }
  return 1;
}

void netaddr_url_host(const char *url, char *host, size_t cap) {
  host[0] = '\0';
  const char *s = std::strstr(url, "://");
  s = s ? s + 3 : url;
  size_t auth = std::strcspn(s, "/?#");
  const char *start = s;
  // No break at the first '@': the last one before the path ends the user part.
  for (size_t i = 0; i < auth; i++)
    if (s[i] == '@') start = s + i + 1;
  size_t n = auth - (size_t)(start - s);
  if (n > 0 && start[0] == '[') {
    std::snprintf(host, cap, "[");
    return;
  }
  size_t colon = 0;
  while (colon < n && start[colon] != ':') colon++;
  if (colon > 255 || colon >= cap) return;
  std::memcpy(host, start, colon);
  host[colon] = '\0';
}

int netaddr_host_odd(const char *host) {
  const char *last = std::strrchr(host, '.');
  last = last ? last + 1 : host;
  if (last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) return 1;
  for (const char *p = last; *p; p++)
    if (*p < '0' || *p > '9') return 0;
  // All digits (or empty): only the plain dotted form of four 1-3 digit runs is not odd.
  int parts = 0;
  const char *p = host;
  for (;;) {
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      p++;
      digits++;
    }
    if (digits < 1 || digits > 3) return 1;
    parts++;
    if (*p == '\0') break;
    if (*p != '.') return 1;
    p++;
  }
  return parts != 4;
}

// The loopback exception comes first because netaddr_is_public refuses those addresses.
int netaddr_game_ok(const struct sockaddr *addr) {
  if (netaddr_loopback.load() && netaddr_is_loopback(addr)) return 1;
  return netaddr_is_public(addr);
}

// Answers -1 when the look-up fails, 1 when at least one of the host's addresses is refused,
// otherwise 0. It blocks while the resolver works.
int netaddr_host_private(const char *host) {
  struct addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, each address could be listed once per type.
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo *res = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr) return -1;
  int priv = 0;
  for (struct addrinfo *r = res; r; r = r->ai_next)
    if (!netaddr_game_ok(r->ai_addr)) priv = 1;
  freeaddrinfo(res);
  return priv;
}

int netaddr_port_denied(int port) {
  for (int p : netaddr_denied)
    if (p == port) return 1;
  return 0;
}

// Takes the IPv4 address in host order and answers null when the connection is allowed, otherwise
// the message to show. Unlike netaddr_game_ok it lets home network addresses through, with limits
// on ports.
const char *netaddr_raw_refusal(unsigned long a, int port) {
  if (port < 1 || port > 65535) return "a port is a number from 1 to 65535";
  unsigned b0 = (unsigned)(a >> 24) & 255, b1 = (unsigned)(a >> 16) & 255;
  bool loop = b0 == 127 && netaddr_loopback.load();
  // The loopback switch lifts only the 127 case, and the denied ports below still apply to it.
  if ((b0 == 0 || b0 == 127 || b0 >= 224 || (b0 == 169 && b1 == 254)) && !loop)
    return "games can't connect to this computer or special addresses";
  if (netaddr_port_denied(port)) return "games can't use that port (it's for email, remote desktop, databases...)";
  // The masks keep the prefix bits of the second octet: 172.16 to 172.31 (20 & 0xF0 is 16) and
  // 100.64 to 100.127.
  bool home = b0 == 10 || (b0 == 172 && (b1 & 0xF0) == 16) || (b0 == 192 && b1 == 168) || (b0 == 100 && (b1 & 0xC0) == 64);
  if (home) {
    if (port < 1024) return "on the home network, games can only use ports 1024 and up";
    for (int p : netaddr_lanweb)
      if (p == port) return "on the home network, games can't use web ports (routers and printers use them)";
    // A last octet of 255 is the broadcast address of a /24 network, such as 192.168.1.255.
    if ((a & 255) == 255) return "games can't send to everyone on the network at once";
  }
  return nullptr;
}

void netaddr_allow_loopback(int on) { netaddr_loopback.store(on != 0); }
int netaddr_loopback_allowed() { return netaddr_loopback.load(); }
