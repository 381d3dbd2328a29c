// sha256.h - SHA-256 for the Android package's digests and signatures, on libcrypto.
#pragma once

#include <cstddef>
#include <cstdint>

// One running SHA-256. A fresh state starts from the standard initial hash words; it owns a
// libcrypto digest context and frees it on destruction. Not copyable.
struct Sha256State {
  Sha256State();
  ~Sha256State();
  Sha256State(const Sha256State &) = delete;
  Sha256State &operator=(const Sha256State &) = delete;
  void *ctx; // the libcrypto digest context (EVP_MD_CTX)
  int failed; // set when libcrypto could not start or take input; apk_sha_end then reports 0
};

// Adds n bytes to the hash.
void apk_sha_add(Sha256State *s, const void *bytes, size_t n);
// Adds exactly one 64-byte block.
void apk_sha_block(Sha256State *s, const uint8_t block[64]);
// Finishes the hash and writes its 32 bytes. Returns 1, or 0 (and 32 zero bytes) when libcrypto
// failed at any step; the state cannot take more input afterwards.
int apk_sha_end(Sha256State *s, uint8_t out32[32]);
// The SHA-256 of n bytes in one call; same return as apk_sha_end.
int apk_sha256(const void *bytes, size_t n, uint8_t out32[32]);
