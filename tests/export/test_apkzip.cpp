// The aligned zip writer, the template reader and the v2 signing block.
#include "apk_test_keys.h"
#include "apkzip.h"
#include "sha256.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>
#include <string>

namespace {

uint32_t get16(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
uint32_t get32(const uint8_t *p) { return get16(p) | get16(p + 2) << 16; }
uint64_t get64(const uint8_t *p) { return get32(p) | (uint64_t)get32(p + 4) << 32; }

ApkEntry entry(const char *name, uint32_t method, const std::string &bytes) {
  ApkEntry e;
  snprintf(e.name, sizeof e.name, "%s", name);
  e.owned.assign(bytes.begin(), bytes.end());
  e.data = e.owned.data();
  e.method = method;
  e.csize = (uint32_t)bytes.size();
  e.size = method == 0 ? e.csize : e.csize * 3; // the writer copies sizes, it does not inflate
  e.crc32 = apk_crc32(bytes.data(), bytes.size());
  return e;
}

// A deflated entry "a" of 1,168 bytes puts the next local header at 30 + 1 + 1168 = 1199; a
// stored "b.txt" after it would have its data at 1199 + 30 + 5 = 1234, so it gets 2 extra bytes
// (data at 1236, a multiple of 4). Then a stored library, on a 16 KiB page.
std::vector<ApkEntry> sample_entries() {
  std::vector<ApkEntry> v;
  v.push_back(entry("a", 8, std::string(1168, 'x')));
  v.push_back(entry("b.txt", 0, "hello"));
  v.push_back(entry("lib/x86_64/libx.so", 0, std::string(100, 'L')));
  v.push_back(entry("c.so.txt", 0, "not a library"));
  return v;
}

struct Zip {
  ByteBuf bytes;
  uint32_t cdOffset = 0, cdSize = 0;
};

Zip write_zip(const std::vector<ApkEntry> &v) {
  Zip z;
  std::string err;
  EXPECT_EQ(apk_zip_write(v.data(), v.size(), z.bytes, &z.cdOffset, &z.cdSize, err), 1) << err;
  return z;
}

// Walks the central directory: local header offsets in order.
std::vector<uint32_t> local_offsets(const uint8_t *zip, uint32_t cdOffset, uint32_t count) {
  std::vector<uint32_t> out;
  const uint8_t *h = zip + cdOffset;
  for (uint32_t i = 0; i < count; i++) {
    out.push_back(get32(h + 42));
    h += 46 + get16(h + 28) + get16(h + 30) + get16(h + 32);
  }
  return out;
}

} // namespace

TEST(ApkZip, AlignmentAndHeaders) {
  std::vector<ApkEntry> v = sample_entries();
  Zip z = write_zip(v);
  const uint8_t *b = z.bytes.data();
  std::vector<uint32_t> at = local_offsets(b, z.cdOffset, 4);
  ASSERT_EQ(at[0], 0u);
  ASSERT_EQ(at[1], 1199u);
  struct Want {
    uint32_t extra, dataAt;
  } want[4] = {{0, 31}, {2, 1236}, {0, 0}, {0, 0}};
  for (int i = 0; i < 4; i++) {
    const uint8_t *h = b + at[i];
    ASSERT_EQ(get32(h), 0x04034B50u);
    EXPECT_EQ(get16(h + 4), 20u);
    EXPECT_EQ(get16(h + 8), v[i].method);
    EXPECT_EQ(get16(h + 10), 0u) << "local time";
    EXPECT_EQ(get16(h + 12), 0x0021u) << "local date";
    EXPECT_EQ(get32(h + 14), v[i].crc32);
    EXPECT_EQ(get32(h + 18), v[i].csize);
    EXPECT_EQ(get32(h + 22), v[i].size);
    uint32_t dataAt = at[i] + 30 + get16(h + 26) + get16(h + 28);
    if (i < 2) {
      EXPECT_EQ(get16(h + 28), want[i].extra) << v[i].name;
      EXPECT_EQ(dataAt, want[i].dataAt) << v[i].name;
    }
    if (i == 2) {
      EXPECT_EQ(dataAt % 16384, 0u) << "the library starts a page";
    }
    if (i == 3) {
      EXPECT_EQ(dataAt % 4, 0u);
    }
    EXPECT_EQ(memcmp(b + dataAt, v[i].data, v[i].csize), 0) << v[i].name;
  }
  // Central headers: time 0 and date 0x0021 as in the local ones, no extra field.
  const uint8_t *h = b + z.cdOffset;
  for (int i = 0; i < 4; i++) {
    ASSERT_EQ(get32(h), 0x02014B50u);
    EXPECT_EQ(get16(h + 12), 0u);
    EXPECT_EQ(get16(h + 14), 0x0021u);
    EXPECT_EQ(get16(h + 30), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(h + 46), get16(h + 28)), v[i].name);
    h += 46 + get16(h + 28);
  }
  // The end record: exactly the last 22 bytes, right after the directory.
  ASSERT_EQ(h, b + z.bytes.size() - 22);
  EXPECT_EQ(get32(h), 0x06054B50u);
  EXPECT_EQ(get16(h + 8), 4u);
  EXPECT_EQ(get16(h + 10), 4u);
  EXPECT_EQ(get32(h + 12), z.cdSize);
  EXPECT_EQ(get32(h + 16), z.cdOffset);
  EXPECT_EQ(get16(h + 20), 0u);
}

// Offsets past 4 GiB would wrap the 32-bit fields: refused before anything is read or written
// (the entries' data pointers below cover only a few bytes).
TEST(ApkZip, RefusesPast4GiB) {
  std::vector<ApkEntry> v(2);
  for (ApkEntry &e : v) {
    e = entry("big.bin", 0, "tiny");
    e.csize = e.size = 0xC0000000u;
  }
  ByteBuf out = {1, 2};
  uint32_t off = 0, size = 0;
  std::string err;
  EXPECT_EQ(apk_zip_write(v.data(), v.size(), out, &off, &size, err), 0);
  EXPECT_EQ(err, "the game is too big for an Android app (over 4 GB)");
  EXPECT_TRUE(out.empty());
}

// What the writer wrote, the reader reads: names, methods, sizes, CRCs, data.
TEST(ApkZip, ReadsWhatItWrites) {
  std::vector<ApkEntry> v = sample_entries();
  Zip z = write_zip(v);
  std::vector<ApkEntry> back;
  std::string err;
  ASSERT_EQ(apk_zip_read(z.bytes.data(), z.bytes.size(), "vekgame.apk", back, err), 1) << err;
  ASSERT_EQ(back.size(), v.size());
  for (size_t i = 0; i < v.size(); i++) {
    EXPECT_STREQ(back[i].name, v[i].name);
    EXPECT_EQ(back[i].method, v[i].method);
    EXPECT_EQ(back[i].crc32, v[i].crc32);
    EXPECT_EQ(back[i].csize, v[i].csize);
    EXPECT_EQ(back[i].size, v[i].size);
    EXPECT_EQ(memcmp(back[i].data, v[i].data, v[i].csize), 0);
    EXPECT_GE(back[i].data, z.bytes.data());
  }
  // An end record followed by a comment is still found.
  ByteBuf withComment = z.bytes;
  withComment[withComment.size() - 2] = 5;
  ab_put(withComment, "hello", 5);
  EXPECT_EQ(apk_zip_read(withComment.data(), withComment.size(), "vekgame.apk", back, err), 1) << err;
}

// Damaged templates: each gives the one error, nothing is read outside the bytes.
TEST(ApkZip, DamagedTemplates) {
  Zip z = write_zip(sample_entries());
  size_t end = z.bytes.size() - 22;
  std::vector<uint32_t> at = local_offsets(z.bytes.data(), z.cdOffset, 4);
  struct Case {
    const char *what;
    size_t length; // bytes kept
    size_t patchAt;
    uint32_t value; // written as 32 bits at patchAt (when patchAt is not 0)
  } cases[] = {
      {"shorter than an end record", 21, 0, 0},
      {"no end record", z.bytes.size(), end, 0x12345678},
      {"directory beyond the file", z.bytes.size(), end + 16, 0x7FFFFFF0},
      {"directory inside the end record", z.bytes.size(), end + 16, (uint32_t)end + 4},
      {"more entries than headers", z.bytes.size(), end + 8, 0x00050005},
      {"a local header elsewhere", z.bytes.size(), z.cdOffset + 42, 5},
      {"a local header beyond the file", z.bytes.size(), z.cdOffset + 42, 0xFFFFFFF0},
      {"data beyond the file", z.bytes.size(), z.cdOffset + 20, 0xFFFFFF00},
      {"a local name running off", z.bytes.size(), at[1] + 26, 0xFFFF},
  };
  for (const Case &c : cases) {
    ByteBuf b(z.bytes.begin(), z.bytes.begin() + (long)c.length);
    if (c.patchAt)
      for (int i = 0; i < 4; i++) b[c.patchAt + i] = (uint8_t)(c.value >> (8 * i));
    // A copy of exactly its length, so that the sanitizers see any read past it.
    std::vector<uint8_t> exact(b.begin(), b.end());
    std::vector<ApkEntry> entries;
    std::string err;
    EXPECT_EQ(apk_zip_read(exact.data(), exact.size(), "vekgame.apk", entries, err), 0) << c.what;
    EXPECT_EQ(err, "vekgame.apk isn't a working app file") << c.what;
  }
}

// One digest per 1 MiB chunk, the last one short; none for no bytes. Each is SHA-256 of 0xA5,
// the chunk's length (32 bits little-endian) and the chunk.
TEST(ApkSign, ChunkDigests) {
  std::vector<uint8_t> data(1048576 + 3);
  for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 31);
  ByteBuf digests;
  uint32_t n = 0;
  ASSERT_EQ(apk_chunk_digests(digests, &n, data.data(), 0), 1);
  EXPECT_EQ(n, 0u);
  ASSERT_EQ(apk_chunk_digests(digests, &n, data.data(), data.size()), 1);
  ASSERT_EQ(n, 2u);
  ASSERT_EQ(digests.size(), 64u);
  ByteBuf second = {0xA5, 3, 0, 0, 0};
  ab_put(second, data.data() + 1048576, 3);
  uint8_t want[32];
  apk_sha256(second.data(), second.size(), want);
  EXPECT_EQ(memcmp(digests.data() + 32, want, 32), 0);
  ByteBuf first = {0xA5, 0, 0, 0x10, 0};
  ab_put(first, data.data(), 1048576);
  apk_sha256(first.data(), first.size(), want);
  EXPECT_EQ(memcmp(digests.data(), want, 32), 0);
}

// The signed package: the entries, the signing block, then the directory and the end record
// whose directory offset moved by the block's length; the block's fields and digest; and the
// signature verifies with the certificate's key.
TEST(ApkSign, SigningBlock) {
  const ApkTestKey &k = apk_test_key(0);
  Zip z = write_zip(sample_entries());
  ByteBuf out;
  std::string err;
  ASSERT_EQ(apk_sign_v2(&k.key, k.cert.data(), k.cert.size(), z.bytes.data(), z.bytes.size(), z.cdOffset, out, err),
            1)
      << err;
  const uint8_t *o = out.data();
  size_t blockLength = out.size() - z.bytes.size();
  EXPECT_EQ(memcmp(o, z.bytes.data(), z.cdOffset), 0);
  EXPECT_EQ(memcmp(o + z.cdOffset + blockLength, z.bytes.data() + z.cdOffset, z.bytes.size() - z.cdOffset - 22), 0);
  EXPECT_EQ(get32(o + out.size() - 6), z.cdOffset + blockLength);
  EXPECT_EQ(local_offsets(o, z.cdOffset + (uint32_t)blockLength, 4), local_offsets(z.bytes.data(), z.cdOffset, 4));

  const uint8_t *blk = o + z.cdOffset;
  EXPECT_EQ(get64(blk), blockLength - 8);
  EXPECT_EQ(get64(blk + blockLength - 24), blockLength - 8);
  EXPECT_EQ(memcmp(blk + blockLength - 16, "APK Sig Block 42", 16), 0);
  EXPECT_EQ(get64(blk + 8), blockLength - 40) << "one pair: its id and value";
  EXPECT_EQ(get32(blk + 16), 0x7109871Au);

  // value = lp(lp(signer)); signer = lp(signed data) lp(signatures) lp(public key).
  const uint8_t *signer = blk + 20 + 8;
  uint32_t signedLength = get32(signer);
  const uint8_t *sd = signer + 4;
  // signed data: lp(lp(0x0103, lp(digest))) = 44, 40, 0x0103, 32, digest.
  EXPECT_EQ(get32(sd), 44u);
  EXPECT_EQ(get32(sd + 4), 40u);
  EXPECT_EQ(get32(sd + 8), 0x0103u);
  EXPECT_EQ(get32(sd + 12), 32u);
  // The top digest, worked out here from the sections: 0x5A, the chunk count (3: the entries,
  // the directory, the end record with its original offset), the chunk digests.
  ByteBuf chunks;
  uint32_t count = 0;
  apk_chunk_digests(chunks, &count, z.bytes.data(), z.cdOffset);
  apk_chunk_digests(chunks, &count, z.bytes.data() + z.cdOffset, z.cdSize);
  apk_chunk_digests(chunks, &count, z.bytes.data() + z.bytes.size() - 22, 22);
  ASSERT_EQ(count, 3u);
  ByteBuf top = {0x5A, 3, 0, 0, 0};
  ab_put(top, chunks.data(), chunks.size());
  uint8_t want[32];
  apk_sha256(top.data(), top.size(), want);
  EXPECT_EQ(memcmp(sd + 16, want, 32), 0);
  EXPECT_EQ(get32(sd + 48), k.cert.size() + 4);
  EXPECT_EQ(get32(sd + 52), k.cert.size());
  EXPECT_EQ(ByteBuf(sd + 56, sd + 56 + k.cert.size()), k.cert);
  EXPECT_EQ(get32(sd + 56 + k.cert.size()), 0u) << "no additional attributes";
  EXPECT_EQ(signedLength, 60 + k.cert.size());

  const uint8_t *sigs = sd + signedLength;
  EXPECT_EQ(get32(sigs), 268u);
  EXPECT_EQ(get32(sigs + 4), 264u);
  EXPECT_EQ(get32(sigs + 8), 0x0103u);
  EXPECT_EQ(get32(sigs + 12), 256u);
  const uint8_t *spki = sigs + 16 + 256;
  ByteBuf wantSpki;
  apk_spki(&k.key, wantSpki);
  EXPECT_EQ(get32(spki), wantSpki.size());
  EXPECT_EQ(ByteBuf(spki + 4, spki + 4 + wantSpki.size()), wantSpki);

  const uint8_t *p = k.cert.data();
  X509 *x = d2i_X509(nullptr, &p, (long)k.cert.size());
  ASSERT_NE(x, nullptr);
  EVP_MD_CTX *md = EVP_MD_CTX_new();
  EXPECT_EQ(EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, X509_get0_pubkey(x)), 1);
  EXPECT_EQ(EVP_DigestVerify(md, sigs + 16, 256, sd, signedLength), 1);
  EVP_MD_CTX_free(md);
  X509_free(x);
}

// The signer wants a zip ending in its end record, whose directory offset it is given.
TEST(ApkSign, RefusesOtherShapes) {
  const ApkTestKey &k = apk_test_key(0);
  Zip z = write_zip(sample_entries());
  ByteBuf withComment = z.bytes;
  withComment[withComment.size() - 2] = 1;
  withComment.push_back('!');
  struct Case {
    const char *what;
    const ByteBuf *zip;
    uint32_t cdOffset;
  } cases[] = {
      {"a comment after the end record", &withComment, z.cdOffset},
      {"another directory offset", &z.bytes, z.cdOffset - 1},
      {"an offset past the end", &z.bytes, (uint32_t)z.bytes.size()},
  };
  for (const Case &c : cases) {
    ByteBuf out;
    std::string err;
    EXPECT_EQ(apk_sign_v2(&k.key, k.cert.data(), k.cert.size(), c.zip->data(), c.zip->size(), c.cdOffset, out, err), 0)
        << c.what;
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(err.empty());
  }
}
