// rsa.cpp - RSA key making and signing for the Android package, on libcrypto.
#include "rsa.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/params.h>

#include <cstring>
#include <memory>

namespace {

// BN_clear_free zeroes the digits before releasing them, since these handles carry primes and the
// private exponent. Held in a unique_ptr, that happens on each early return too.
struct BnFree {
  void operator()(BIGNUM *b) const { BN_clear_free(b); }
};
struct CtxFree {
  void operator()(BN_CTX *c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using BnCtx = std::unique_ptr<BN_CTX, CtxFree>;

const uint32_t kPublicExponent = 65537;

// Goes through 520 big-endian bytes, which is 130 limbs of 4 bytes, so a full BigNum fits. The
// result is null when libcrypto can't allocate, and callers test for that. The byte copy is wiped
// because the number may be a private exponent.
Bn to_bn(const BigNum *a) {
  uint8_t bytes[520];
  bn_to_bytes(a, bytes, sizeof bytes);
  Bn b(BN_bin2bn(bytes, sizeof bytes, nullptr));
  OPENSSL_cleanse(bytes, sizeof bytes);
  return b;
}

// The length is checked first, so a number over 520 bytes answers 0 with out untouched. The padded
// bytes lose their leading zeros again in bn_from_bytes.
int from_bn(BigNum *out, const BIGNUM *b) {
  uint8_t bytes[520];
  if (BN_num_bytes(b) > (int)sizeof bytes || BN_bn2binpad(b, bytes, sizeof bytes) < 0) return 0;
  int ok = bn_from_bytes(out, bytes, sizeof bytes);
  OPENSSL_cleanse(bytes, sizeof bytes);
  return ok;
}

} // namespace

int bn_from_bytes(BigNum *out, const uint8_t *bytes, size_t n) {
  memset(out, 0, sizeof *out);
  // Leading zeros go before the size check, so a long but zero-padded input still fits.
  while (n > 0 && bytes[0] == 0) {
    bytes++;
    n--;
  }
  if (n > 4 * 130) return 0;
  for (size_t i = 0; i < n; i++) {
    // With n = 5, bytes[0] gets bit 32, the lowest bits of limb[1], and bytes[4] gets bit 0 of
    // limb[0].
    size_t bit = 8 * (n - 1 - i); // bytes[i]'s place from the least significant end
    out->limb[bit / 32] |= (uint32_t)bytes[i] << (bit % 32);
  }
  out->count = (int)((n + 3) / 4);
  while (out->count > 0 && out->limb[out->count - 1] == 0) out->count--;
  return 1;
}

void bn_to_bytes(const BigNum *a, uint8_t *out, size_t n) {
  for (size_t i = 0; i < n; i++) {
    size_t byte = n - 1 - i; // out[i]'s place from the least significant end
    // Limbs at or above count are never read; those places become 0.
    out[i] = byte / 4 < (size_t)a->count ? (uint8_t)(a->limb[byte / 4] >> (8 * (byte % 4))) : 0;
  }
}

int bn_bits(const BigNum *a) {
  if (a->count == 0) return 0;
  uint32_t top = a->limb[a->count - 1];
  // Limbs below the top one count in full: count 2 with a top limb of 1 gives 32 + 1 = 33.
  int bits = 32 * (a->count - 1);
  while (top) {
    bits++;
    top >>= 1;
  }
  return bits;
}

int bn_sub(BigNum *out, const BigNum *a, const BigNum *b) {
  Bn x = to_bn(a), y = to_bn(b), r(BN_new());
  // Both operands are copied before out is written, which is what lets out be a. The comparison
  // must come first: BN_sub would give a negative number, and from_bn drops the sign.
  int ok = x && y && r && BN_cmp(x.get(), y.get()) >= 0 && BN_sub(r.get(), x.get(), y.get()) && from_bn(out, r.get());
  if (!ok) memset(out, 0, sizeof *out);
  return ok;
}

int bn_mul(BigNum *out, const BigNum *a, const BigNum *b) {
  BnCtx ctx(BN_CTX_new());
  Bn x = to_bn(a), y = to_bn(b), r(BN_new());
  // Two full operands can give 1040 bytes, which from_bn refuses.
  int ok = ctx && x && y && r && BN_mul(r.get(), x.get(), y.get(), ctx.get()) && from_bn(out, r.get());
  if (!ok) memset(out, 0, sizeof *out);
  return ok;
}

int bn_mod_exp(BigNum *out, const BigNum *base, const BigNum *exp, const BigNum *m) {
  // Montgomery multiplication needs an odd modulus. Here out is left as it was, not zeroed as in
  // bn_sub.
  if (m->count == 0 || !(m->limb[0] & 1)) return 0;
  BnCtx ctx(BN_CTX_new());
  Bn b = to_bn(base), e = to_bn(exp), mod = to_bn(m), r(BN_new());
  if (!ctx || !b || !e || !mod || !r) return 0;
  if (!BN_mod_exp_mont_consttime(r.get(), b.get(), e.get(), mod.get(), ctx.get(), nullptr)) return 0;
  return from_bn(out, r.get());
}

// Draws candidates until one passes libcrypto's primality test (trial division by small primes,
// then Miller-Rabin rounds enough for a 2048-bit key). A prime that is 1 mod 65537 is skipped:
// 65537 would divide p - 1 and no private exponent would exist.
static int random_prime(Bn &out, ApkRandom rng, BN_CTX *ctx) {
  uint8_t bytes[128];
  for (;;) {
    if (!rng(bytes, sizeof bytes)) break;
    // Each prime is at least 0.75 x 2^1024, so the product is at least 0.5625 x 2^2048, above
    // 2^2047.
    bytes[0] |= 0xC0; // the two top bits: a product of two such primes has exactly 2048 bits
    bytes[127] |= 1;
    Bn cand(BN_bin2bn(bytes, sizeof bytes, nullptr));
    if (!cand) break;
    BN_ULONG r = BN_mod_word(cand.get(), kPublicExponent);
    // BN_mod_word reports failure as all ones, which no remainder below 65537 can equal.
    if (r == (BN_ULONG)-1) break;
    if (r == 1) continue;
    int prime = BN_check_prime(cand.get(), ctx, nullptr);
    // Negative means the test itself failed and ends the search; 0 means composite and draws
    // again.
    if (prime < 0) break;
    if (prime == 1) {
      out = std::move(cand);
      OPENSSL_cleanse(bytes, sizeof bytes);
      return 1;
    }
  }
  OPENSSL_cleanse(bytes, sizeof bytes);
  return 0;
}

int bn_random_prime(BigNum *p, ApkRandom rng) {
  memset(p, 0, sizeof *p);
  BnCtx ctx(BN_CTX_secure_new());
  Bn prime;
  if (!ctx || !random_prime(prime, rng, ctx.get())) return 0;
  return from_bn(p, prime.get());
}

int apk_key_make(RsaKey *key, ApkRandom rng) {
  memset(key, 0, sizeof *key);
  BnCtx ctx(BN_CTX_secure_new());
  if (!ctx) return 0;
  Bn p, q;
  if (!random_prime(p, rng, ctx.get())) return 0;
  // Equal primes would make n a square, for which (p-1)(q-1) is not the right totient.
  do {
    if (!random_prime(q, rng, ctx.get())) return 0;
  } while (BN_cmp(p.get(), q.get()) == 0);
  Bn n(BN_new()), phi(BN_new()), e(BN_new()), d(BN_secure_new());
  if (!n || !phi || !e || !d || !BN_set_word(e.get(), kPublicExponent)) return 0;
  // n must be computed before p and q are lowered in place below.
  if (!BN_mul(n.get(), p.get(), q.get(), ctx.get())) return 0;
  // p and q are odd, so p - 1 and q - 1 only clear their lowest bit.
  if (!BN_sub_word(p.get(), 1) || !BN_sub_word(q.get(), 1) || !BN_mul(phi.get(), p.get(), q.get(), ctx.get()))
    return 0;
  if (!BN_mod_inverse(d.get(), e.get(), phi.get(), ctx.get())) return 0;
  // n may already be stored when d fails, so the whole key is wiped.
  if (BN_num_bits(n.get()) != 2048 || !from_bn(&key->n, n.get()) || !from_bn(&key->d, d.get())) {
    apk_key_wipe(key);
    return 0;
  }
  return 1;
}

int apk_rsa_sign(const RsaKey *key, const void *data, size_t length, uint8_t out[256]) {
  memset(out, 0, 256);
  // A key zeroed by a failed apk_key_make has 0 bits and stops here.
  if (bn_bits(&key->n) != 2048) return 0;
  Bn n = to_bn(&key->n), d = to_bn(&key->d), e(BN_new());
  if (!n || !d || !e || !BN_set_word(e.get(), kPublicExponent)) return 0;
  OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM *params = nullptr;
  if (bld && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n.get()) &&
      OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e.get()) &&
      OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_D, d.get()))
    params = OSSL_PARAM_BLD_to_param(bld);
  // The free calls here accept null, so success and failure share one path.
  OSSL_PARAM_BLD_free(bld);
  if (!params) return 0;
  EVP_PKEY *pkey = nullptr;
  EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  int made = pctx && EVP_PKEY_fromdata_init(pctx) == 1 &&
             EVP_PKEY_fromdata(pctx, &pkey, EVP_PKEY_KEYPAIR, params) == 1;
  EVP_PKEY_CTX_free(pctx);
  OSSL_PARAM_free(params);
  if (!made) return 0;
  // PKCS#1 v1.5 padding with the SHA-256 DigestInfo is the RSA signer's default.
  EVP_MD_CTX *md = EVP_MD_CTX_new();
  // Goes in as the room in out and comes back as the signature's length.
  size_t len = 256;
  int ok = md && EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, pkey) == 1 &&
           EVP_DigestSign(md, out, &len, static_cast<const uint8_t *>(data), length) == 1 && len == 256;
  EVP_MD_CTX_free(md);
  EVP_PKEY_free(pkey);
  if (!ok) memset(out, 0, 256);
  return ok;
}

// Unlike a plain memset, OPENSSL_cleanse isn't optimised away when the key is never read again.
void apk_key_wipe(RsaKey *key) { OPENSSL_cleanse(key, sizeof *key); }
