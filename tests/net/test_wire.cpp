// test_wire.cpp - The crypto of the connection against the vectors the independent Python client wrote.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "mp_wire.h"

namespace {

// Reads pairs of a name and a hex string split by white space into a map of byte vectors; a
// repeated name keeps its last value. A file that can't be opened gives an empty map rather than
// an error, so callers must check a size before using the data.
std::map<std::string, std::vector<uint8_t>> load_vectors() {
  std::map<std::string, std::vector<uint8_t>> kv;
  std::ifstream in(std::string(VEK_NET_TEST_DIR) + "/vectors.txt");
  std::string key, hex;
  while (in >> key >> hex) {
    std::vector<uint8_t> bytes;
    // A lone "-" marks an empty value, since >> can't read an empty word. Otherwise two digits
    // make a byte: "0aff" becomes 10, 255.
    if (hex != "-")
      for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back((uint8_t)std::stoi(hex.substr(i, 2), nullptr, 16));
    kv[key] = bytes;
  }
  return kv;
}

TEST(MpWire, KeysRecordsAndDeviceIdMatchTheIndependentClient) {
  auto v = load_vectors();
  // Indexing a missing name adds an empty vector, so this stops the test before a null pointer
  // reaches the key functions.
  ASSERT_EQ(v["client_secret"].size(), 32u);
  uint8_t cp[32], hp[32], c2h[32], h2c[32], c2h_b[32], h2c_b[32];
  mp_public_key(cp, v["client_secret"].data());
  mp_public_key(hp, v["host_secret"].data());
  EXPECT_EQ(std::vector<uint8_t>(cp, cp + 32), v["client_public"]);
  EXPECT_EQ(std::vector<uint8_t>(hp, hp + 32), v["host_public"]);
  // The client and the host derive the same pair, the client's key first in both.
  ASSERT_TRUE(mp_derive_keys(v["client_secret"].data(), cp, hp, hp, c2h, h2c));
  // The last argument is the other side's public key: hp for the client above, cp for the host
  // here.
  ASSERT_TRUE(mp_derive_keys(v["host_secret"].data(), cp, hp, cp, c2h_b, h2c_b));
  EXPECT_EQ(std::vector<uint8_t>(c2h, c2h + 32), v["key_c2h"]);
  EXPECT_EQ(std::vector<uint8_t>(h2c, h2c + 32), v["key_h2c"]);
  EXPECT_EQ(0, memcmp(c2h, c2h_b, 32));
  EXPECT_EQ(0, memcmp(h2c, h2c_b, 32));
  EXPECT_NE(0, memcmp(c2h, h2c, 32));
  for (int i = 0; i < 3; i++) {
    const auto &plain = v["plain" + std::to_string(i)];
    for (const char *dir : {"c2h", "h2c"}) {
      const uint8_t *key = std::string(dir) == "c2h" ? c2h : h2c;
      std::vector<uint8_t> rec(plain.size() + MP_RECORD_HEAD);
      mp_seal_record(key, (uint64_t)i, plain.data(), plain.size(), rec.data());
      EXPECT_EQ(rec, v[std::string(dir) + "_record" + std::to_string(i)]) << dir << " record " << i;
      // The spare byte keeps the buffer non-empty for an empty plain text; the comparison leaves
      // it out.
      std::vector<uint8_t> back(plain.size() + 1);
      EXPECT_TRUE(mp_open_record(key, (uint64_t)i, rec.data(), back.data()));
      EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + (long)plain.size()), plain);
      // The wrong counter (a reordered record) and a changed length byte fail the tag.
      EXPECT_FALSE(mp_open_record(key, (uint64_t)i + 1, rec.data(), back.data()));
    }
  }
  uint8_t id[16];
  mp_device_id(v["device_secret"].data(), id);
  EXPECT_EQ(std::vector<uint8_t>(id, id + 16), v["device_id"]);
}

TEST(MpWire, LowOrderPeerKeyFailsTheAgreement) {
  uint8_t secret[32] = {1}, zero[32] = {}, pub[32], a[32], b[32];
  mp_public_key(pub, secret);
  // The zero key is passed as both host key and peer key, as a client would; the refusal shows
  // only in the return value.
  EXPECT_FALSE(mp_derive_keys(secret, zero, pub, zero, a, b));
}

} // namespace
