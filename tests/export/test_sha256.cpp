// SHA-256 and CRC-32 against their standard test vectors, and the running hash fed in several runs.
#include "apkzip.h"
#include "sha256.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string hex(const uint8_t *b, size_t n) {
  std::string s;
  char two[3];
  for (size_t i = 0; i < n; i++) {
    snprintf(two, sizeof two, "%02x", b[i]);
    s += two;
  }
  return s;
}

std::string sha_hex(const std::string &text) {
  uint8_t out[32];
  EXPECT_EQ(apk_sha256(text.data(), text.size(), out), 1);
  return hex(out, 32);
}

} // namespace

// The FIPS 180-2 example messages and the empty one.
TEST(Sha256, StandardVectors) {
  struct Case {
    std::string text, digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case &c : cases) EXPECT_EQ(sha_hex(c.text), c.digest) << c.text.substr(0, 20);
}

// Input fed in runs that straddle the 64-byte blocks gives the digest of the whole.
TEST(Sha256, RunsMakeTheWhole) {
  std::string text;
  for (int i = 0; i < 300; i++) text += (char)('a' + i % 26);
  std::string whole = sha_hex(text);
  for (size_t first : {size_t(1), size_t(55), size_t(56), size_t(63), size_t(64), size_t(65), size_t(200)}) {
    Sha256State s;
    apk_sha_add(&s, text.data(), first);
    apk_sha_add(&s, text.data() + first, text.size() - first);
    uint8_t out[32];
    ASSERT_EQ(apk_sha_end(&s, out), 1);
    EXPECT_EQ(hex(out, 32), whole) << first;
  }
  Sha256State s;
  apk_sha_block(&s, reinterpret_cast<const uint8_t *>(text.data()));
  apk_sha_add(&s, text.data() + 64, text.size() - 64);
  uint8_t out[32];
  ASSERT_EQ(apk_sha_end(&s, out), 1);
  EXPECT_EQ(hex(out, 32), whole);
}

// The zip checksum: "abc" and the usual check value of "123456789"; no bytes give 0.
TEST(Crc32, StandardVectors) {
  EXPECT_EQ(apk_crc32("abc", 3), 0x352441C2u);
  EXPECT_EQ(apk_crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(apk_crc32("", 0), 0u);
}
