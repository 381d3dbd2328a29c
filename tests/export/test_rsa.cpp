// RSA key making and PKCS#1 v1.5 SHA-256 signatures; the number functions they rest on.
#include "rsa.h"
#include "sha256.h"

#include <gtest/gtest.h>

#include <sys/random.h>

#include <cstring>
#include <memory>

namespace {

int system_random(uint8_t *buf, size_t n) { return getrandom(buf, n, 0) == (ssize_t)n; }
int failing_random(uint8_t *, size_t) { return 0; }
// A repeatable stream of bytes (SplitMix64 from a fixed seed), for calls_left calls, then it
// fails; calls_made counts the calls that gave bytes. With the same stream a key making always
// takes the same number of calls, so a failure can be put at any of them.
int calls_left, calls_made;
uint64_t stream_state;
int stream_then_fails(uint8_t *buf, size_t n) {
  if (calls_left-- <= 0) return 0;
  calls_made++;
  for (size_t i = 0; i < n; i++) {
    uint64_t z = (stream_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    buf[i] = (uint8_t)(z ^ (z >> 31));
  }
  return 1;
}

BigNum number(uint64_t v) {
  uint8_t b[8];
  for (int i = 0; i < 8; i++) b[i] = (uint8_t)(v >> (56 - 8 * i));
  BigNum out;
  bn_from_bytes(&out, b, sizeof b);
  return out;
}

// p mod 65537 from the limbs, by Horner's rule from the top limb.
uint32_t mod65537(const BigNum &p) {
  uint64_t r = 0;
  for (int i = p.count - 1; i >= 0; i--) r = ((r << 32) + p.limb[i]) % 65537;
  return (uint32_t)r;
}

bool equal(const BigNum &a, const BigNum &b) {
  return a.count == b.count && memcmp(a.limb, b.limb, sizeof(uint32_t) * (size_t)a.count) == 0;
}

// One key for the whole suite: making one takes a noticeable fraction of a second.
class Rsa : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    key = new RsaKey;
    ASSERT_EQ(apk_key_make(key, system_random), 1);
  }
  static void TearDownTestSuite() {
    delete key;
    key = nullptr;
  }
  static RsaKey *key;
};
RsaKey *Rsa::key;

} // namespace

// Bytes in, limbs out: leading zero bytes dropped, the top limb in use not 0.
TEST(BigNum, BytesAndLimbs) {
  const uint8_t bytes[] = {0, 0, 0x01, 0x02, 0x03, 0x04, 0x05};
  BigNum a;
  ASSERT_EQ(bn_from_bytes(&a, bytes, sizeof bytes), 1);
  EXPECT_EQ(a.count, 2);
  EXPECT_EQ(a.limb[0], 0x02030405u);
  EXPECT_EQ(a.limb[1], 0x01u);
  EXPECT_EQ(bn_bits(&a), 33);
  uint8_t back[7];
  bn_to_bytes(&a, back, sizeof back);
  EXPECT_EQ(memcmp(back, bytes, sizeof back), 0);
  BigNum zero;
  ASSERT_EQ(bn_from_bytes(&zero, bytes, 2), 1);
  EXPECT_EQ(zero.count, 0);
  EXPECT_EQ(bn_bits(&zero), 0);
  uint8_t tooLong[521] = {1};
  EXPECT_EQ(bn_from_bytes(&a, tooLong, sizeof tooLong), 0);
}

// Differences and products across the 32-bit limbs, worked out in hexadecimal by hand.
TEST(BigNum, SubAndMul) {
  BigNum out;
  struct Case {
    uint64_t a, b, diff;
  } subs[] = {
      {0x100000000ull, 1, 0xFFFFFFFFull}, // a borrow across the limb
      {0x123456789ull, 0x123456789ull, 0},
      {5, 0, 5},
  };
  for (const Case &c : subs) {
    BigNum a = number(c.a), b = number(c.b);
    ASSERT_EQ(bn_sub(&out, &a, &b), 1);
    EXPECT_TRUE(equal(out, number(c.diff))) << c.a;
  }
  BigNum a = number(7), b = number(9);
  EXPECT_EQ(bn_sub(&out, &a, &b), 0);
  // out may be a.
  BigNum same = number(0x200000000ull), one = number(1);
  ASSERT_EQ(bn_sub(&same, &same, &one), 1);
  EXPECT_TRUE(equal(same, number(0x1FFFFFFFFull)));

  // (2^32 - 1)^2 = 2^64 - 2^33 + 1 = 0xFFFFFFFE00000001.
  BigNum f = number(0xFFFFFFFFull);
  ASSERT_EQ(bn_mul(&out, &f, &f), 1);
  EXPECT_TRUE(equal(out, number(0xFFFFFFFE00000001ull)));
  BigNum zero = number(0);
  ASSERT_EQ(bn_mul(&out, &f, &zero), 1);
  EXPECT_EQ(out.count, 0);
  // Two 65-limb numbers make a 130-limb product; two 66-limb ones do not fit.
  uint8_t big[264];
  memset(big, 0xFF, sizeof big);
  BigNum x;
  bn_from_bytes(&x, big, 260);
  EXPECT_EQ(bn_mul(&out, &x, &x), 1);
  EXPECT_EQ(out.count, 130);
  bn_from_bytes(&x, big, 264);
  EXPECT_EQ(bn_mul(&out, &x, &x), 0);
}

// 4^13 mod 497 = 445 (the textbook example); x^0 = 1; an even modulus is refused.
TEST(BigNum, ModExp) {
  BigNum out, b = number(4), e = number(13), m = number(497);
  ASSERT_EQ(bn_mod_exp(&out, &b, &e, &m), 1);
  EXPECT_TRUE(equal(out, number(445)));
  BigNum zero = number(0);
  ASSERT_EQ(bn_mod_exp(&out, &b, &zero, &m), 1);
  EXPECT_TRUE(equal(out, number(1)));
  BigNum even = number(496);
  EXPECT_EQ(bn_mod_exp(&out, &b, &e, &even), 0);
}

TEST(BigNum, RandomPrimeShape) {
  BigNum p;
  ASSERT_EQ(bn_random_prime(&p, system_random), 1);
  EXPECT_EQ(bn_bits(&p), 1024);
  EXPECT_EQ(p.limb[31] >> 30, 3u) << "the two top bits are set";
  EXPECT_EQ(p.limb[0] & 1, 1u);
  EXPECT_NE(mod65537(p), 1u);
  // Fermat: 2^(p-1) = 1 mod p for a prime.
  BigNum pm1 = p, two = number(2), r;
  pm1.limb[0] -= 1; // p is odd: no borrow
  ASSERT_EQ(bn_mod_exp(&r, &two, &pm1, &p), 1);
  EXPECT_TRUE(equal(r, number(1)));
}

// A random source that fails stops the making: no key, no prime, at whatever call it fails,
// the last one it needs included.
TEST(BigNum, FailingRandomSourceMakesNoKey) {
  BigNum p;
  EXPECT_EQ(bn_random_prime(&p, failing_random), 0);
  stream_state = 42, calls_left = 1 << 30, calls_made = 0;
  RsaKey whole;
  ASSERT_EQ(apk_key_make(&whole, stream_then_fails), 1);
  const int needed = calls_made;
  ASSERT_GE(needed, 2) << "two primes at least";
  for (int calls : {0, 1, needed / 2, needed - 1}) {
    stream_state = 42, calls_left = calls, calls_made = 0;
    RsaKey k;
    EXPECT_EQ(apk_key_make(&k, stream_then_fails), 0) << calls << " of " << needed;
    EXPECT_EQ(k.n.count, 0);
    EXPECT_EQ(k.d.count, 0);
  }
}

// A 2048-bit modulus, and d undoes 65537: (m^d)^65537 = m mod n.
TEST_F(Rsa, KeyShape) {
  EXPECT_EQ(bn_bits(&key->n), 2048);
  EXPECT_GT(bn_bits(&key->d), 1800);
  uint8_t mb[200];
  ASSERT_EQ(system_random(mb, sizeof mb), 1);
  BigNum m, s, back, e = number(65537);
  bn_from_bytes(&m, mb, sizeof mb);
  ASSERT_EQ(bn_mod_exp(&s, &m, &key->d, &key->n), 1);
  ASSERT_EQ(bn_mod_exp(&back, &s, &e, &key->n), 1);
  EXPECT_TRUE(equal(back, m));
}

// s^65537 mod n is the PKCS#1 v1.5 encoding: 00 01, 202 bytes FF, 00, the SHA-256 DigestInfo
// prefix of RFC 8017, the digest.
TEST_F(Rsa, SignatureIsPkcs1Sha256) {
  static const uint8_t prefix[19] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                     0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
  const char data[] = "a package's signed data";
  uint8_t em[256];
  em[0] = 0x00;
  em[1] = 0x01;
  memset(em + 2, 0xFF, 202);
  em[204] = 0x00;
  memcpy(em + 205, prefix, sizeof prefix);
  ASSERT_EQ(apk_sha256(data, sizeof data - 1, em + 224), 1);

  uint8_t sig[256];
  ASSERT_EQ(apk_rsa_sign(key, data, sizeof data - 1, sig), 1);
  BigNum s, e = number(65537), m;
  bn_from_bytes(&s, sig, sizeof sig);
  ASSERT_EQ(bn_mod_exp(&m, &s, &e, &key->n), 1);
  uint8_t got[256];
  bn_to_bytes(&m, got, sizeof got);
  EXPECT_EQ(memcmp(got, em, sizeof em), 0);
}

// A key whose modulus is not 2048 bits signs nothing.
TEST(RsaSign, RefusesAWrongKey) {
  RsaKey k;
  memset(&k, 0, sizeof k);
  k.n = number(497);
  k.d = number(5);
  uint8_t sig[256];
  memset(sig, 7, sizeof sig);
  EXPECT_EQ(apk_rsa_sign(&k, "x", 1, sig), 0);
  for (uint8_t b : sig) ASSERT_EQ(b, 0);
}
