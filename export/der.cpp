// der.cpp - DER writer, certificate, public key and the signing key file.
#include "der.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// DER bytes of the object identifiers, each with its tag and length.
const uint8_t kOidRsaEncryption[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
const uint8_t kOidSha256WithRsa[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B};
const uint8_t kOidCommonName[] = {0x06, 0x03, 0x55, 0x04, 0x03};
// The algorithm identifiers carry this explicit NULL as their parameters.
const uint8_t kNull[] = {0x05, 0x00};
const char kSignerName[] = "Vek game developer";
// 2048 bits. The signature buffers and the 512-digit lines of the key file follow from this size.
const int kKeyBytes = 256;

// Each line starts with '#', so apk_keyfile_read finds none of its prefixes there and passes over
// it.
const char kKeyFileHeader[] =
    "# Your key for signing Android apps made with Vek Studio. Keep a copy somewhere safe:\n"
    "# updates of an app must be signed with the same key, or phones won't install them.\n"
    "# Never share it: anyone with it could make updates that look like yours.\n";

// SEQUENCE { oid, NULL }
void algorithm_id(ByteBuf &buf, const uint8_t *oid, size_t n) {
  ByteBuf inner;
  ab_put(inner, oid, n);
  ab_put(inner, kNull, sizeof kNull);
  der_tlv(buf, 0x30, inner.data(), inner.size());
}

// SEQUENCE { SET { SEQUENCE { commonName, UTF8String name } } }
void signer_name(ByteBuf &buf) {
  // Built from the inside out, because a DER length comes before its content. The 18-byte name
  // makes an attribute of 5 + 20 = 25 bytes, wrapped to 27, 29 and finally 31.
  ByteBuf atv, set, rdn;
  ab_put(atv, kOidCommonName, sizeof kOidCommonName);
  der_tlv(atv, 0x0C, kSignerName, sizeof kSignerName - 1);
  der_tlv(set, 0x30, atv.data(), atv.size());
  der_tlv(rdn, 0x31, set.data(), set.size());
  der_tlv(buf, 0x30, rdn.data(), rdn.size());
}

// Writes 15 characters in UTC; time 0 becomes "19700101000000Z".
void generalized_time(ByteBuf &buf, time_t t) {
  struct tm tm;
  char text[32];
  gmtime_r(&t, &tm);
  size_t n = strftime(text, sizeof text, "%Y%m%d%H%M%SZ", &tm);
  der_tlv(buf, 0x18, text, n);
}

// Gives -1 for a non-digit, the terminating zero included, which is what stops the readers at the
// end of a short text.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A write may take only part of the data, so the loop goes on from where it stopped. An
// interrupted call is repeated, while a result of 0 counts as failure so that the loop can't spin.
bool write_all(int fd, const void *data, size_t n) {
  const char *p = static_cast<const char *>(data);
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= (size_t)w;
  }
  return true;
}

void hex_line(std::string &out, const char *name, const uint8_t *bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  out += name;
  out += '=';
  for (size_t i = 0; i < n; i++) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  out += '\n';
}

// Whether the certificate carries exactly this key's public part and a signature made with the
// key verifies with the certificate's key (so that e and d belong together).
bool cert_holds_key(const RsaKey *key, const ByteBuf &cert) {
  const uint8_t *p = cert.data();
  // d2i_X509 moves the pointer it is given, hence the separate p.
  X509 *x = d2i_X509(nullptr, &p, (long)cert.size());
  if (!x) return false;
  bool ok = false;
  ByteBuf spki;
  apk_spki(key, spki);
  uint8_t *der = nullptr;
  // With der null, OpenSSL allocates the buffer, which is released below. DER has one encoding per
  // value, so equal bytes mean the same modulus and public exponent.
  int derLen = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(x), &der);
  if (derLen > 0 && (size_t)derLen == spki.size() && memcmp(der, spki.data(), spki.size()) == 0) {
    static const char probe[] = "Vek signing key check";
    uint8_t sig[256];
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    // The public parts matching says nothing about d; only a signature made with d and verified
    // against the certificate does. OpenSSL reports some failures as negative numbers, so success
    // is compared with 1.
    ok = apk_rsa_sign(key, probe, sizeof probe - 1, sig) && md &&
         EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, X509_get0_pubkey(x)) == 1 &&
         EVP_DigestVerify(md, sig, sizeof sig, reinterpret_cast<const uint8_t *>(probe), sizeof probe - 1) == 1;
    EVP_MD_CTX_free(md);
  }
  OPENSSL_free(der);
  X509_free(x);
  return ok;
}

} // namespace

// An empty vector's data() may be null; with n = 0 either branch appends nothing.
void ab_put(ByteBuf &buf, const void *bytes, size_t n) {
  if (!bytes) {
    buf.insert(buf.end(), n, 0);
    return;
  }
  const uint8_t *b = static_cast<const uint8_t *>(bytes);
  buf.insert(buf.end(), b, b + n);
}

void ab_put32(ByteBuf &buf, uint32_t v) {
  uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
  ab_put(buf, b, 4);
}

// Three bytes in src append 03 00 00 00 and then the bytes. Swapping with a temporary also gives
// back src's memory, so the caller can fill it again. dst and src must be different buffers.
void ab_lp(ByteBuf &dst, ByteBuf &src) {
  ab_put32(dst, (uint32_t)src.size());
  ab_put(dst, src.data(), src.size());
  ByteBuf().swap(src);
}

void der_tlv(ByteBuf &buf, uint8_t tag, const void *bytes, size_t n) {
  buf.push_back(tag);
  if (n < 128) {
    buf.push_back((uint8_t)n);
  } else {
    int len = 1;
    while (len < 8 && (n >> (8 * len)) != 0) len++;
    // Long form: the first byte holds the number of length bytes, which follow high byte first.
    // 200 is written 81 C8, and 300 is 82 01 2C.
    buf.push_back((uint8_t)(0x80 | len));
    for (int i = len - 1; i >= 0; i--) buf.push_back((uint8_t)(n >> (8 * i)));
  }
  ab_put(buf, bytes, n);
}

void apk_spki(const RsaKey *key, ByteBuf &buf) {
  // One byte more than the modulus, so that a zero can stand in front of it.
  uint8_t n[kKeyBytes + 1];
  n[0] = 0;
  bn_to_bytes(&key->n, n + 1, kKeyBytes);
  // Minimal INTEGER: no leading zero bytes (one kept), a 0x00 in front of a set top bit.
  size_t start = 1;
  while (start < kKeyBytes && n[start] == 0) start++;
  // An INTEGER with its top bit set would read as negative. The byte before start is zero, either
  // n[0] or one just skipped, so stepping back adds the needed 00: a full 2048-bit modulus takes
  // 257 bytes.
  if (n[start] & 0x80) start--;
  ByteBuf ints, seq, bits, algo;
  der_tlv(ints, 0x02, n + start, sizeof n - start);
  static const uint8_t e[] = {0x01, 0x00, 0x01};
  der_tlv(ints, 0x02, e, sizeof e);
  bits.push_back(0x00); // no unused bits
  der_tlv(bits, 0x30, ints.data(), ints.size());
  algorithm_id(seq, kOidRsaEncryption, sizeof kOidRsaEncryption);
  der_tlv(seq, 0x03, bits.data(), bits.size());
  der_tlv(buf, 0x30, seq.data(), seq.size());
}

int apk_cert_make(const RsaKey *key, ApkRandom rng, time_t now, ByteBuf &cert) {
  cert.clear();
  uint8_t serial[16];
  if (!rng(serial, sizeof serial)) return 0;
  // Clearing the top bit and setting the lowest keeps the first byte between 1 and 127: 0x80
  // becomes 0x01, 0xFF becomes 0x7F.
  serial[0] = (uint8_t)((serial[0] & 0x7F) | 0x01); // positive, never a leading zero byte

  ByteBuf body, tbs, validity;
  // Context tag 0 around INTEGER 2; X.509 counts versions from zero, so 2 means version 3.
  static const uint8_t version3[] = {0xA0, 0x03, 0x02, 0x01, 0x02};
  ab_put(body, version3, sizeof version3);
  der_tlv(body, 0x02, serial, sizeof serial);
  // X.509 wants the same algorithm inside the signed body as beside the signature, so both places
  // use one identifier.
  algorithm_id(body, kOidSha256WithRsa, sizeof kOidSha256WithRsa);
  signer_name(body);
  // Starting a day back keeps the certificate valid on a machine whose clock runs up to a day
  // behind.
  generalized_time(validity, now - 86400);
  generalized_time(validity, now + (time_t)21900 * 86400);
  der_tlv(body, 0x30, validity.data(), validity.size());
  signer_name(body); // self-signed: the subject is the issuer
  apk_spki(key, body);
  der_tlv(tbs, 0x30, body.data(), body.size());

  uint8_t sig[1 + kKeyBytes];
  sig[0] = 0x00; // BIT STRING: no unused bits
  // The signature covers the body with its own tag and length, so exactly these bytes must go into
  // the certificate.
  if (!apk_rsa_sign(key, tbs.data(), tbs.size(), sig + 1)) return 0;
  ByteBuf all;
  ab_put(all, tbs.data(), tbs.size());
  algorithm_id(all, kOidSha256WithRsa, sizeof kOidSha256WithRsa);
  der_tlv(all, 0x03, sig, sizeof sig);
  der_tlv(cert, 0x30, all.data(), all.size());
  return 1;
}

int apk_hex_bn(FILE *f, const char *name, const BigNum *number) {
  uint8_t bytes[kKeyBytes];
  bn_to_bytes(number, bytes, sizeof bytes);
  std::string line;
  hex_line(line, name, bytes, sizeof bytes);
  // The number may be the private exponent, so its bytes and its hex text are both overwritten
  // after use.
  OPENSSL_cleanse(bytes, sizeof bytes);
  int ok = fwrite(line.data(), 1, line.size(), f) == line.size();
  OPENSSL_cleanse(line.data(), line.size());
  return ok;
}

int apk_bn_hex(const char *text, BigNum *number) {
  uint8_t bytes[kKeyBytes];
  for (int i = 0; i < kKeyBytes; i++) {
    int hi = hex_digit(text[2 * i]);
    // The second digit is read only when the first is valid, so a text that ends on a pair
    // boundary isn't read past its zero.
    int lo = hi < 0 ? -1 : hex_digit(text[2 * i + 1]);
    if (lo < 0) {
      memset(number, 0, sizeof *number);
      OPENSSL_cleanse(bytes, sizeof bytes);
      return 0;
    }
    bytes[i] = (uint8_t)(hi << 4 | lo);
  }
  int ok = bn_from_bytes(number, bytes, sizeof bytes);
  OPENSSL_cleanse(bytes, sizeof bytes);
  return ok;
}

int apk_keyfile_write(const char *path, const RsaKey *key, const uint8_t *cert, size_t certLength) {
  std::string text = kKeyFileHeader;
  uint8_t bytes[kKeyBytes];
  bn_to_bytes(&key->n, bytes, sizeof bytes);
  hex_line(text, "n", bytes, sizeof bytes);
  bn_to_bytes(&key->d, bytes, sizeof bytes);
  hex_line(text, "d", bytes, sizeof bytes);
  OPENSSL_cleanse(bytes, sizeof bytes);
  hex_line(text, "cert", cert, certLength);

  // mkstemp makes the file readable and writable by its owner only.
  std::string tmp = std::string(path) + ".XXXXXX";
  // The temporary name extends path, so both lie in the same folder, as a hard link can't cross
  // file systems. mkstemp fills in the X's in place.
  int fd = mkstemp(tmp.data());
  int ok = 0;
  if (fd >= 0) {
    // The data are synced before path exists, so that name doesn't appear on a half-written key.
    bool written = write_all(fd, text.data(), text.size()) && fsync(fd) == 0;
    // Some file systems report a failed write only at close, so its result counts too.
    if (close(fd) != 0) written = false;
    // link() never replaces an existing file, unlike rename().
    ok = written && link(tmp.c_str(), path) == 0;
    // Removes only the temporary name. After a successful link the file lives on under path;
    // otherwise it is gone.
    unlink(tmp.c_str());
  }
  OPENSSL_cleanse(text.data(), text.size());
  return ok;
}

int apk_keyfile_read(const char *path, RsaKey *key, ByteBuf &cert) {
  memset(key, 0, sizeof *key);
  cert.clear();
  FILE *f = fopen(path, "rb");
  if (!f) return 0;
  std::string text;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, f)) > 0 && text.size() < (1u << 20)) text.append(chunk, got);
  // The error flag must be read before fclose ends the stream; after a read error no line is
  // parsed.
  bool readFailed = ferror(f) != 0;
  fclose(f);
  OPENSSL_cleanse(chunk, sizeof chunk);

  bool haveN = false, haveD = false;
  size_t pos = 0;
  while (!readFailed && pos < text.size()) {
    size_t end = text.find('\n', pos);
    // The last line may lack its newline.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    // Cuts at a carriage return, so a key file saved with Windows line ends still reads.
    size_t cr = line.find('\r');
    if (cr != std::string::npos) line.resize(cr);
    if (line.compare(0, 2, "n=") == 0) {
      // A repeated n or d line replaces both the number and its flag, so the last one decides.
      haveN = apk_bn_hex(line.c_str() + 2, &key->n);
    } else if (line.compare(0, 2, "d=") == 0) {
      haveD = apk_bn_hex(line.c_str() + 2, &key->d);
    } else if (line.compare(0, 5, "cert=") == 0) {
      // Pairs up to the first that is not hexadecimal; further cert lines add to the bytes.
      for (size_t i = 5; i + 1 < line.size(); i += 2) {
        int hi = hex_digit(line[i]), lo = hex_digit(line[i + 1]);
        if (hi < 0 || lo < 0) break;
        cert.push_back((uint8_t)(hi << 4 | lo));
      }
    }
    OPENSSL_cleanse(line.data(), line.size());
  }
  OPENSSL_cleanse(text.data(), text.size());
  // Well-formed lines aren't enough: the three parts must also belong together, which
  // cert_holds_key tests.
  if (haveN && haveD && cert.size() > 100 && cert_holds_key(key, cert)) return 1;
  apk_key_wipe(key);
  cert.clear();
  return 0;
}

int apk_signing_key(const char *path, ApkRandom rng, time_t now, RsaKey *key, ByteBuf &cert, int *made,
                    std::string &err) {
  *made = 0;
  struct stat st;
  int ok;
  // Whatever makes stat fail leads to making a key, but a file that does exist still isn't
  // replaced, because the link in apk_keyfile_write then fails.
  if (stat(path, &st) == 0) {
    // A file that can't be used ends in an error, not in a new key, since updates signed with
    // another key wouldn't install.
    ok = apk_keyfile_read(path, key, cert);
  } else {
    // The order matters: the certificate needs the key and the file needs both. A key that
    // couldn't be saved isn't handed out, as later updates would have nothing to sign with.
    ok = apk_key_make(key, rng) && apk_cert_make(key, rng, now, cert) &&
         apk_keyfile_write(path, key, cert.data(), cert.size());
    *made = ok;
  }
  if (ok) return 1;
  apk_key_wipe(key);
  cert.clear();
  err = std::string("your signing key (") + path + ") is damaged: restore your copy of it";
  return 0;
}
