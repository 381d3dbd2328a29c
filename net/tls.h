// tls.h - The TLS client layer under the WebSocket clients: a session over a connected socket,
// with the certificate and host name checked against the system's trust store.
#pragma once

#include <sys/types.h>

#include <cstddef>

struct NetTls;

// Runs a TLS (1.2 or newer) client handshake over the connected socket fd, blocking or not,
// for at most timeout_ms. host names the server: a name is sent as SNI and must match the
// certificate; an IPv4 or IPv6 literal must appear among the certificate's addresses. The
// certificate chain must lead to a certificate authority of the system's store (SSL_CERT_FILE
// and SSL_CERT_DIR point elsewhere). Returns the session, or null with the reason as a
// lower-case phrase in why ("its certificate isn't trusted (...)", "its certificate is for
// another name" or "the secure connection failed"). The socket stays the caller's.
NetTls *tls_connect(int fd, const char *host, int timeout_ms, char *why, int why_size);

// Like recv and send on the session's socket: the number of bytes (> 0); 0 when the peer ended
// the session (recv only); -1 with errno EAGAIN when the socket must become readable or
// writable first (tls_wants says which), or with another errno when the session broke. A send
// that waited must be repeated with the same bytes at the front; it may then carry more. Never
// raises SIGPIPE.
ssize_t tls_recv(NetTls *t, void *buf, size_t n);
ssize_t tls_send(NetTls *t, const void *buf, size_t n);

// The poll events (POLLIN or POLLOUT) the last call that answered EAGAIN waits for.
short tls_wants(const NetTls *t);

// Ends the session (a close notice is sent when the socket takes it at once) and frees it; the
// socket is not closed. Null allowed.
void tls_free(NetTls *t);

// Plain or secure transfer on fd: t null means the plain socket (recv, send with MSG_NOSIGNAL).
ssize_t net_recv(int fd, NetTls *t, void *buf, size_t n);
ssize_t net_send(int fd, NetTls *t, const void *buf, size_t n);
