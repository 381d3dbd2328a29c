// The DER writer, the public key and certificate encodings, and the signing key file.
#include "apk_test_keys.h"
#include "der.h"

#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>

namespace {

// Gives each test a directory named after it, under the working directory, for example
// "apk_der_WriteAndRead". It is wiped first because a key file left by an earlier run would make
// apk_keyfile_write refuse and would upset the file counts. The suite name is not part of the
// path, so two tests of the same name in different suites would share a directory.
std::string scratch_dir() {
  const testing::TestInfo *t = testing::UnitTest::GetInstance()->current_test_info();
  std::string dir = std::string("apk_der_") + t->name();
  std::string cmd = "rm -rf '" + dir + "' && mkdir '" + dir + "'";
  EXPECT_EQ(system(cmd.c_str()), 0);
  return dir;
}

// Binary mode keeps CR LF and LF exactly as the test wrote them. An existing file is truncated,
// which the reuse of case.txt relies on, and the stream's destructor flushes and closes the file
// before the caller reads it.
void spit(const std::string &path, const std::string &text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// Names starting with a dot are skipped, which leaves out "." and ".." but also hidden files. A
// directory that can't be opened counts as 0.
int files_in(const std::string &dir) {
  int n = 0;
  DIR *d = opendir(dir.c_str());
  while (dirent *e = d ? readdir(d) : nullptr)
    if (e->d_name[0] != '.') n++;
  if (d) closedir(d);
  return n;
}

// Copies the stored characters without parsing them, so a comparison checks the encoded form
// (four-digit year, seconds, Z) as well as the moment.
std::string asn1_time(const ASN1_TIME *t) {
  return std::string(reinterpret_cast<const char *>(ASN1_STRING_get0_data(t)), (size_t)ASN1_STRING_length(t));
}

} // namespace

// Length forms: one byte below 128, then 0x81, 0x82 ... and the big-endian length.
TEST(Der, LengthForms) {
  struct Case {
    size_t n;
    // The expected tag and length bytes only; the content follows them.
    std::vector<uint8_t> head;
  } cases[] = {
      {0, {0x04, 0x00}},           {127, {0x04, 0x7F}},         {128, {0x04, 0x81, 0x80}},
      {255, {0x04, 0x81, 0xFF}},   {256, {0x04, 0x82, 0x01, 0x00}}, {65535, {0x04, 0x82, 0xFF, 0xFF}},
      {65536, {0x04, 0x83, 0x01, 0x00, 0x00}},
  };
  for (const Case &c : cases) {
    ByteBuf b;
    std::vector<uint8_t> body(c.n, 0x5A);
    der_tlv(b, 0x04, body.data(), body.size());
    // Must stop the test on failure: the comparison below reads head.size() bytes from b and would
    // run past a shorter buffer.
    ASSERT_EQ(b.size(), c.head.size() + c.n) << c.n;
    EXPECT_TRUE(std::equal(c.head.begin(), c.head.end(), b.begin())) << c.n;
  }
}

// A length-prefixed value: 32-bit little-endian length, the bytes; the source is emptied.
TEST(Der, LengthPrefixed) {
  // The 9 already in dst shows that the value is appended and earlier bytes stay.
  ByteBuf dst = {9}, src = {'a', 'b', 'c'};
  ab_lp(dst, src);
  EXPECT_EQ(dst, (ByteBuf{9, 3, 0, 0, 0, 'a', 'b', 'c'}));
  EXPECT_TRUE(src.empty());
}

// SubjectPublicKeyInfo of a 2048-bit key, sizes worked out from the inside: INTEGER n is 257
// bytes (a 0x00 before the set top bit) + 4 header = 261; e is 5; their SEQUENCE 266 (0x10A)
// + 4 = 270; BIT STRING content 271 (0x10F) + 4 = 275; the algorithm 15; outer content 290
// (0x122) + 4 = 294 bytes.
TEST(Der, PublicKeyInfo) {
  const RsaKey &key = apk_test_key(0).key;
  ByteBuf spki;
  apk_spki(&key, spki);
  static const uint8_t head[] = {0x30, 0x82, 0x01, 0x22, 0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                                 0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00, 0x03, 0x82, 0x01, 0x0F, 0x00,
                                 0x30, 0x82, 0x01, 0x0A, 0x02, 0x82, 0x01, 0x01, 0x00};
  // The fixed head is 33 bytes and the modulus 256, so the exponent starts at 33 + 256 = 289 and
  // its 5 bytes end at 294. The size is asserted first because the comparisons below read at these
  // offsets.
  ASSERT_EQ(spki.size(), 294u);
  EXPECT_EQ(memcmp(spki.data(), head, sizeof head), 0);
  uint8_t n[256];
  bn_to_bytes(&key.n, n, sizeof n);
  EXPECT_EQ(memcmp(spki.data() + sizeof head, n, sizeof n), 0);
  static const uint8_t e[] = {0x02, 0x03, 0x01, 0x00, 0x01};
  EXPECT_EQ(memcmp(spki.data() + 289, e, sizeof e), 0);
}

// The certificate as libcrypto reads it: version 3, a positive 16-byte serial, issuer =
// subject = CN "Vek game developer" (UTF8String), valid from one day before its making
// (1700000000 = 2023-11-14 22:13:20 UTC) for 21,900 days (to 2083-10-30 22:13:20), the key's
// own public key, and a self-signature that verifies.
TEST(Der, Certificate) {
  const ApkTestKey &k = apk_test_key(0);
  // d2i_X509 moves the pointer it is given past what it parsed, hence a separate variable; the
  // check on p below uses that to find trailing bytes.
  const uint8_t *p = k.cert.data();
  X509 *x = d2i_X509(nullptr, &p, (long)k.cert.size());
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(p, k.cert.data() + k.cert.size()) << "nothing after the certificate";
  // The stored version number counts from 0, so 2 means version 3.
  EXPECT_EQ(X509_get_version(x), 2);
  const ASN1_INTEGER *serial = X509_get0_serialNumber(x);
  EXPECT_EQ(ASN1_STRING_length(serial), 16);
  // libcrypto gives a negative number the type V_ASN1_NEG_INTEGER and keeps only the magnitude in
  // the bytes, so the sign shows here and not in the length.
  EXPECT_EQ(ASN1_STRING_type(serial), V_ASN1_INTEGER) << "positive";
  EXPECT_EQ(X509_NAME_cmp(X509_get_issuer_name(x), X509_get_subject_name(x)), 0);
  X509_NAME *name = X509_get_subject_name(x);
  ASSERT_EQ(X509_NAME_entry_count(name), 1);
  X509_NAME_ENTRY *cn = X509_NAME_get_entry(name, 0);
  EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(cn)), NID_commonName);
  ASN1_STRING *cnText = X509_NAME_ENTRY_get_data(cn);
  EXPECT_EQ(ASN1_STRING_type(cnText), V_ASN1_UTF8STRING);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(ASN1_STRING_get0_data(cnText))), "Vek game developer");
  EXPECT_EQ(asn1_time(X509_get0_notBefore(x)), "20231113221320Z");
  // The 21,900 days count from the making, not from notBefore: 60 years of 365 days, with 15 leap
  // days between, end 15 days short of 2083-11-14, on 2083-10-30.
  EXPECT_EQ(asn1_time(X509_get0_notAfter(x)), "20831030221320Z");
  EXPECT_EQ(X509_get_signature_nid(x), NID_sha256WithRSAEncryption);
  EXPECT_EQ(X509_verify(x, X509_get0_pubkey(x)), 1);
  uint8_t *der = nullptr;
  // With der null, i2d_X509_PUBKEY allocates the buffer, which is why it is released with
  // OPENSSL_free. The X509_PUBKEY itself still belongs to x.
  int derLen = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(x), &der);
  ByteBuf spki;
  apk_spki(&k.key, spki);
  EXPECT_EQ(ByteBuf(der, der + derLen), spki);
  OPENSSL_free(der);
  X509_free(x);

  // Starts non-empty to show that a failing random source clears the output instead of leaving old
  // bytes in it.
  ByteBuf none = {1};
  EXPECT_EQ(apk_cert_make(&k.key, apk_test_no_random, 1700000000, none), 0);
  EXPECT_TRUE(none.empty());
}

// 512 hexadecimal digits; what follows is ignored; fewer digits read nothing.
TEST(Der, HexNumbers) {
  std::string digits(512, '0');
  // The first digit is the most significant: 'f' sets bits 2044 to 2047, giving 2048 bits and a
  // top limb of 0xF0000000. The last digit lands in the low four bits of limb 0. One is lower case
  // and one upper, so both are covered.
  digits[0] = 'f';
  digits[511] = 'A';
  BigNum n;
  ASSERT_EQ(apk_bn_hex((digits + "  trailing").c_str(), &n), 1);
  EXPECT_EQ(bn_bits(&n), 2048);
  EXPECT_EQ(n.limb[0], 0x0Au);
  EXPECT_EQ(n.limb[63], 0xF0000000u);
  EXPECT_EQ(apk_bn_hex(digits.substr(0, 511).c_str(), &n), 0);
  // n held a good number before this call, so a count of 0 proves that a failed read clears it.
  EXPECT_EQ(n.count, 0);
  // 300 digits, a space and 211 digits still make 512 characters, so a check of length alone would
  // let this through.
  EXPECT_EQ(apk_bn_hex((digits.substr(0, 300) + " " + digits.substr(301)).c_str(), &n), 0);
}

// Written owner-only, read back whole, never written over.
TEST(KeyFile, WriteAndRead) {
  std::string dir = scratch_dir(), path = dir + "/vek_android_key.txt";
  const ApkTestKey &k = apk_test_key(0);
  ASSERT_EQ(apk_keyfile_write(path.c_str(), &k.key, k.cert.data(), k.cert.size()), 1);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(files_in(dir), 1) << "no temporary file left";
  std::string text = apk_test_slurp(path);
  EXPECT_EQ(text.compare(0, 85, "# Your key for signing Android apps made with Vek Studio. Keep a copy somewhere safe:"), 0);
  EXPECT_NE(text.find("\nn="), std::string::npos);

  RsaKey back;
  ByteBuf cert;
  ASSERT_EQ(apk_keyfile_read(path.c_str(), &back, cert), 1);
  // Compares the whole structure, so the count and the limbs above it must match too, not just the
  // value.
  EXPECT_EQ(memcmp(&back.n, &k.key.n, sizeof back.n), 0);
  EXPECT_EQ(memcmp(&back.d, &k.key.d, sizeof back.d), 0);
  EXPECT_EQ(cert, k.cert);

  // A different key is used so that an overwrite would change the text; writing the same key again
  // could go unnoticed.
  const ApkTestKey &other = apk_test_key(1);
  EXPECT_EQ(apk_keyfile_write(path.c_str(), &other.key, other.cert.data(), other.cert.size()), 0);
  EXPECT_EQ(apk_test_slurp(path), text);
  EXPECT_EQ(files_in(dir), 1);
}

// Damaged and undamaged variants of a good key file.
TEST(KeyFile, DamageTable) {
  std::string dir = scratch_dir(), good = dir + "/good.txt";
  const ApkTestKey &k = apk_test_key(0), &other = apk_test_key(1);
  ASSERT_EQ(apk_keyfile_write(good.c_str(), &k.key, k.cert.data(), k.cert.size()), 1);
  ASSERT_EQ(apk_keyfile_write((dir + "/other.txt").c_str(), &other.key, other.cert.data(), other.cert.size()), 1);
  std::string text = apk_test_slurp(good), otherText = apk_test_slurp(dir + "/other.txt");
  // Each +1 steps over the newline, so n, d and c are the starts of their lines. The slices below
  // rely on the file's order, n then d then cert, and each keeps its own line end.
  size_t n = text.find("\nn=") + 1, d = text.find("\nd=") + 1, c = text.find("\ncert=") + 1;
  std::string nLine = text.substr(n, d - n), dLine = text.substr(d, c - d), cLine = text.substr(c);
  std::string otherCert = otherText.substr(otherText.find("\ncert=") + 1);
  // Drops the 5 characters of "cert=" and the final newline, 6 in all, leaving bare digits. Two
  // digits make a byte, so the 200 digits used below are the certificate cut to 100 bytes.
  std::string certHex = cLine.substr(5, cLine.size() - 6);
  std::string comments = text.substr(0, n);
  auto crlf = [](std::string s) {
    std::string out;
    for (char ch : s) out += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    return out;
  };
  struct Case {
    const char *what;
    std::string text;
    // The return value expected of apk_keyfile_read: 1 for a usable file, 0 for a refused one.
    int usable;
  } cases[] = {
      {"as written", text, 1},
      {"no comments, lines in another order", cLine + dLine + nLine, 1},
      {"CR LF line ends", crlf(text), 1},
      {"trailing spaces after the digits", comments + nLine.substr(0, nLine.size() - 1) + "   \n" + dLine + cLine, 1},
      {"certificate split over two lines", comments + nLine + dLine + "cert=" + certHex.substr(0, 300) + "\ncert=" +
                                               certHex.substr(300) + "\n", 1},
      {"d lost a digit", comments + nLine + dLine.substr(0, 2) + dLine.substr(3) + cLine, 0},
      {"no n line", comments + dLine + cLine, 0},
      {"a certificate of 100 bytes", comments + nLine + dLine + "cert=" + certHex.substr(0, 200) + "\n", 0},
      {"the certificate of another key", comments + nLine + dLine + otherCert, 0},
      {"the other key's d", comments + nLine + otherText.substr(otherText.find("\nd=") + 1,
                                                                otherText.find("\ncert=") - otherText.find("\nd=")) +
                                cLine, 0},
      {"empty", "", 0},
  };
  for (const Case &cs : cases) {
    std::string path = dir + "/case.txt";
    spit(path, cs.text);
    RsaKey key;
    ByteBuf cert;
    EXPECT_EQ(apk_keyfile_read(path.c_str(), &key, cert), cs.usable) << cs.what;
    if (!cs.usable) {
      // A refused file must leave nothing behind, even when some of its lines were good, so that a
      // caller can't go on with half a key.
      EXPECT_TRUE(cert.empty() && key.n.count == 0 && key.d.count == 0) << cs.what;
    }
  }
  RsaKey key;
  ByteBuf cert;
  EXPECT_EQ(apk_keyfile_read((dir + "/missing.txt").c_str(), &key, cert), 0);
}

// Made once, then reused; a damaged file is reported and left as it is; a failing random
// source makes neither key nor file.
TEST(KeyFile, SigningKey) {
  std::string dir = scratch_dir(), path = dir + "/vek_android_key.txt";
  RsaKey key;
  ByteBuf cert, cert2;
  // Neither valid answer, so the first check shows that the call really set it.
  int made = -1;
  std::string err;
  ASSERT_EQ(apk_signing_key(path.c_str(), apk_test_random, time(nullptr), &key, cert, &made, err), 1) << err;
  EXPECT_EQ(made, 1);
  ASSERT_EQ(apk_signing_key(path.c_str(), apk_test_random, time(nullptr), &key, cert2, &made, err), 1) << err;
  EXPECT_EQ(made, 0);
  // Equal certificates show that the second call read the file; a newly made key would have given
  // another one.
  EXPECT_EQ(cert2, cert);

  std::string text = apk_test_slurp(path);
  // The certificate is the last line, so cutting the file in half loses at least its end.
  spit(path, text.substr(0, text.size() / 2));
  EXPECT_EQ(apk_signing_key(path.c_str(), apk_test_random, time(nullptr), &key, cert, &made, err), 0);
  EXPECT_EQ(err, "your signing key (" + path + ") is damaged: restore your copy of it");
  EXPECT_EQ(made, 0);
  EXPECT_EQ(apk_test_slurp(path), text.substr(0, text.size() / 2)) << "a damaged key file is never replaced";

  // A path with no file yet is needed to reach key making; with a file present the call would read
  // that instead of drawing random bytes.
  std::string fresh = dir + "/fresh.txt";
  EXPECT_EQ(apk_signing_key(fresh.c_str(), apk_test_no_random, time(nullptr), &key, cert, &made, err), 0);
  EXPECT_EQ(err, "your signing key (" + fresh + ") is damaged: restore your copy of it");
  struct stat st;
  // stat has to fail: a partial file left here would be taken for a damaged key on the next call
  // and block making a new one.
  EXPECT_NE(stat(fresh.c_str(), &st), 0);
}
