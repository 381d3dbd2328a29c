// apkzip.cpp - CRC-32, the aligned zip writer, the template reader and the v2 signature.
#include "apkzip.h"

#include "sha256.h"

#include <zlib.h>

#include <cstring>

const char *const kApkTooBig = "the game is too big for an Android app (over 4 GB)";

namespace {

const uint32_t kLocalSig = 0x04034B50, kCentralSig = 0x02014B50, kEndSig = 0x06054B50;
const uint32_t kChunk = 1048576;
const uint32_t kSigRsaPkcs1Sha256 = 0x0103; // the scheme's id for RSASSA-PKCS1-v1_5 with SHA-256
const uint32_t kV2BlockId = 0x7109871A;
const uint16_t kDosDate = 0x0021; // 1 January 1980

void put16(ByteBuf &b, uint32_t v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}

void put64(ByteBuf &b, uint64_t v) {
  ab_put32(b, (uint32_t)v);
  ab_put32(b, (uint32_t)(v >> 32));
}

uint32_t get16(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
uint32_t get32(const uint8_t *p) { return get16(p) | get16(p + 2) << 16; }

void set32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

// Stored native libraries go on 16 KiB pages so that they can be mapped in place; other stored
// data on 4 bytes; deflated data is never aligned.
uint32_t entry_padding(const ApkEntry &e, uint64_t offset) {
  if (e.method != 0) return 0;
  size_t len = strlen(e.name);
  uint64_t align = len >= 4 && strcmp(e.name + len - 3, ".so") == 0 ? 16384 : 4;
  return (uint32_t)((align - (offset + 30 + len) % align) % align);
}

} // namespace

uint32_t apk_crc32(const void *data, size_t length) {
  return (uint32_t)crc32_z(0, static_cast<const Bytef *>(data), length);
}

int apk_entry_stored(ApkEntry *e, const char *name, std::vector<uint8_t> bytes) {
  if (strlen(name) > 255 || bytes.size() > 0xFFFFFFFFu) return 0;
  snprintf(e->name, sizeof e->name, "%s", name);
  e->owned = std::move(bytes);
  e->method = 0;
  e->csize = e->size = (uint32_t)e->owned.size();
  e->crc32 = apk_crc32(e->owned.data(), e->owned.size());
  e->data = e->owned.data();
  return 1;
}

int apk_zip_write(const ApkEntry *entries, size_t count, ByteBuf &out, uint32_t *cdOffset, uint32_t *cdSize,
                  std::string &err) {
  out.clear();
  if (count > 0xFFFF) {
    err = "the package has more than 65535 files";
    return 0;
  }
  // Lay the file out first: nothing is written when an offset would not fit in 32 bits.
  uint64_t at = 0, dir = 0;
  for (size_t i = 0; i < count; i++) {
    const ApkEntry &e = entries[i];
    if (at > 0xFFFFFFFFu) break;
    size_t len = strlen(e.name);
    at += 30 + len + entry_padding(e, at) + e.csize;
    dir += 46 + len;
  }
  if (at + dir + 22 > 0xFFFFFFFFu) {
    err = kApkTooBig;
    return 0;
  }
  out.reserve((size_t)(at + dir + 22));

  std::vector<uint32_t> offsets(count);
  for (size_t i = 0; i < count; i++) {
    const ApkEntry &e = entries[i];
    uint32_t len = (uint32_t)strlen(e.name);
    uint32_t pad = entry_padding(e, out.size());
    offsets[i] = (uint32_t)out.size();
    ab_put32(out, kLocalSig);
    put16(out, 20); // version needed
    put16(out, 0); // flags
    put16(out, e.method);
    put16(out, 0); // time
    put16(out, kDosDate);
    ab_put32(out, e.crc32);
    ab_put32(out, e.csize);
    ab_put32(out, e.size);
    put16(out, len);
    put16(out, pad);
    ab_put(out, e.name, len);
    ab_put(out, nullptr, pad);
    ab_put(out, e.data, e.csize);
  }
  *cdOffset = (uint32_t)out.size();
  for (size_t i = 0; i < count; i++) {
    const ApkEntry &e = entries[i];
    uint32_t len = (uint32_t)strlen(e.name);
    ab_put32(out, kCentralSig);
    put16(out, 20); // made by
    put16(out, 20); // needed
    put16(out, 0); // flags
    put16(out, e.method);
    // Time 0 as in the local header: readers compare the two headers and warn when they differ.
    put16(out, 0); // time
    put16(out, kDosDate); // date
    ab_put32(out, e.crc32);
    ab_put32(out, e.csize);
    ab_put32(out, e.size);
    put16(out, len);
    put16(out, 0); // extra
    put16(out, 0); // comment
    put16(out, 0); // disk
    put16(out, 0); // internal attributes
    ab_put32(out, 0); // external attributes
    ab_put32(out, offsets[i]);
    ab_put(out, e.name, len);
  }
  *cdSize = (uint32_t)out.size() - *cdOffset;
  ab_put32(out, kEndSig);
  put16(out, 0);
  put16(out, 0);
  put16(out, (uint32_t)count);
  put16(out, (uint32_t)count);
  ab_put32(out, *cdSize);
  ab_put32(out, *cdOffset);
  put16(out, 0); // comment length
  return 1;
}

int apk_zip_read(const uint8_t *zip, size_t length, const char *name, std::vector<ApkEntry> &entries,
                 std::string &err) {
  entries.clear();
  err = std::string(name) + " isn't a working app file";
  if (length < 22) return 0;
  // The end record sits 22 bytes before the end, or earlier by a comment of up to 65,535 bytes.
  size_t end = length - 22;
  size_t stop = end > 65536 ? end - 65536 : 0;
  while (get32(zip + end) != kEndSig) {
    if (end == stop) return 0;
    end--;
  }
  uint32_t count = get16(zip + end + 10);
  uint64_t at = get32(zip + end + 16);
  entries.resize(count);
  for (uint32_t i = 0; i < count; i++) {
    if (at + 46 > length || get32(zip + at) != kCentralSig) return 0;
    const uint8_t *h = zip + at;
    ApkEntry &e = entries[i];
    uint32_t nameLen = get16(h + 28), extra = get16(h + 30), comment = get16(h + 32);
    if (at + 46 + nameLen > length) return 0;
    e.method = get16(h + 10);
    e.crc32 = get32(h + 16);
    e.csize = get32(h + 20);
    e.size = get32(h + 24);
    size_t keep = nameLen < 255 ? nameLen : 255;
    memcpy(e.name, h + 46, keep);
    e.name[keep] = 0;
    uint64_t local = get32(h + 42);
    if (local + 30 > length || get32(zip + local) != kLocalSig) return 0;
    uint64_t data = local + 30 + get16(zip + local + 26) + get16(zip + local + 28);
    if (data + e.csize > length) return 0;
    e.data = zip + data;
    at += 46 + (uint64_t)nameLen + extra + comment;
  }
  err.clear();
  return 1;
}

int apk_chunk_digests(ByteBuf &digests, uint32_t *chunkCount, const uint8_t *data, size_t length) {
  for (size_t at = 0; at < length; at += kChunk) {
    uint32_t n = length - at < kChunk ? (uint32_t)(length - at) : kChunk;
    uint8_t head[5] = {0xA5, (uint8_t)n, (uint8_t)(n >> 8), (uint8_t)(n >> 16), (uint8_t)(n >> 24)};
    uint8_t digest[32];
    Sha256State s;
    apk_sha_add(&s, head, sizeof head);
    apk_sha_add(&s, data + at, n);
    if (!apk_sha_end(&s, digest)) return 0;
    ab_put(digests, digest, sizeof digest);
    ++*chunkCount;
  }
  return 1;
}

int apk_sign_v2(const RsaKey *key, const uint8_t *cert, size_t certLength, const uint8_t *zip, size_t zipLength,
                uint32_t cdOffset, ByteBuf &out, std::string &err) {
  out.clear();
  if (zipLength < 22 || cdOffset > zipLength - 22 || get32(zip + zipLength - 22) != kEndSig ||
      get32(zip + zipLength - 6) != cdOffset) {
    err = "the package to sign isn't a zip file with its directory at the end";
    return 0;
  }
  err = "the package couldn't be signed";
  // The chunks of the entries, the central directory and the end record, in that order. The
  // end record is digested with its directory offset as it stands: the scheme digests the
  // offset at which the signing block goes.
  ByteBuf chunks;
  uint32_t chunkCount = 0;
  if (!apk_chunk_digests(chunks, &chunkCount, zip, cdOffset) ||
      !apk_chunk_digests(chunks, &chunkCount, zip + cdOffset, zipLength - 22 - cdOffset) ||
      !apk_chunk_digests(chunks, &chunkCount, zip + zipLength - 22, 22))
    return 0;
  uint8_t head[5] = {0x5A, (uint8_t)chunkCount, (uint8_t)(chunkCount >> 8), (uint8_t)(chunkCount >> 16),
                     (uint8_t)(chunkCount >> 24)};
  uint8_t top[32];
  Sha256State s;
  apk_sha_add(&s, head, sizeof head);
  apk_sha_add(&s, chunks.data(), chunks.size());
  if (!apk_sha_end(&s, top)) return 0;

  // Signed data: digests, certificates, additional attributes (none).
  ByteBuf digest, pair, pairs, signedData, certs, certSeq;
  ab_put(digest, top, sizeof top);
  ab_put32(pair, kSigRsaPkcs1Sha256);
  ab_lp(pair, digest);
  ab_lp(pairs, pair);
  ab_lp(signedData, pairs);
  ab_put(certs, cert, certLength);
  ab_lp(certSeq, certs);
  ab_lp(signedData, certSeq);
  ab_put32(signedData, 0);

  uint8_t sig[256];
  if (!apk_rsa_sign(key, signedData.data(), signedData.size(), sig)) return 0;
  ByteBuf sigBytes, sigPair, sigs, spki, signer, signers, value;
  ab_put(sigBytes, sig, sizeof sig);
  ab_put32(sigPair, kSigRsaPkcs1Sha256);
  ab_lp(sigPair, sigBytes);
  ab_lp(sigs, sigPair);
  apk_spki(key, spki);
  ab_lp(signer, signedData);
  ab_lp(signer, sigs);
  ab_lp(signer, spki);
  ab_lp(signers, signer);
  ab_lp(value, signers);

  // The APK Signing Block: its size (not counting this first field), one id-value pair, the
  // size again and the magic.
  uint64_t blockLength = value.size() + 44;
  if (zipLength + blockLength > 0xFFFFFFFFu) {
    err = kApkTooBig;
    return 0;
  }
  out.reserve(zipLength + blockLength);
  ab_put(out, zip, cdOffset);
  put64(out, value.size() + 36);
  put64(out, value.size() + 4);
  ab_put32(out, kV2BlockId);
  ab_put(out, value.data(), value.size());
  put64(out, value.size() + 36);
  ab_put(out, "APK Sig Block 42", 16);
  ab_put(out, zip + cdOffset, zipLength - cdOffset);
  set32(out.data() + out.size() - 6, cdOffset + (uint32_t)blockLength);
  err.clear();
  return 1;
}
