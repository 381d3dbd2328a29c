// mp_wire.cpp - Key agreement, record sealing and the device id hash, through libsodium.
#include "mp_wire.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Agrees the keys of a connection and seals its records through libsodium. mp_derive_keys makes
// one key for each direction; mp_seal_record and mp_open_record then use such a key with a counter
// that isn't part of the record, so both ends have to count alike. This start-up runs its work
// once and is called by the key and device id functions, while sealing and opening leave it to
// whoever made the key.
void mp_crypto_init() {
  static int done = 0;
  if (done) return;
  if (sodium_init() < 0) {
    fprintf(stderr, "The crypto library couldn't start.\n");
    exit(1);
  }
  done = 1;
}

void mp_random(uint8_t *buf, size_t n) {
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  size_t got = 0;
  while (fd >= 0 && got < n) {
    ssize_t r = read(fd, buf + got, n - got);
    // A signal can interrupt the read before any byte has come; that isn't a failure, so it tries
    // again.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += (size_t)r;
  }
  if (fd >= 0) close(fd);
  if (got != n) {
    fprintf(stderr, "No random bytes could be had for a secure connection.\n");
    abort();
  }
}

void mp_public_key(uint8_t pub[32], const uint8_t secret[32]) {
  mp_crypto_init();
  crypto_scalarmult_base(pub, secret);
}

// Both ends hash the same 100 bytes: the shared secret, the client's key, the host's key and a
// 4-byte label. Only the label differs between the two results, so each direction gets a key of
// its own.
int mp_derive_keys(const uint8_t own_secret[32], const uint8_t client_pub[32], const uint8_t host_pub[32],
                   const uint8_t their_pub[32], uint8_t c2h[32], uint8_t h2c[32]) {
  mp_crypto_init();
  uint8_t in[100];
  if (crypto_scalarmult(in, own_secret, their_pub) != 0) {
    sodium_memzero(in, sizeof in);
    sodium_memzero(c2h, 32);
    sodium_memzero(h2c, 32);
    return 0;
  }
  memcpy(in + 32, client_pub, 32);
  memcpy(in + 64, host_pub, 32);
  memcpy(in + 96, MP_LABEL_C2H, 4);
  crypto_generichash(c2h, 32, in, sizeof in, nullptr, 0);
  memcpy(in + 96, MP_LABEL_H2C, 4);
  crypto_generichash(h2c, 32, in, sizeof in, nullptr, 0);
  sodium_memzero(in, sizeof in);
  return 1;
}

// The counter fills the first 8 bytes in little-endian order and the rest stay zero. A counter
// must not be used twice with the same key, or the cipher loses its protection.
static void record_nonce(uint8_t nonce[24], uint64_t counter) {
  memset(nonce, 0, 24);
  for (int i = 0; i < 8; i++) nonce[i] = (uint8_t)(counter >> (8 * i));
}

// The two length bytes travel in the open but are covered by the tag, so a record with a changed
// length fails to open.
void mp_seal_record(const uint8_t key[32], uint64_t counter, const uint8_t *plain, size_t n, uint8_t *out) {
  uint8_t nonce[24];
  record_nonce(nonce, counter);
  out[0] = (uint8_t)n;
  out[1] = (uint8_t)(n >> 8);
  crypto_aead_xchacha20poly1305_ietf_encrypt_detached(out + MP_RECORD_HEAD, out + 2, nullptr, plain, n, out, 2,
                                                      nullptr, nonce, key);
}

int mp_open_record(const uint8_t key[32], uint64_t counter, const uint8_t *rec, uint8_t *plain) {
  uint8_t nonce[24];
  record_nonce(nonce, counter);
  size_t n = rec[0] | (size_t)rec[1] << 8;
  return crypto_aead_xchacha20poly1305_ietf_decrypt_detached(plain, nullptr, rec + MP_RECORD_HEAD, n, rec + 2,
                                                             rec, 2, nonce, key) == 0;
}

void mp_device_id(const uint8_t secret[32], uint8_t id[16]) {
  mp_crypto_init();
  uint8_t in[48], h[32];
  memcpy(in, secret, 32);
  memcpy(in + 32, MP_DEVICE_LABEL, 16);
  crypto_generichash(h, 32, in, sizeof in, nullptr, 0);
  memcpy(id, h, 16);
  sodium_memzero(in, sizeof in);
  sodium_memzero(h, sizeof h);
}
