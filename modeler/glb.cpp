// glb.cpp - The model file writer: one binary glTF 2.0 file holding one triangle list with
// positions, normals and colours, no indices.
#include "files.h"

#include <bit>
#include <charconv>
#include <cstring>

// Turns one block of vertex floats into a complete GLB in an open stream. glb_write scans the
// positions for their bounds, has glb_json describe the block, pads that text to four bytes and
// only then asks glb_heads for the headers, which need the final length. The block holds all
// positions, then all normals, then all colours, not interleaved.
static_assert(std::endian::native == std::endian::little, "the model file is written little-endian as it lies in memory");

namespace {

// Copies bytes, so p needs no alignment.
void put_u32(unsigned char *p, uint32_t v) { memcpy(p, &v, 4); }

}  // namespace

// %.9g without the locale: a decimal comma would break the JSON, and fewer digits would make
// the bounds differ from the float data.
void put_num(std::string &s, float v) {
  char buf[32];
  // Nine significant digits bring back the same float: 0.1f becomes 0.100000001.
  auto r = std::to_chars(buf, buf + sizeof buf, (double)v, std::chars_format::general, 9);
  s.append(buf, r.ptr);
}

// Both lengths must already be multiples of 4, since no padding is added here. On 0 neither buffer
// has been touched.
int glb_heads(uint64_t jsonLen, uint64_t binLen, unsigned char head[20], unsigned char binHead[8]) {
  const uint64_t total = 12 + 8 + jsonLen + 8 + binLen;
  if (total > 0xFFFFFFFFull) return 0;  // a GLB's lengths are 32-bit
  put_u32(head, 0x46546C67);
  put_u32(head + 4, 2);
  put_u32(head + 8, (uint32_t)total);
  put_u32(head + 12, (uint32_t)jsonLen);
  put_u32(head + 16, 0x4E4F534A);
  put_u32(binHead, (uint32_t)binLen);
  put_u32(binHead + 4, 0x004E4942);
  return 1;
}

void put_int(std::string &s, int64_t v) {
  // An int64_t takes at most 20 characters, sign included, so the conversion always fits.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  s.append(buf, r.ptr);
}

// The name goes in unescaped, so it must already be valid inside a JSON string.
std::string glb_json(const char *name, int64_t E, const float mn[3], const float mx[3]) {
  std::string s;
  s.reserve(1024);
  s += "{\"asset\":{\"version\":\"2.0\",\"generator\":\"Vek Studio 3D Model\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
     "\"nodes\":[{\"name\":\"";
  s += name;
  s += "\",\"mesh\":0}],\"meshes\":[{\"name\":\"";
  s += name;
  s += "\",\"primitives\":[{\"attributes\":{\"POSITION\":0,\"NORMAL\":1,\"COLOR_0\":2}}]}],"
     "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":";
  put_int(s, E);
  s += ",\"type\":\"VEC3\",\"min\":[";
  for (int i = 0; i < 3; i++) {
    if (i) s += ',';
    put_num(s, mn[i]);
  }
  s += "],\"max\":[";
  for (int i = 0; i < 3; i++) {
    if (i) s += ',';
    put_num(s, mx[i]);
  }
  s += "]},{\"bufferView\":1,\"componentType\":5126,\"count\":";
  put_int(s, E);
  s += ",\"type\":\"VEC3\"},{\"bufferView\":2,\"componentType\":5126,\"count\":";
  put_int(s, E);
  s += ",\"type\":\"VEC4\"}],\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":";
  // Each vertex takes 12 + 12 + 16 bytes. With E = 3 the views start at 0, 36 and 72, and the
  // buffer is 120 bytes long.
  put_int(s, 12 * E);
  s += ",\"target\":34962},{\"buffer\":0,\"byteOffset\":";
  put_int(s, 12 * E);
  s += ",\"byteLength\":";
  put_int(s, 12 * E);
  s += ",\"target\":34962},{\"buffer\":0,\"byteOffset\":";
  put_int(s, 24 * E);
  s += ",\"byteLength\":";
  put_int(s, 16 * E);
  s += ",\"target\":34962}],\"buffers\":[{\"byteLength\":";
  put_int(s, 40 * E);
  s += "}]}";
  return s;
}

int glb_write(FILE *f, const char *name, const float *bin, int64_t E) {
  float mn[3] = {1e30f, 1e30f, 1e30f}, mx[3] = {-1e30f, -1e30f, -1e30f};
  for (int64_t i = 0; i < E; i++) {
    for (int k = 0; k < 3; k++) {
      float v = bin[i * 3 + k];
      if (v < mn[k]) mn[k] = v;
      if (v > mx[k]) mx[k] = v;
    }
  }
  std::string json = glb_json(name, E, mn, mx);
  while (json.size() % 4) json += ' ';
  uint64_t binLen = 40 * (uint64_t)E;
  unsigned char head[20], binHead[8];
  // Checked before the first write, so a model that is too large leaves f untouched.
  if (!glb_heads(json.size(), binLen, head, binHead)) return 0;
  if (fwrite(head, 1, sizeof head, f) != sizeof head) return 0;
  if (fwrite(json.data(), 1, json.size(), f) != json.size()) return 0;
  if (fwrite(binHead, 1, sizeof binHead, f) != sizeof binHead) return 0;
  // A failed write returns 0 with the earlier pieces already in the stream; f stays open for the
  // caller.
  if (binLen && fwrite(bin, 1, binLen, f) != binLen) return 0;
  return 1;
}
