// apk_test_keys.h - Random sources, keys and a file reader shared by the Android package's
// tests. A key is made once per test program and index (making one takes a noticeable fraction
// of a second).
#pragma once

#include "der.h"
#include "rsa.h"

#include <gtest/gtest.h>

#include <sys/random.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

inline int apk_test_random(uint8_t *buf, size_t n) { return getrandom(buf, n, 0) == (ssize_t)n; }
inline int apk_test_no_random(uint8_t *, size_t) { return 0; }

// Key i (0 or 1) with its certificate, made at 1700000000 (2023-11-14 22:13:20 UTC).
struct ApkTestKey {
  RsaKey key;
  ByteBuf cert;
};
inline const ApkTestKey &apk_test_key(int i) {
  static ApkTestKey keys[2];
  static bool made[2];
  if (!made[i]) {
    made[i] = apk_key_make(&keys[i].key, apk_test_random) &&
              apk_cert_make(&keys[i].key, apk_test_random, 1700000000, keys[i].cert);
    EXPECT_TRUE(made[i]) << "making a test key";
  }
  return keys[i];
}

// The whole of a file ("" when it cannot be read).
inline std::string apk_test_slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
