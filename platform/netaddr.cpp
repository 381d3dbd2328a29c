// netaddr.cpp - Whether a network address lies on the internet (see netaddr.h).
#include "netaddr.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstring>

namespace {

// The IPv4 networks that are not on the internet, as (network, prefix length).
struct NetaddrNet4 {
  uint32_t net;
  int bits;
};
constexpr NetaddrNet4 netaddr_local4[] = {
    {0x00000000, 8},  {0x0A000000, 8},  {0x64400000, 10}, {0x7F000000, 8},  {0xA9FE0000, 16},
    {0xAC100000, 12}, {0xC0000000, 24}, {0xC0A80000, 16}, {0xC6120000, 15}, {0xE0000000, 3},
};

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

int netaddr_is_public(const struct sockaddr *addr) {
  if (addr->sa_family == AF_INET) {
    const sockaddr_in *a = reinterpret_cast<const sockaddr_in *>(addr);
    return netaddr_ip4_public(reinterpret_cast<const unsigned char *>(&a->sin_addr.s_addr));
  }
  if (addr->sa_family == AF_INET6) return netaddr_ip6_public(reinterpret_cast<const sockaddr_in6 *>(addr)->sin6_addr.s6_addr);
  return 0;
}
