// sha256.cpp - SHA-256 on libcrypto's digest interface.
#include "sha256.h"

#include <openssl/evp.h>

#include <cstring>

// A constructor can't return a result, so a failed start is kept in failed and surfaces at
// apk_sha_end.
Sha256State::Sha256State() : ctx(EVP_MD_CTX_new()), failed(0) {
  if (!ctx || EVP_DigestInit_ex(static_cast<EVP_MD_CTX *>(ctx), EVP_sha256(), nullptr) != 1) failed = 1;
}

Sha256State::~Sha256State() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX *>(ctx)); }

void apk_sha_add(Sha256State *s, const void *bytes, size_t n) {
  // An empty add changes nothing, so bytes may be null when n is 0.
  if (s->failed || n == 0) return;
  if (EVP_DigestUpdate(static_cast<EVP_MD_CTX *>(s->ctx), bytes, n) != 1) s->failed = 1;
}

void apk_sha_block(Sha256State *s, const uint8_t block[64]) { apk_sha_add(s, block, 64); }

int apk_sha_end(Sha256State *s, uint8_t out32[32]) {
  unsigned len = 0;
  // Finishing a second time finds failed set and gives 0 with zero bytes, never the earlier
  // digest.
  if (!s->failed && EVP_DigestFinal_ex(static_cast<EVP_MD_CTX *>(s->ctx), out32, &len) == 1 && len == 32) {
    s->failed = 1; // finished: no further input
    return 1;
  }
  s->failed = 1;
  memset(out32, 0, 32);
  return 0;
}

int apk_sha256(const void *bytes, size_t n, uint8_t out32[32]) {
  Sha256State s;
  apk_sha_add(&s, bytes, n);
  return apk_sha_end(&s, out32);
}
