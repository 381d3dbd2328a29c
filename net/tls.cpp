// tls.cpp - TLS client sessions over connected sockets (OpenSSL), for the secure WebSocket clients.
#include "tls.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

struct NetTls {
  SSL_CTX *ctx = nullptr;
  SSL *ssl = nullptr;
  int fd = -1;
  short wants = POLLIN;
  bool broken = false;  // a fatal error: the session may not even be shut down
};

namespace {

// The session reaches its socket through these rather than OpenSSL's own socket calls, which
// write() and so raise SIGPIPE when the peer has gone.
int tls_bio_write(BIO *b, const char *data, int n) {
  int fd = (int)(intptr_t)BIO_get_data(b);
  BIO_clear_retry_flags(b);
  ssize_t r;
  do r = send(fd, data, (size_t)n, MSG_NOSIGNAL);
  while (r < 0 && errno == EINTR);
  if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_write(b);
  return (int)r;
}

int tls_bio_read(BIO *b, char *data, int n) {
  int fd = (int)(intptr_t)BIO_get_data(b);
  BIO_clear_retry_flags(b);
  ssize_t r;
  do r = recv(fd, data, (size_t)n, 0);
  while (r < 0 && errno == EINTR);
  if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_read(b);
  return (int)r;
}

long tls_bio_ctrl(BIO *, int cmd, long, void *) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

BIO_METHOD *tls_bio_method() {
  static BIO_METHOD *method = [] {
    BIO_METHOD *m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "vek socket");
    if (m) {
      BIO_meth_set_write(m, tls_bio_write);
      BIO_meth_set_read(m, tls_bio_read);
      BIO_meth_set_ctrl(m, tls_bio_ctrl);
    }
    return m;
  }();
  return method;
}

void tls_say(char *why, int size, const char *text) {
  if (why && size > 0) snprintf(why, (size_t)size, "%s", text);
}

// Sets errno and the wait direction from an SSL result that was not a success.
ssize_t tls_result(NetTls *t, int r) {
  int e = SSL_get_error(t->ssl, r);
  if (e == SSL_ERROR_ZERO_RETURN) return 0;
  if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
    t->wants = e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
    errno = EAGAIN;
    return -1;
  }
  t->broken = true;
  if (e != SSL_ERROR_SYSCALL || errno == 0 || errno == EAGAIN) errno = ECONNRESET;
  return -1;
}

// Loading the system's trust store takes a large fraction of a second, so one context serves every
// session; it is made afresh when SSL_CERT_FILE or SSL_CERT_DIR changed since. Answers a
// reference the caller frees with SSL_CTX_free, or null.
SSL_CTX *tls_context() {
  static std::mutex lock;
  static SSL_CTX *shared = nullptr;
  static std::string shared_for;
  const char *file = getenv("SSL_CERT_FILE"), *dir = getenv("SSL_CERT_DIR");
  std::string key = std::string(file ? "f" : "-") + (file ? file : "") + '\n' + (dir ? "d" : "-") + (dir ? dir : "");
  std::lock_guard<std::mutex> hold(lock);
  if (!shared || key != shared_for) {
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) return nullptr;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    // No store at all leaves nothing trusted: the handshake then fails, it never goes on unchecked.
    SSL_CTX_set_default_verify_paths(ctx);
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Frames carry their own lengths, so a peer that just drops the connection has merely ended it.
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
    ERR_clear_error();
    SSL_CTX_free(shared);
    shared = ctx;
    shared_for = key;
  }
  SSL_CTX_up_ref(shared);
  return shared;
}

} // namespace

NetTls *tls_connect(int fd, const char *host, int timeout_ms, char *why, int why_size) {
  tls_say(why, why_size, "the secure connection failed");
  if (!host || !host[0] || !tls_bio_method()) return nullptr;
  NetTls *t = new NetTls();
  t->fd = fd;
  t->ctx = tls_context();
  bool ok = t->ctx != nullptr;
  if (ok) {
    t->ssl = SSL_new(t->ctx);
    ok = t->ssl != nullptr;
  }
  BIO *bio = ok ? BIO_new(tls_bio_method()) : nullptr;
  if (bio) {
    BIO_set_data(bio, (void *)(intptr_t)fd);
    BIO_set_init(bio, 1);
    SSL_set_bio(t->ssl, bio, bio);
  }
  ok = ok && bio;
  if (ok) {
    X509_VERIFY_PARAM *param = SSL_get0_param(t->ssl);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    unsigned char scratch[16];
    if (inet_pton(AF_INET, host, scratch) == 1 || inet_pton(AF_INET6, host, scratch) == 1) {
      ok = X509_VERIFY_PARAM_set1_ip_asc(param, host) == 1;  // no SNI for an address
    } else {
      ok = X509_VERIFY_PARAM_set1_host(param, host, 0) == 1 && SSL_set_tlsext_host_name(t->ssl, host) == 1;
    }
  }
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (ok) {
    ERR_clear_error();
    int r = SSL_connect(t->ssl);
    if (r == 1) break;
    int e = SSL_get_error(t->ssl, r);
    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
      long v = SSL_get_verify_result(t->ssl);
      if (v == X509_V_ERR_HOSTNAME_MISMATCH || v == X509_V_ERR_IP_ADDRESS_MISMATCH) {
        tls_say(why, why_size, "its certificate is for another name");
      } else if (v != X509_V_OK) {
        char text[160];
        snprintf(text, sizeof text, "its certificate isn't trusted (%.100s)", X509_verify_cert_error_string(v));
        tls_say(why, why_size, text);
      }
      t->broken = true;
      ok = false;
      break;
    }
    int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    struct pollfd p = {fd, (short)(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
    int got = left > 0 ? poll(&p, 1, left) : 0;
    if (got == 0 || (got < 0 && errno != EINTR)) {
      t->broken = true;
      ok = false;
    }
  }
  if (!ok) {
    tls_free(t);
    return nullptr;
  }
  ERR_clear_error();
  return t;
}

ssize_t tls_recv(NetTls *t, void *buf, size_t n) {
  if (t->broken) {
    errno = ECONNRESET;
    return -1;
  }
  ERR_clear_error();
  int r = SSL_read(t->ssl, buf, n > INT_MAX ? INT_MAX : (int)n);
  return r > 0 ? r : tls_result(t, r);
}

ssize_t tls_send(NetTls *t, const void *buf, size_t n) {
  if (t->broken) {
    errno = EPIPE;
    return -1;
  }
  if (n == 0) return 0;
  ERR_clear_error();
  int r = SSL_write(t->ssl, buf, n > INT_MAX ? INT_MAX : (int)n);
  if (r > 0) return r;
  ssize_t v = tls_result(t, r);
  if (v == 0) {  // the peer's close notice came first: nothing more can be sent
    errno = EPIPE;
    return -1;
  }
  return v;
}

short tls_wants(const NetTls *t) { return t->wants; }

void tls_free(NetTls *t) {
  if (!t) return;
  if (t->ssl && !t->broken && SSL_is_init_finished(t->ssl)) {
    ERR_clear_error();
    SSL_shutdown(t->ssl);
  }
  SSL_free(t->ssl);
  SSL_CTX_free(t->ctx);
  ERR_clear_error();
  delete t;
}

ssize_t net_recv(int fd, NetTls *t, void *buf, size_t n) {
  if (t) return tls_recv(t, buf, n);
  ssize_t r;
  do r = recv(fd, buf, n, 0);
  while (r < 0 && errno == EINTR);
  return r;
}

ssize_t net_send(int fd, NetTls *t, const void *buf, size_t n) {
  if (t) return tls_send(t, buf, n);
  ssize_t r;
  do r = send(fd, buf, n, MSG_NOSIGNAL);
  while (r < 0 && errno == EINTR);
  return r;
}
