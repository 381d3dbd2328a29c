// The binary manifest rewrite: the string pool re-written as UTF-8 with the placeholders
// replaced, the versionCode attribute, and documents that must be refused.
#include "apk_test_keys.h"
#include "axml.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const char kNotExpected[] = "the template's manifest isn't the one Vek expects (rebuild it with build_android.bat)";

uint32_t get16(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
uint32_t get32(const uint8_t *p) { return get16(p) | get16(p + 2) << 16; }
void put16(std::vector<uint8_t> &b, uint32_t v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}
void put32(std::vector<uint8_t> &b, uint32_t v) {
  put16(b, v);
  put16(b, v >> 16);
}
void set32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i));
}

std::vector<uint8_t> slurp(const std::string &path) {
  std::string t = apk_test_slurp(path);
  return std::vector<uint8_t>(t.begin(), t.end());
}

// An attribute of a start element: name index, value type and value.
struct Attr {
  uint32_t name;
  uint8_t type;
  uint32_t value;
};

// A small manifest: a pool of the given strings (UTF-8 or UTF-16), then one start element per
// attribute list. Lengths under 128 (UTF-8) and 32,768 units (UTF-16) only.
std::vector<uint8_t> build(const std::vector<std::u16string> &strings, bool utf8,
                           const std::vector<std::vector<Attr>> &elements) {
  std::vector<uint8_t> data;
  std::vector<uint32_t> offsets;
  for (const std::u16string &s : strings) {
    offsets.push_back((uint32_t)data.size());
    if (utf8) {
      std::string bytes;
      for (char16_t c : s) bytes += (char)c; // ASCII only in the UTF-8 fixtures
      data.push_back((uint8_t)s.size());
      data.push_back((uint8_t)bytes.size());
      data.insert(data.end(), bytes.begin(), bytes.end());
      data.push_back(0);
    } else {
      put16(data, (uint32_t)s.size());
      for (char16_t c : s) put16(data, c);
      put16(data, 0);
    }
  }
  while (data.size() % 4) data.push_back(0);
  std::vector<uint8_t> doc;
  put16(doc, 3);
  put16(doc, 8);
  put32(doc, 0); // size, set below
  put16(doc, 1);
  put16(doc, 28);
  put32(doc, (uint32_t)(28 + 4 * strings.size() + data.size()));
  put32(doc, (uint32_t)strings.size());
  put32(doc, 0);
  put32(doc, utf8 ? 0x100 : 0);
  put32(doc, (uint32_t)(28 + 4 * strings.size()));
  put32(doc, 0);
  for (uint32_t o : offsets) put32(doc, o);
  doc.insert(doc.end(), data.begin(), data.end());
  for (const std::vector<Attr> &attrs : elements) {
    put16(doc, 0x0102);
    put16(doc, 16);
    put32(doc, (uint32_t)(36 + 20 * attrs.size()));
    put32(doc, 1); // line
    put32(doc, 0xFFFFFFFF); // comment
    put32(doc, 0xFFFFFFFF); // namespace
    put32(doc, 0); // element name: string 0
    put16(doc, 20); // attribute start
    put16(doc, 20); // attribute size
    put16(doc, (uint32_t)attrs.size());
    put16(doc, 0);
    put16(doc, 0);
    put16(doc, 0);
    for (const Attr &a : attrs) {
      put32(doc, 0xFFFFFFFF);
      put32(doc, a.name);
      put32(doc, a.type == 3 ? a.value : 0xFFFFFFFF);
      put16(doc, 8);
      doc.push_back(0);
      doc.push_back(a.type);
      put32(doc, a.value);
    }
  }
  set32(doc, 4, (uint32_t)doc.size());
  return doc;
}

// The strings of a UTF-8 pool as stored: UTF-16 unit count, bytes.
struct PoolString {
  uint32_t units;
  std::string text;
  bool twoByteLengths;
};
std::vector<PoolString> read_utf8_pool(const std::vector<uint8_t> &doc) {
  std::vector<PoolString> out;
  EXPECT_EQ(get32(doc.data() + 24), 0x100u) << "a UTF-8 pool";
  uint32_t count = get32(doc.data() + 16), start = get32(doc.data() + 28);
  for (uint32_t i = 0; i < count; i++) {
    const uint8_t *p = doc.data() + 8 + start + get32(doc.data() + 36 + 4 * i);
    PoolString s;
    s.twoByteLengths = (p[0] & 0x80) != 0;
    s.units = s.twoByteLengths ? ((p[0] & 0x7Fu) << 8 | p[1]) : p[0];
    p += s.twoByteLengths ? 2 : 1;
    uint32_t bytes = (p[0] & 0x80) ? ((p[0] & 0x7Fu) << 8 | p[1]) : p[0];
    p += (p[0] & 0x80) ? 2 : 1;
    s.text.assign(reinterpret_cast<const char *>(p), bytes);
    EXPECT_EQ(p[bytes], 0) << "ends with a 0 byte";
    out.push_back(s);
  }
  return out;
}

// The values of every attribute named `name` in the start elements after the pool.
std::vector<uint32_t> attribute_values(const std::vector<uint8_t> &doc, uint32_t name) {
  std::vector<uint32_t> out;
  size_t at = 8 + get32(doc.data() + 12);
  while (at + 8 <= doc.size()) {
    const uint8_t *c = doc.data() + at;
    if (get16(c) == 0x0102)
      for (uint32_t j = 0; j < get16(c + 28); j++) {
        const uint8_t *a = c + 16 + get16(c + 24) + j * get16(c + 26);
        if (get32(a + 4) == name) out.push_back(get32(a + 16));
      }
    at += get32(c + 4);
  }
  return out;
}

int rewrite(const std::vector<uint8_t> &doc, const char *label, std::vector<uint8_t> &out, std::string &err,
            int32_t code = 42) {
  return axml_rewrite(doc.data(), doc.size(), "com.example.game", label, "1.5", code, out, err);
}

const std::vector<std::u16string> kStrings = {u"manifest", u"versionCode", u"com.quorvel.vekgame",
                                              u"Vek Game Template", u"0.0.0-template", u"my Vek Game Template",
                                              u"package"};

} // namespace

// Both pool forms come out as the same UTF-8 pool: same indices, placeholders replaced, a text
// merely containing one unchanged; the first integer versionCode set, a string-typed one and a
// later one not; everything after the pool copied.
TEST(Axml, RewritesBothPoolForms) {
  std::vector<std::vector<Attr>> elements = {
      {{6, 3, 2}, {1, 3, 4}, {1, 0x10, 7}, {1, 0x11, 8}},
      {{1, 0x10, 9}},
  };
  for (bool utf8 : {true, false}) {
    std::vector<uint8_t> doc = build(kStrings, utf8, elements), out;
    std::string err;
    ASSERT_EQ(rewrite(doc, "Gem Garden", out, err), 1) << err;
    std::vector<PoolString> pool = read_utf8_pool(out);
    std::vector<std::string> want = {"manifest", "versionCode", "com.example.game", "Gem Garden", "1.5",
                                     "my Vek Game Template", "package"};
    ASSERT_EQ(pool.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
      EXPECT_EQ(pool[i].text, want[i]) << i;
      EXPECT_EQ(pool[i].units, want[i].size()) << i;
    }
    EXPECT_EQ(attribute_values(out, 1), (std::vector<uint32_t>{4, 42, 8, 9}));
    EXPECT_EQ(get32(out.data() + 4), out.size());
    // After the pool: the old chunks with the one value changed.
    std::vector<std::vector<Attr>> changed = elements;
    changed[0][2].value = 42;
    std::vector<uint8_t> wantDoc = build(kStrings, utf8, changed);
    size_t oldRest = 8 + get32(wantDoc.data() + 12), newRest = 8 + get32(out.data() + 12);
    EXPECT_EQ(std::vector<uint8_t>(wantDoc.begin() + (long)oldRest, wantDoc.end()),
              std::vector<uint8_t>(out.begin() + (long)newRest, out.end()));
    EXPECT_EQ(get32(out.data() + 12) % 4, 0u) << "pool padded to 4";
  }
}

// Lengths from 128 on take two bytes (0x80 | high, low); the first counts UTF-16 units, so a
// character beyond the Basic Multilingual Plane (4 UTF-8 bytes) counts 2.
TEST(Axml, LengthFields) {
  struct Case {
    std::string label;
    uint32_t units;
    bool twoBytes;
  } cases[] = {
      {std::string(127, 'L'), 127, false},
      {std::string(200, 'L'), 200, true},
      {"A\xF0\x9F\x8E\xAE", 3, false}, // "A🎮": 5 bytes, 1 + 2 units
      {"\xC3\xA9t\xC3\xA9", 3, false}, // "été": 5 bytes, 3 units
  };
  std::vector<uint8_t> doc = build(kStrings, false, {{{1, 0x10, 1}}});
  for (const Case &c : cases) {
    std::vector<uint8_t> out;
    std::string err;
    ASSERT_EQ(rewrite(doc, c.label.c_str(), out, err), 1) << err;
    PoolString s = read_utf8_pool(out)[3];
    EXPECT_EQ(s.text, c.label);
    EXPECT_EQ(s.units, c.units) << c.label;
    EXPECT_EQ(s.twoByteLengths, c.twoBytes) << c.label;
  }
}

// A UTF-16 surrogate pair is one character: one 4-byte sequence, 2 units; a lone surrogate
// keeps its own 3-byte form.
TEST(Axml, SurrogatesFromUtf16) {
  std::vector<std::u16string> strings = kStrings;
  strings.push_back(u"x\U0001F3AEy");
  strings.push_back(std::u16string(1, (char16_t)0xD83C) + u"z");
  std::vector<uint8_t> doc = build(strings, false, {{{1, 0x10, 1}}}), out;
  std::string err;
  ASSERT_EQ(rewrite(doc, "G", out, err), 1) << err;
  std::vector<PoolString> pool = read_utf8_pool(out);
  EXPECT_EQ(pool[7].text, "x\xF0\x9F\x8E\xAEy");
  EXPECT_EQ(pool[7].units, 4u);
  EXPECT_EQ(pool[8].text, "\xED\xA0\xBCz");
  EXPECT_EQ(pool[8].units, 2u);
}

// Documents that are not the expected one are refused with the one text; no byte outside the
// document is read (the sanitizer builds check that).
TEST(Axml, RefusesOtherLayouts) {
  std::vector<uint8_t> good = build(kStrings, true, {{{1, 0x10, 1}}});
  size_t pool = 36 + 4 * kStrings.size(); // first string's bytes
  size_t element = 8 + get32(good.data() + 12);
  struct Case {
    const char *what;
    size_t at; // 32 bits written here (SIZE_MAX: none)
    uint32_t value;
    size_t keep; // bytes kept (0: all)
  } cases[] = {
      {"shorter than a header", SIZE_MAX, 0, 35},
      {"not an XML document", 0, 0x00080002, 0},
      {"no pool first", 8, 0x001C0002, 0},
      {"pool larger than the document", 12, 0x10000, 0},
      {"more strings than the pool holds", 16, 0x4000000, 0},
      {"style spans", 20, 1, 0},
      {"a string offset past the pool", 36, 0x7FFFFFF0, 0},
      {"a string start past the pool", 28, 0xFFFFFF00, 0},
      {"a string length past the pool", pool, 0x00007F7F, 0},
      {"a chunk of size 0", element + 4, 0, 0},
      {"a chunk past the end", element + 4, 0x1000, 0},
      {"attributes past the chunk", element + 28, 5, 0},
      {"attribute start past the chunk", element + 24, 0x00140100, 0},
      {"no room after the pool", SIZE_MAX, 0, element + 7},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> doc = good;
    if (c.at != SIZE_MAX) set32(doc, c.at, c.value);
    if (c.keep) doc.resize(c.keep);
    std::vector<uint8_t> out;
    std::string err;
    EXPECT_EQ(rewrite(doc, "G", out, err), 0) << c.what;
    EXPECT_EQ(err, kNotExpected) << c.what;
    EXPECT_TRUE(out.empty()) << c.what;
  }
  // No integer versionCode: absent from the pool, or only string-typed.
  std::vector<std::u16string> noCode = kStrings;
  noCode[1] = u"versionName";
  for (const std::vector<uint8_t> &doc : {build(noCode, true, {{{1, 0x10, 1}}}), build(kStrings, true, {{{1, 3, 1}}})}) {
    std::vector<uint8_t> out;
    std::string err;
    EXPECT_EQ(rewrite(doc, "G", out, err), 0);
    EXPECT_EQ(err, kNotExpected);
  }
  // Every cut of a good document either rewrites or is refused.
  for (size_t keep = 0; keep < good.size(); keep++) {
    std::vector<uint8_t> doc(good.begin(), good.begin() + (long)keep), out;
    std::string err;
    EXPECT_EQ(rewrite(doc, "G", out, err), 0) << keep;
  }
}

// A replacement too long for a pool string's length field is refused, not wrapped.
TEST(Axml, RefusesTooLongTexts) {
  std::vector<uint8_t> doc = build(kStrings, true, {{{1, 0x10, 1}}}), out;
  std::string err, label(40000, 'L');
  EXPECT_EQ(rewrite(doc, label.c_str(), out, err), 0);
  EXPECT_EQ(err, "the app's name is too long for its manifest");
}

// The entry: a deflated manifest is inflated and stored afterwards with its new CRC and sizes;
// one that does not inflate to its recorded size cannot be read.
TEST(Axml, Entry) {
  std::vector<uint8_t> doc = build(kStrings, false, {{{1, 0x10, 1}}});
  std::vector<uint8_t> packed(compressBound(doc.size()) + 16);
  z_stream z;
  memset(&z, 0, sizeof z);
  ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  z.next_in = doc.data();
  z.avail_in = (uInt)doc.size();
  z.next_out = packed.data();
  z.avail_out = (uInt)packed.size();
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  packed.resize(z.total_out);
  deflateEnd(&z);

  // The right size; one more and one less; a size no deflate stream of this length can give
  // (refused before it is allocated).
  for (uint32_t recorded : {(uint32_t)doc.size(), (uint32_t)doc.size() + 1, (uint32_t)doc.size() - 1, 0xFFFFFFFFu}) {
    ApkEntry e;
    snprintf(e.name, sizeof e.name, "AndroidManifest.xml");
    e.method = 8;
    e.data = packed.data();
    e.csize = (uint32_t)packed.size();
    e.size = recorded;
    e.crc32 = 0;
    std::string err;
    int ok = axml_rewrite_entry(&e, "com.example.game", "G", "1.5", 3, err);
    if (recorded != doc.size()) {
      EXPECT_EQ(ok, 0);
      EXPECT_EQ(err, "the template's manifest can't be read");
      continue;
    }
    ASSERT_EQ(ok, 1) << err;
    EXPECT_EQ(e.method, 0u);
    EXPECT_EQ(e.csize, e.size);
    EXPECT_EQ(e.data, e.owned.data());
    EXPECT_EQ(e.crc32, apk_crc32(e.data, e.size));
    EXPECT_EQ(attribute_values(e.owned, 1), (std::vector<uint32_t>{3}));
  }
}

// The manifests aapt made for the test template (its pool form and the other one) rewrite to
// the same document.
TEST(Axml, AaptManifests) {
  std::vector<uint8_t> a = slurp(VEK_APK_FIXTURES "/manifest.bin"), b = slurp(VEK_APK_FIXTURES "/manifest_other_pool.bin");
  ASSERT_GT(a.size(), 100u);
  ASSERT_GT(b.size(), 100u);
  std::vector<uint8_t> outA, outB;
  std::string err;
  ASSERT_EQ(rewrite(a, "Gem Garden", outA, err, 5), 1) << err;
  ASSERT_EQ(rewrite(b, "Gem Garden", outB, err, 5), 1) << err;
  EXPECT_EQ(outA, outB);
  std::vector<PoolString> pool = read_utf8_pool(outA);
  int seen = 0;
  for (const PoolString &s : pool) {
    EXPECT_NE(s.text, "com.quorvel.vekgame");
    EXPECT_NE(s.text, "Vek Game Template");
    seen += s.text == "com.example.game" || s.text == "Gem Garden" || s.text == "about Vek Game Template here";
  }
  EXPECT_EQ(seen, 3);
}
