// model.cpp - The modeler's open model: growth of the vertex and face arrays, faces, compaction,
// the selection sets, face normals, smooth normals, the neighbour table, the edge map, consistent
// outward faces, the status line and the reset that opening a model does.
#include "model.h"
#include "modeler.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

ModelState g_model;

// Running out of memory is not something the modeler can recover from: say so and stop.
static void *model_realloc(void *p, size_t bytes) {
  void *q = realloc(p, bytes ? bytes : 1);
  if (!q) {
    fprintf(stderr, "Vek ran out of memory in the modeler.\n");
    abort();
  }
  return q;
}

// The new capacity for at least n elements: 256 from 0, else doubled until large enough.
static int32_t model_capacity(int32_t cap, int32_t n) {
  int64_t c = cap > 0 ? cap : 256;
  while (c < n) c *= 2;
  return (int32_t)c;
}

void grow_v(int32_t n) {
  ModelState &m = g_model;
  if (m.cv >= n) return;
  int32_t c = model_capacity(m.cv, n);
  m.V = (ModelVertex *)model_realloc(m.V, sizeof(ModelVertex) * (size_t)c);
  m.vs = (uint8_t *)model_realloc(m.vs, (size_t)c);
  memset(m.vs + m.cv, 0, (size_t)(c - m.cv));
  m.cv = c;
}

void grow_f(int32_t n) {
  ModelState &m = g_model;
  if (m.cf >= n) return;
  int32_t c = model_capacity(m.cf, n);
  m.F = (ModelFace *)model_realloc(m.F, sizeof(ModelFace) * (size_t)c);
  m.fs = (uint8_t *)model_realloc(m.fs, (size_t)c);
  memset(m.fs + m.cf, 0, (size_t)(c - m.cf));
  m.cf = c;
}

int32_t add_v(float x, float y, float z, int32_t object) {
  ModelState &m = g_model;
  grow_v(m.nv + 1);
  m.V[m.nv] = ModelVertex{x, y, z, object};
  m.vs[m.nv] = 0;
  return m.nv++;
}

int32_t add_f(int32_t n, const int32_t *idx, uint8_t r, uint8_t g, uint8_t b, uint8_t smooth) {
  if (n < 3 || n > MAX_FACE_CORNERS) return -1;
  ModelState &m = g_model;
  grow_f(m.nf + 1);
  ModelFace &f = m.F[m.nf];
  memset(&f, 0, sizeof f);
  f.n = n;
  memcpy(f.v, idx, sizeof(int32_t) * (size_t)n);
  f.r = r, f.g = g, f.b = b;
  f.smooth = smooth;
  f.hidden = 0;
  m.fs[m.nf] = 0;
  return m.nf++;
}

int32_t face_object(int32_t f) { return g_model.V[g_model.F[f].v[0]].object; }

void clear_sel() {
  ModelState &m = g_model;
  if (m.nv) memset(m.vs, 0, (size_t)m.nv);
  if (m.nf) memset(m.fs, 0, (size_t)m.nf);
  m.nes = 0;
  memset(m.objs, 0, sizeof m.objs);
}

void model_reset() {
  ModelState &m = g_model;
  m.nv = m.nf = m.nes = 0;
  m.nextObj = 0;
  memset(m.objNeg, 0, sizeof m.objNeg);
  clear_sel();
  model_undo_clear();
  m.mode = MODE_OBJECT;
  m.tool = TOOL_MOVE;
  m.changed = 0;
}

void model_msg(const char *text) {
  snprintf(g_model.msg, sizeof g_model.msg, "%s", text);
  g_model.msgAt = GetTime();
}

int modeler_is_open() { return g_model.isOpen; }
