// apkzip.h - The Android package's zip: CRC-32, the aligned zip writer, the template reader and
// APK Signature Scheme v2.
//
// The writer lays the entries out the way the installer wants them: stored data on 4-byte
// boundaries, stored native libraries (".so") on 16 KiB pages, deflated data as it comes. The
// signer then inserts an APK Signing Block between the entries and the central directory, with
// one RSA-2048 / SHA-256 signer (algorithm 0x0103) over the 1 MiB chunk digests of the file.
// Zip fields are 32 bits: a package whose offsets would pass 4 GiB is refused.
#pragma once

#include "der.h"

#include <cstdint>
#include <string>
#include <vector>

// One entry of the package being built. data points at the entry's bytes as stored (deflated
// or not): into the template's memory, or into owned for bytes the export made.
struct ApkEntry {
  char name[256];
  uint32_t method; // 0 stored, 8 deflated
  uint32_t crc32;
  uint32_t csize; // bytes at data
  uint32_t size; // bytes once inflated
  const uint8_t *data;
  std::vector<uint8_t> owned;
};

// The error text of packages whose zip offsets would pass 4 GiB.
extern const char *const kApkTooBig;

// CRC-32 as zip uses it (0 for no bytes).
uint32_t apk_crc32(const void *data, size_t length);
// Makes an entry that owns its bytes, stored uncompressed, with their CRC-32. Returns 0 when
// the name does not fit in 255 bytes or the bytes pass 4 GiB.
int apk_entry_stored(ApkEntry *e, const char *name, std::vector<uint8_t> bytes);

// Appends the zip of the entries, in their order, to the empty buffer out and reports where the
// central directory starts and its length. Returns 1, or 0 with err (out emptied) when the
// package would pass 4 GiB or has more than 65,535 entries.
int apk_zip_write(const ApkEntry *entries, size_t count, ByteBuf &out, uint32_t *cdOffset, uint32_t *cdSize,
                  std::string &err);
// Reads a zip held whole in memory (the template package) into entries whose data point into
// it. Returns 1, or 0 with err = "<name> isn't a working app file" when a record or an
// entry's data does not lie inside it.
int apk_zip_read(const uint8_t *zip, size_t length, const char *name, std::vector<ApkEntry> &entries,
                 std::string &err);

// Appends the 32-byte digest of each 1 MiB chunk of data (SHA-256 of 0xA5, the chunk's length
// as 32 bits, the chunk) and adds the number of chunks to *chunkCount. Returns 0 when the hash
// fails.
int apk_chunk_digests(ByteBuf &digests, uint32_t *chunkCount, const uint8_t *data, size_t length);
// Appends to the empty buffer out the zip signed with APK Signature Scheme v2 by key, whose
// certificate is cert. zip must end in a 22-byte end record (no comment) whose directory
// starts at cdOffset. Returns 1, or 0 with err when the zip does not have that shape, the
// signed package would pass 4 GiB, or signing fails.
int apk_sign_v2(const RsaKey *key, const uint8_t *cert, size_t certLength, const uint8_t *zip, size_t zipLength,
                uint32_t cdOffset, ByteBuf &out, std::string &err);
