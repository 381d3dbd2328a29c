// netaddr.h - Whether a network address lies on the internet, or on this computer or a network
// it belongs to: the rule that scripts' web requests (and, later, the engine's sockets) follow.
#pragma once

#include <cstddef>

struct sockaddr;

// ---- Address rule ----

// Nonzero when the IPv4 address a (4 bytes, network order) is public: not this network
// (0/8), private (10/8, 172.16/12, 192.168/16), shared (100.64/10), loopback (127/8),
// link-local (169.254/16), IETF protocol assignments (192.0.0/24), benchmarking (198.18/15),
// multicast, reserved or broadcast (224/3). Can't fail.
int netaddr_ip4_public(const unsigned char a[4]);

// Nonzero when the IPv6 address a (16 bytes) is public. Forms that carry an IPv4 address are
// judged by it: IPv4-mapped (::ffff:0:0/96), IPv4-compatible (::/96), IPv4-translated
// (::ffff:0:0:0/96), NAT64 (64:ff9b::/96), 6to4 (2002::/16, bits 16-47) and Teredo
// (2001::/32, the client: the last 32 bits inverted). Refused: the rest of ::/8 (:: and ::1
// among them), the NAT64 local-use prefix 64:ff9b:1::/48, benchmarking (2001:2::/48), unique
// local (fc00::/7), link-local (fe80::/10) and multicast (ff00::/8). Can't fail.
int netaddr_ip6_public(const unsigned char a[16]);

// Nonzero when addr, an AF_INET or AF_INET6 socket address, is public by the rules above; any
// other family is refused. Can't fail.
int netaddr_is_public(const struct sockaddr *addr);

// ---- The addresses games may reach ----

// Nonzero when url is a web address a game may name: at most 2000 bytes, beginning with
// "https://" or "http://" ("wss://" or "ws://" when websocket is nonzero), every byte from '!'
// to '~' and none of " ' < > \ ^ ` { | }. Can't fail.
int netaddr_url_ok(const char *url, size_t len, int websocket);

// Writes the host of url into host (cap bytes, at least 257): the authority is the text after
// "://" (the whole address without one) up to the first '/', '?' or '#'; user information ends
// at its last '@'; a host beginning with '[' is written as "[" (bracketed literals are refused);
// otherwise the host runs to the first ':' of the authority. A host over 255 bytes is written
// empty (refused). Can't fail.
void netaddr_url_host(const char *url, char *host, size_t cap);

// Nonzero when host is a numeric form the address rules refuse before any look-up: its last
// dot-separated label begins with 0x or 0X, or is all digits (or empty) while the host is not
// exactly four dot-separated runs of one to three digits. Can't fail.
int netaddr_host_odd(const char *host);

// Looks host up (any family) and answers 1 when any of its addresses is not public
// (netaddr_is_public), 0 when all are, -1 when it does not resolve. Blocks on the look-up.
int netaddr_host_private(const char *host);

// Nonzero when a connection to addr may be made under the games' rule: netaddr_is_public, or
// a loopback address while netaddr_allow_loopback is on. Can't fail.
int netaddr_game_ok(const struct sockaddr *addr);

// The refusal text for a game's socket to the IPv4 address a (first byte most significant) on
// port, or null when it is allowed. Can't fail.
const char *netaddr_raw_refusal(unsigned long a, int port);

// Whether the ports refused to games' sockets include port. Can't fail.
int netaddr_port_denied(int port);

// Lets games reach this computer's loopback addresses (127.0.0.0/8 and ::1) - for programs'
// local tests only; off at start. Can't fail.
void netaddr_allow_loopback(int on);
int netaddr_loopback_allowed();
