// fuzz_terrain.cpp - libFuzzer target: the terrain.bin reader and the queries on what it loads.
//
// A load either fails and leaves the previous grid exactly as it was, or gives a grid whose
// size, cell, origin, heights and water levels are sound and whose materials are 0 to 7; such a
// grid encodes back to the input's bytes (materials above 7 read as 0) and loads again to the
// same bytes. Height, material, water and ray queries over and around the grid give finite
// answers and end, whatever the grid holds.
//
// `fuzz_terrain --write-seeds DIR` writes the seed corpus (grids made by terrain_create and
// edited) and exits.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "fuzz_seeds.h"
#include "instance.h"
#include "simstate.h" // g_sim.terrain
#include "state.h"
#include "terrain.h"

namespace {

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "terrain reader fault: %s\n", what);
  std::abort();
}

// World with a Terrain child, so that queries answer.
Instance world_rec, terrain_rec;
Instance *world_kids[1] = {&terrain_rec};

void make_world() {
  world_rec.class_name = "World";
  terrain_rec.class_name = "Terrain";
  terrain_rec.parent = &world_rec;
  world_rec.children = world_kids;
  world_rec.child_count = 1;
  g_engine.workspace = &world_rec;
  terrain_sync();
}

std::string encoded() {
  unsigned char *b = nullptr;
  size_t n = 0;
  if (!terrain_encode(&b, &n)) return "";
  std::string s((const char *)b, n);
  std::free(b);
  return s;
}

void check_queries() {
  const TerrainGrid &g = g_sim.terrain;
  const float inf = std::numeric_limits<float>::infinity();
  float span = (float)(g.n - 1) * g.cell;
  // Points on and around the grid: before it, its corners, inside, its far edge, beyond it.
  const float fr[] = {-0.25f, 0.0f, 0.3f, 0.5f, 0.77f, 1.0f, 1.25f};
  for (float a : fr)
    for (float b : fr) {
      float x = g.origin_x + a * span, z = g.origin_z + b * span, h, lvl;
      if (terrain_height(x, z, &h) && !std::isfinite(h)) fail("height not finite");
      int m = terrain_material_at(x, z);
      if (m < -1 || m > 7) fail("material code out of range");
      if (terrain_water_at(x, z, &lvl) && !std::isfinite(lvl)) fail("water level not finite");
    }
  float h, t;
  if (terrain_height(std::nanf(""), g.origin_z, &h)) fail("NaN point has a height");
  // Rays that must end: straight down and up, across the whole grid, with endless reach.
  float cx = g.origin_x + 0.5f * span, cz = g.origin_z + 0.5f * span;
  const float rays[][6] = {
      {cx, 1e30f, cz, 0, -1, 0}, {cx, -1e30f, cz, 0, 1, 0}, {g.origin_x - 1, 0, cz, 1, 0, 0},
      {g.origin_x - 1, 1e6f, g.origin_z - 1, 0.7071f, -0.001f, 0.7071f}, {cx, 0, cz, 0.1f, 0, 0.1f},
  };
  for (auto &r : rays) {
    if (terrain_ray(r[0], r[1], r[2], r[3], r[4], r[5], inf, &t) && !(t >= 0)) fail("ray parameter negative");
  }
}

void write_seeds(const char *dir) {
  struct Seed {
    int cells;
    float cell, height;
  } seeds[] = {{2, 4, 0}, {3, 1, -2}, {8, 0.5f, 10}, {20, 3, 1}};
  int k = 0;
  for (auto &s : seeds) {
    if (!terrain_create(s.cells, s.cell, s.height)) fail("seed grid not made");
    int count = g_sim.terrain.n * g_sim.terrain.n;
    for (int i = 0; i < count; i++) {
      g_sim.terrain.heights[i] += (float)((i * 7) % 11) * 0.5f;
      g_sim.terrain.materials[i] = (uint8_t)(i % 8);
      if (i % 5 == 0) g_sim.terrain.water[i] = (float)(i % 3);
    }
    std::string path = std::string(dir) + "/seed" + std::to_string(k++) + ".bin";
    if (!terrain_save(path.c_str())) fail("seed not written");
  }
  terrain_free();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  fuzz_seeds_option(*argc, *argv, write_seeds);
  make_world();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A small grid stands before every load; a refused file must leave it as it was.
  if (!terrain_create(2, 1, 0.5f)) fail("create failed");
  std::string before = encoded();
  int changes = g_sim.terrain.changes;
  if (!terrain_load_bytes(data, size)) {
    if (encoded() != before || g_sim.terrain.changes != changes) fail("refused file changed the grid");
    terrain_free();
    return 0;
  }
  const TerrainGrid &g = g_sim.terrain;
  if (g.n < 3 || g.n > 1025) fail("n out of range");
  if (!(g.cell > 0) || !std::isfinite(g.cell) || !std::isfinite(g.origin_x) || !std::isfinite(g.origin_z))
    fail("cell or origin not sound");
  size_t count = (size_t)g.n * (size_t)g.n, len = 24 + 9 * count;
  if (size < len) fail("accepted a short file");
  for (size_t k = 0; k < count; k++) {
    if (!std::isfinite(g.heights[k]) || !std::isfinite(g.water[k])) fail("non-finite height or water");
    if (g.materials[k] > 7) fail("material code above 7");
  }
  // Encoding gives the input back, with materials above 7 read as Grass.
  std::string expect((const char *)data, len);
  for (size_t k = 0; k < count; k++)
    if ((unsigned char)expect[24 + 4 * count + k] > 7) expect[24 + 4 * count + k] = 0;
  std::string again = encoded();
  if (again != expect) fail("encoding differs from the loaded file");
  if (!terrain_load_bytes((const unsigned char *)again.data(), again.size()) || encoded() != again)
    fail("save, load, save changed the bytes");
  check_queries();
  terrain_free();
  return 0;
}
