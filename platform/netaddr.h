// netaddr.h - Whether a network address lies on the internet, or on this computer or a network
// it belongs to: the rule that scripts' web requests (and, later, the engine's sockets) follow.
#pragma once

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
