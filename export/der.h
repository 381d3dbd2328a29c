// der.h - The small DER writer, the signer's certificate and public key, and the per-user
// signing key file of Android packages.
//
// The key file (vek_android_key.txt in the user's folder) is plain text: three comment lines,
// "n=" and "d=" with the modulus and the private exponent as 512 lower-case hexadecimal digits,
// and "cert=" with the self-signed certificate's DER bytes in hexadecimal. It is made once,
// readable by its owner only, and never replaced: every update of an app must be signed with
// the same key.
#pragma once

#include "rsa.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

// A growable byte array; the export writers append to it.
using ByteBuf = std::vector<uint8_t>;

// Appends n bytes (n zero bytes when bytes is null).
void ab_put(ByteBuf &buf, const void *bytes, size_t n);
// Appends a 32-bit little-endian number.
void ab_put32(ByteBuf &buf, uint32_t v);
// Appends src's length (32 bits little-endian) and src's bytes, then empties src.
void ab_lp(ByteBuf &dst, ByteBuf &src);

// Appends one DER element: the tag, the definite length in its shortest form, the n bytes.
void der_tlv(ByteBuf &buf, uint8_t tag, const void *bytes, size_t n);
// Appends the key's SubjectPublicKeyInfo: rsaEncryption with INTEGER n and INTEGER 65537.
void apk_spki(const RsaKey *key, ByteBuf &buf);
// Makes the self-signed certificate of the key: version 3, a random positive 16-byte serial
// from rng, issuer and subject CN "Vek game developer", valid from now - 1 day for 21,900 days,
// signed with sha256WithRSAEncryption. Returns 1, or 0 (cert emptied) when rng or signing fails.
int apk_cert_make(const RsaKey *key, ApkRandom rng, time_t now, ByteBuf &cert);

// Writes the line "<name>=<the number's lowest 256 bytes as hex>\n". Returns 0 on a write error.
int apk_hex_bn(FILE *f, const char *name, const BigNum *number);
// Reads exactly 512 hexadecimal digits from text into number (characters after them are
// ignored). Returns 1, or 0 (number zeroed) when fewer digits come first.
int apk_bn_hex(const char *text, BigNum *number);

// Writes a new key file at path: a temporary file readable by its owner only, synced, then
// linked to path only when no file of that name exists. Returns 1, or 0 when path already
// exists or anything cannot be written (nothing is left behind then).
int apk_keyfile_write(const char *path, const RsaKey *key, const uint8_t *cert, size_t certLength);
// Reads a key file. It is usable (1) when it has an n and a d line, a certificate of more than
// 100 bytes, the certificate's public key is exactly apk_spki(key) and a signature made with
// the key verifies with the certificate's key. Otherwise 0 (key and cert emptied).
int apk_keyfile_read(const char *path, RsaKey *key, ByteBuf &cert);
// The key that signs Android packages: read from path when that file exists, else made (key,
// certificate, key file) with rng. *made tells whether a key was made. Returns 1, or 0 with
// err = "your signing key (<path>) is damaged: restore your copy of it".
int apk_signing_key(const char *path, ApkRandom rng, time_t now, RsaKey *key, ByteBuf &cert, int *made,
                    std::string &err);
