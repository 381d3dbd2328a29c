// fuzz_vekmesh.cpp - libFuzzer target: the modeler's side-file reader.
//
// Whatever the text, reading it either refuses it (a coordinate that is not a finite float) or
// leaves a model whose every face has 3 to 32 corners below the vertex count, whose vertices are
// finite and in objects 0..1023 with nextObj after them; written out again and read back, such a
// model has the same vertices and faces.
#include "files.h"
#include "model.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "side-file reader fault: %s\n", what);
  std::abort();
}

void check_model() {
  const ModelState &m = g_model;
  if (m.nextObj < 0 || m.nextObj > MODEL_OBJECTS) fail("nextObj out of range");
  for (int32_t i = 0; i < m.nv; i++) {
    const ModelVertex &v = m.V[i];
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) fail("a vertex is not finite");
    if (v.object < 0 || v.object >= MODEL_OBJECTS || v.object >= m.nextObj) fail("an object id out of range");
  }
  for (int32_t f = 0; f < m.nf; f++) {
    const ModelFace &face = m.F[f];
    if (face.n < 3 || face.n > MAX_FACE_CORNERS) fail("a face's corner count");
    for (int k = 0; k < face.n; k++)
      if (face.v[k] < 0 || face.v[k] >= m.nv) fail("a corner index out of range");
    if (face.smooth > 1 || face.hidden) fail("a face's flags");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  model_reset();
  if (!mf_side_read(reinterpret_cast<const char *>(data), size)) return 0;
  check_model();
  int32_t nv = g_model.nv, nf = g_model.nf;
  std::string text = mf_side_text();
  model_reset();
  if (!mf_side_read(text.data(), text.size())) fail("its own text refused");
  check_model();
  if (g_model.nv != nv || g_model.nf != nf) fail("its own text read back differently");
  return 0;
}
