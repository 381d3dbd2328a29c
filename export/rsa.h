// rsa.h - The Android signing key: 2048-bit RSA key making and PKCS#1 v1.5 SHA-256 signatures,
// on libcrypto's big numbers.
//
// A key is made once per user (the key file keeps it, see der.h) and signs every Android
// package afterwards. Only the modulus n and the private exponent d are kept; the public
// exponent is always 65537. The random bytes for the primes come from the caller's source
// (online_random in the studio); a source that fails stops the key making, so that no
// guessable key is ever made.
#pragma once

#include <cstddef>
#include <cstdint>

// An unsigned number of up to 130 limbs of 32 bits, least significant first; count is the
// number of limbs in use, normalised so that the top one is not 0 (0 has count 0).
struct BigNum {
  uint32_t limb[130];
  int count;
};

// The RSA key: modulus n and private exponent d (public exponent 65537, not stored).
struct RsaKey {
  BigNum n, d;
};

// The caller's random source: fills n bytes and returns 1, or 0 when it cannot.
typedef int (*ApkRandom)(uint8_t *buf, size_t n);

// Reads n big-endian bytes into a number. Returns 0 when they do not fit in 130 limbs.
int bn_from_bytes(BigNum *out, const uint8_t *bytes, size_t n);
// Writes the number's lowest n bytes big-endian (leading zeros kept).
void bn_to_bytes(const BigNum *a, uint8_t *out, size_t n);
// The number of significant bits (0 for 0).
int bn_bits(const BigNum *a);
// out = a - b for a >= b; out may be a. Returns 0 (out zeroed) when a < b.
int bn_sub(BigNum *out, const BigNum *a, const BigNum *b);
// out = a x b. Returns 0 (out zeroed) when the product passes 130 limbs.
int bn_mul(BigNum *out, const BigNum *a, const BigNum *b);
// out = base^exp mod m for an odd m. Returns 0 when libcrypto fails or m is even or 0.
int bn_mod_exp(BigNum *out, const BigNum *base, const BigNum *exp, const BigNum *m);

// A random 1024-bit probable prime whose two top bits are set and that is not 1 mod 65537.
// Candidates come from rng; returns 0 when rng (or libcrypto's primality test) fails.
int bn_random_prime(BigNum *p, ApkRandom rng);
// Makes a new key: two such primes, n = p q (exactly 2048 bits), d = 65537^-1 mod (p-1)(q-1).
// Returns 1, or 0 when the random source or libcrypto fails (key left zeroed).
int apk_key_make(RsaKey *key, ApkRandom rng);
// The 256-byte RSASSA-PKCS1-v1_5 SHA-256 signature of data. Returns 1, or 0 when libcrypto
// refuses the key (out zeroed).
int apk_rsa_sign(const RsaKey *key, const void *data, size_t length, uint8_t out[256]);
// Clears a key's numbers in memory.
void apk_key_wipe(RsaKey *key);
