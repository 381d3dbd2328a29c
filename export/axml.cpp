// axml.cpp - The binary manifest's string pool rewrite and its versionCode attribute.
#include "axml.h"

#include <zlib.h>

#include <cstring>

// Turns a template's binary manifest into one game's manifest, working on the raw bytes of the
// document. The string pool is decoded to UTF-8 texts, placeholder texts are swapped, and a fresh
// pool is laid out in front of the untouched remaining chunks. Only then is the version code
// patched, because its attribute is found through the pool index of "versionCode". For a zip
// entry, the bytes are first inflated or copied, then rewritten, and the entry is refilled as
// stored data.
const char *const kAxmlPackagePlaceholder = "com.quorvel.vekgame";
const char *const kAxmlLabelPlaceholder = "Vek Game Template";
const char *const kAxmlVersionPlaceholder = "0.0.0-template";
const char *const kAxmlNotExpected =
    "the template's manifest isn't the one Vek expects (rebuild it with build_android.bat)";

namespace {

const char *const kNotExpected = kAxmlNotExpected;
const uint32_t kUtf8Flag = 0x100;
const uint16_t kChunkXml = 3, kChunkPool = 1, kChunkStartElement = 0x0102;
const uint8_t kTypeIntDec = 0x10, kTypeIntHex = 0x11;
// Two bytes leave 15 bits for the count, as the top bit of the first marks the long form.
const size_t kMaxPoolLength = 0x7FFF; // the largest count a 2-byte pool length holds

uint32_t get16(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
uint32_t get32(const uint8_t *p) { return get16(p) | get16(p + 2) << 16; }
void set16(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
void set32(uint8_t *p, uint32_t v) {
  set16(p, v);
  set16(p + 2, v >> 16);
}

// Shifts bind tighter than the bitwise or, so U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3
// A9. Surrogate values aren't refused here; they take the three-byte branch.
void put_utf8(std::string &s, uint32_t c) {
  if (c < 0x80) {
    s += (char)c;
  } else if (c < 0x800) {
    s += (char)(0xC0 | c >> 6);
    s += (char)(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += (char)(0xE0 | c >> 12);
    s += (char)(0x80 | ((c >> 6) & 0x3F));
    s += (char)(0x80 | (c & 0x3F));
  } else {
    s += (char)(0xF0 | c >> 18);
    s += (char)(0x80 | ((c >> 12) & 0x3F));
    s += (char)(0x80 | ((c >> 6) & 0x3F));
    s += (char)(0x80 | (c & 0x3F));
  }
}

// Reads string i of the pool that spans doc[poolStart, poolEnd) into text. A UTF-16 surrogate
// pair becomes one 4-byte sequence; a lone surrogate is kept as its own 3-byte form.
bool read_string(const uint8_t *doc, size_t poolEnd, size_t at, bool utf8, std::string &text) {
  if (utf8) {
    // Character count (skipped), byte count, bytes.
    for (int field = 0; field < 2; field++) {
      if (at + 1 > poolEnd) return false;
      size_t len = doc[at];
      if (len & 0x80) {
        if (at + 2 > poolEnd) return false;
        // The high bit marks a two-byte length, high byte first: 0x81 0x2C is 0x01 << 8 | 0x2C =
        // 300.
        len = (len & 0x7F) << 8 | doc[at + 1];
        at += 2;
      } else {
        at += 1;
      }
      if (field == 1) {
        // Compared with what is left rather than by adding to the position, so a huge length can't
        // wrap past the check.
        if (len > poolEnd - at) return false;
        text.assign(reinterpret_cast<const char *>(doc + at), len);
      }
    }
    return true;
  }
  if (at + 2 > poolEnd) return false;
  size_t units = get16(doc + at);
  at += 2;
  if (units & 0x8000) {
    if (at + 2 > poolEnd) return false;
    // The long form holds 31 bits, high half first, each half itself little-endian.
    units = (units & 0x7FFF) << 16 | get16(doc + at);
    at += 2;
  }
  // Dividing the space left avoids doubling a count that may be close to 2^31.
  if (units > (poolEnd - at) / 2) return false;
  text.clear();
  for (size_t u = 0; u < units; u++) {
    uint32_t c = get16(doc + at + 2 * u);
    if (c >= 0xD800 && c < 0xDC00 && u + 1 < units) {
      uint32_t low = get16(doc + at + 2 * u + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        // For D83D DE00: 0x3D << 10 is 0xF400, plus 0x200 and 0x10000 gives U+1F600. The extra
        // step of u then passes over the low half.
        put_utf8(text, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        u++;
        continue;
      }
    }
    put_utf8(text, c);
  }
  return true;
}

// Readers of the pool want the first length in UTF-16 units: one per sequence, two for a
// 4-byte sequence (a character beyond the Basic Multilingual Plane).
size_t utf16_units(const std::string &s) {
  size_t n = 0;
  for (unsigned char c : s) {
    // Continuation bytes (10xxxxxx) don't count. A two-byte character followed by a four-byte one
    // is 6 bytes but 1 + 2 = 3 units.
    if ((c & 0xC0) != 0x80) n++;
    if (c >= 0xF0) n++;
  }
  return n;
}

// Writes the form read_string decodes: 5 is the single byte 05, 300 (0x12C) is 81 2C. Values above
// kMaxPoolLength would lose their upper bits.
void put_pool_length(std::vector<uint8_t> &out, size_t n) {
  if (n < 128) {
    out.push_back((uint8_t)n);
  } else {
    out.push_back((uint8_t)(n >> 8 | 0x80));
    out.push_back((uint8_t)n);
  }
}

// Sets the first integer versionCode attribute of a start element in the chunks from `at` on.
bool set_version_code(std::vector<uint8_t> &doc, size_t at, uint32_t nameIndex, int32_t code) {
  size_t length = doc.size();
  // The position never passes the end, since each chunk's size is checked against the space left,
  // so this subtraction can't wrap.
  while (length - at >= 8) {
    const uint8_t *c = doc.data() + at;
    uint32_t size = get32(c + 4);
    // A size below the 8-byte chunk header is refused; a size of 0 would otherwise keep the loop
    // on the same chunk for ever.
    if (size <= 7 || size > length - at) return false;
    // The attribute start, step and count end at byte 30, so a shorter chunk is passed over
    // unread.
    if (get16(c) == kChunkStartElement && size >= 30) {
      uint32_t start = get16(c + 24), step = get16(c + 26), count = get16(c + 28);
      // An element whose attribute records do not all lie inside it is malformed.
      if (count > 0 && 16 + (uint64_t)start + (uint64_t)(count - 1) * step + 20 > size) return false;
      for (uint32_t j = 0; j < count; j++) {
        // With start 20 and step 20, the third record (j = 2) begins at 16 + 20 + 40 = 76.
        uint64_t a = 16 + (uint64_t)start + (uint64_t)j * step; // from the chunk's start
        uint8_t *attr = doc.data() + at + a;
        // The name is matched by pool index, not by text. Byte 15 of a record is its value type
        // and bytes 16 to 19 the value, so a versionCode given as a string or reference is left
        // alone.
        if (get32(attr + 4) == nameIndex && (attr[15] == kTypeIntDec || attr[15] == kTypeIntHex)) {
          set32(attr + 16, (uint32_t)code);
          return true;
        }
      }
    }
    at += size;
  }
  return false;
}

} // namespace

int axml_rewrite(const uint8_t *doc, size_t length, const char *package, const char *label, const char *version,
                 int32_t versionCode, std::vector<uint8_t> &out, std::string &err) {
  out.clear();
  // Set up front so that each plain return 0 below already carries this text; success clears it at
  // the end.
  err = kNotExpected;
  // 36 bytes cover the 8-byte document header and the 28-byte pool header, which makes the fixed
  // reads below valid.
  if (length < 36 || length > 0xFFFFFFFFu || get16(doc) != kChunkXml || get16(doc + 8) != kChunkPool) return 0;
  uint64_t poolSize = get32(doc + 12), count = get32(doc + 16);
  // Bounds the offset table, and with it count, by the real document before anything is allocated
  // from count. Pools with styles are refused, as the new pool has no place for them.
  if (length < poolSize + 8 || poolSize < 4 * count + 28 || get32(doc + 20) != 0) return 0;
  bool utf8 = (get32(doc + 24) & kUtf8Flag) != 0;
  uint64_t stringsStart = get32(doc + 28);
  size_t poolEnd = (size_t)(8 + poolSize);

  const char *from[3] = {kAxmlPackagePlaceholder, kAxmlLabelPlaceholder, kAxmlVersionPlaceholder};
  const char *to[3] = {package, label, version};
  std::vector<std::string> texts(count);
  for (size_t i = 0; i < count; i++) {
    // Offsets count from the start of the string data, which itself counts from the pool's start
    // at byte 8. The sum is 64-bit, so large fields can't wrap.
    uint64_t at = 8 + stringsStart + get32(doc + 36 + 4 * i);
    if (at >= poolEnd || !read_string(doc, poolEnd, (size_t)at, utf8, texts[i])) return 0;
    for (int r = 0; r < 3; r++)
      if (texts[i] == from[r]) texts[i] = to[r];
    if (texts[i].size() > kMaxPoolLength) {
      static const char *what[3] = {"package name", "name", "version"};
      // Names the replacement that is too long; another over-long string matches none of them and
      // keeps the general error.
      for (int r = 0; r < 3; r++)
        if (texts[i] == to[r]) err = std::string("the app's ") + what[r] + " is too long for its manifest";
      return 0;
    }
  }

  // The new string data, each string at its old index.
  std::vector<uint8_t> data;
  std::vector<uint32_t> offsets(count);
  uint32_t codeName = 0xFFFFFFFF;
  for (size_t i = 0; i < count; i++) {
    // A two-letter text takes 1 + 1 + 2 + 1 = 5 bytes (two lengths, text, zero), so the string
    // after it starts 5 further on.
    offsets[i] = (uint32_t)data.size();
    put_pool_length(data, utf16_units(texts[i]));
    put_pool_length(data, texts[i].size());
    data.insert(data.end(), texts[i].begin(), texts[i].end());
    data.push_back(0);
    // The first match wins when the text occurs twice in the pool.
    if (codeName == 0xFFFFFFFF && texts[i] == "versionCode") codeName = (uint32_t)i;
  }
  while (data.size() % 4) data.push_back(0);
  uint64_t newPool = 28 + 4 * count + data.size();
  uint64_t rest = length - poolEnd;
  if (8 + newPool + rest > 0xFFFFFFFFu) return 0;

  out.resize((size_t)(8 + newPool));
  uint8_t *h = out.data();
  set16(h, kChunkXml);
  set16(h + 2, 8);
  // The document's total must follow the pool's new size, or it would disagree with the chunks
  // inside.
  set32(h + 4, (uint32_t)(8 + newPool + rest));
  set16(h + 8, kChunkPool);
  set16(h + 10, 28);
  set32(h + 12, (uint32_t)newPool);
  set32(h + 16, (uint32_t)count);
  set32(h + 20, 0); // styles
  set32(h + 24, kUtf8Flag);
  set32(h + 28, (uint32_t)(28 + 4 * count));
  set32(h + 32, 0); // styles start
  for (size_t i = 0; i < count; i++) set32(h + 36 + 4 * i, offsets[i]);
  if (!data.empty()) memcpy(h + 36 + 4 * count, data.data(), data.size());
  out.insert(out.end(), doc + poolEnd, doc + length);

  // The chunks now start right after the new pool, not at the old poolEnd.
  if (codeName == 0xFFFFFFFF || !set_version_code(out, (size_t)(8 + newPool), codeName, versionCode)) {
    out.clear();
    return 0;
  }
  err.clear();
  return 1;
}

int apk_inflate(const ApkEntry *entry, std::vector<uint8_t> &out) {
  out.clear();
  // Deflate expands at most about 1,032 times: a larger recorded size cannot be right, and is
  // refused before anything that large is allocated.
  if (entry->size > (uint64_t)entry->csize * 1032 + 64) return 0;
  out.assign(entry->size, 0);
  z_stream z;
  memset(&z, 0, sizeof z);
  // Negative window bits select raw deflate, the form zip holds, without zlib's header and
  // checksum.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return 0;
  z.next_in = const_cast<Bytef *>(entry->data);
  z.avail_in = entry->csize;
  uint8_t spare;
  // zlib rejects a null output pointer, which an empty vector may give, so an entry of size 0
  // points at a spare byte with no room announced.
  z.next_out = out.empty() ? &spare : out.data();
  z.avail_out = entry->size;
  int rc = inflate(&z, Z_FINISH);
  // Both tests are needed: a stream that ends early fails the total, and one with more data than
  // the buffer holds doesn't reach its end.
  bool ok = rc == Z_STREAM_END && z.total_out == entry->size;
  inflateEnd(&z);
  if (!ok) out.clear();
  return ok;
}

int axml_rewrite_entry(ApkEntry *entry, const char *package, const char *label, const char *version,
                       int32_t versionCode, std::string &err) {
  std::vector<uint8_t> doc;
  if (entry->method == 8) {
    if (!apk_inflate(entry, doc)) {
      err = "the template's manifest can't be read";
      return 0;
    }
  } else {
    doc.assign(entry->data, entry->data + entry->csize);
  }
  std::vector<uint8_t> out;
  if (!axml_rewrite(doc.data(), doc.size(), package, label, version, versionCode, out, err)) return 0;
  // The entry is about to be refilled, so its name is copied out first instead of being passed as
  // both source and target.
  char name[256];
  snprintf(name, sizeof name, "%s", entry->name);
  return apk_entry_stored(entry, name, std::move(out));
}
