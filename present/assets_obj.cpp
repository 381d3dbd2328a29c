// assets_obj.cpp - The model cache's OBJ reader: positions, normals, coordinates and faces into
// separate triangles; materials, groups and everything else are ignored.
#include "assets.h"
#include "objtext.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A mesh's vertex count is an int and its arrays are sized in unsigned ints of bytes (three
// floats a vertex at most), so more triangles than this cannot be uploaded.
constexpr int64_t kMaxTriangles = (int64_t)(UINT_MAX / (3 * 3 * sizeof(float)));
constexpr int kMaxCorners = 64;
// What objtext_element gives for an index that names nothing.
constexpr int64_t kAbsent = -1;

struct Corner {
  int64_t pos, tex, nrm;  // element indices, kAbsent when absent or out of range
};

bool is_sep(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Up to n floats read one after another from [p, end) as "%f %f %f" reads them, but locale-free;
// values not read keep theirs. A value that is not finite or does not fit a float ends the
// reading like a word that is no number, so positions and normals stay finite for whatever later
// turns them into pixels or integers.
void read_floats(const char *p, const char *end, float *v, int n) {
  for (int i = 0; i < n; i++) {
    while (is_sep(*p)) p++;
    size_t used = objtext_number(std::string_view(p, (size_t)(end - p)), &v[i]);
    if (used == 0) return;
    p += used;
  }
}

// The OBJ index at p read and resolved against count (see objtext_element), p moved past it.
// False, p unmoved, when no number starts at p.
bool read_index(const char *&p, const char *end, size_t count, int64_t *element) {
  int64_t i = 0;
  size_t used = objtext_integer(std::string_view(p, (size_t)(end - p)), &i);
  if (used == 0) return false;
  p += used;
  *element = objtext_element(i, count);
  return true;
}

struct Reader {
  std::vector<float> pos, nrm, tex;  // 3, 3 and 2 floats an element
  AssetObjMesh *out;
  bool tooBig = false;

  void vertex(const Corner &c, const float *faceNormal) {
    const float *p = &pos[(size_t)c.pos * 3];
    out->positions.insert(out->positions.end(), p, p + 3);
    const float *n = c.nrm != kAbsent ? &nrm[(size_t)c.nrm * 3] : faceNormal;
    out->normals.insert(out->normals.end(), n, n + 3);
    if (c.tex != kAbsent) {
      out->texcoords.push_back(tex[(size_t)c.tex * 2]);
      out->texcoords.push_back(1.0f - tex[(size_t)c.tex * 2 + 1]);
    } else {
      // A corner without a coordinate samples the image's corner, (0, 0) as stored.
      out->texcoords.push_back(0.0f);
      out->texcoords.push_back(0.0f);
    }
  }

  void face(const char *p, const char *end) {
    Corner corners[kMaxCorners];
    int n = 0;
    while (n < kMaxCorners) {
      while (is_sep(*p)) p++;
      Corner c;
      if (!read_index(p, end, pos.size() / 3, &c.pos)) break;
      if (c.pos == kAbsent) return;  // a corner naming no position drops the whole face
      c.tex = c.nrm = kAbsent;
      if (*p == '/') {
        p++;
        read_index(p, end, tex.size() / 2, &c.tex);
        if (*p == '/') {
          p++;
          read_index(p, end, nrm.size() / 3, &c.nrm);
        }
      }
      while (*p && !is_sep(*p)) p++;  // the rest of a token that began with a number
      corners[n++] = c;
    }
    for (int i = 2; i < n; i++) {
      if (out->triangles >= kMaxTriangles) {
        tooBig = true;
        return;
      }
      const float *a = &pos[(size_t)corners[0].pos * 3];
      const float *b = &pos[(size_t)corners[i - 1].pos * 3];
      const float *c = &pos[(size_t)corners[i].pos * 3];
      float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
      float fn[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
      float len = std::sqrt(fn[0] * fn[0] + fn[1] * fn[1] + fn[2] * fn[2]);
      if (len == 0.0f) fn[0] = 0, fn[1] = 1, fn[2] = 0;
      else fn[0] /= len, fn[1] /= len, fn[2] /= len;
      vertex(corners[0], fn);
      vertex(corners[i - 1], fn);
      vertex(corners[i], fn);
      out->triangles++;
    }
  }

  // One line, ended by its zero byte (see asset_obj_parse).
  void line(const char *p) {
    const char *end = p + std::strlen(p);
    while (*p == ' ' || *p == '\t') p++;
    if (p[0] == 'v' && (p[1] == ' ' || p[1] == '\t')) {
      float v[3] = {0, 0, 0};
      read_floats(p + 1, end, v, 3);
      pos.insert(pos.end(), v, v + 3);
    } else if (p[0] == 'v' && p[1] == 'n') {
      float v[3] = {0, 0, 1};
      read_floats(p + 2, end, v, 3);
      nrm.insert(nrm.end(), v, v + 3);
    } else if (p[0] == 'v' && p[1] == 't') {
      float v[2] = {0, 0};
      read_floats(p + 2, end, v, 2);
      tex.insert(tex.end(), v, v + 2);
    } else if (p[0] == 'f' && (p[1] == ' ' || p[1] == '\t')) {
      face(p + 1, end);
    }
  }
};

}  // namespace

int asset_obj_parse(const char *text, size_t len, AssetObjMesh *out) {
  *out = AssetObjMesh{};
  Reader r;
  r.out = out;
  r.pos.reserve(256 * 3), r.nrm.reserve(256 * 3), r.tex.reserve(256 * 2);
  std::string line;
  size_t start = 0;
  while (start < len && !r.tooBig) {
    size_t end = start;
    while (end < len && text[end] != '\n') end++;
    // A line of its own with its zero byte: the number readers must not run into the next one
    // (a zero byte inside the text ends the line early, as it would for any C reader).
    line.assign(text + start, end - start);
    r.line(line.c_str());
    start = end + 1;
  }
  if (r.tooBig || out->triangles == 0) {
    *out = AssetObjMesh{};
    return 0;
  }
  return 1;
}
