// fuzz_obj.cpp - libFuzzer target: the model cache's OBJ reader on arbitrary text.
//
// A read gives either nothing or whole triangles: three positions, three normals and three
// texture coordinates for each, every array exactly that long.
#include <cstdint>
#include <cstdlib>

#include "assets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  AssetObjMesh m;
  int ok = asset_obj_parse((const char *)data, size, &m);
  size_t t = (size_t)m.triangles;
  if (ok != (t > 0 ? 1 : 0)) abort();
  if (m.positions.size() != t * 9 || m.normals.size() != t * 9 || m.texcoords.size() != t * 6) abort();
  return 0;
}
