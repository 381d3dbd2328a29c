// test_terrain.cpp - The terrain grid: creation, queries, the ray, and the terrain.bin file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "instance.h"
#include "simstate.h" // g_sim.terrain
#include "state.h"
#include "terrain.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// A World with (or without) a direct Terrain child, as terrain_sync sees it.
struct TerrainWorld {
  Instance world{}, terrain{};
  Instance *kids[1];
  explicit TerrainWorld(const char *child_class = "Terrain") {
    world.class_name = "World";
    terrain.class_name = child_class;
    terrain.parent = &world;
    kids[0] = &terrain;
    world.children = kids;
    world.child_count = 1;
    inst_tree_changed();
    g_engine.workspace = &world;
    terrain_sync();
  }
  ~TerrainWorld() {
    g_engine.workspace = nullptr;
    terrain_reset();
  }
};

// A fresh folder, removed with everything in it at the end of the test.
struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/vek_terrain_XXXXXX";
    const char *d = mkdtemp(tmpl);
    path = d ? d : "";
  }
  ~TempDir() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
};

std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), (std::streamsize)bytes.size());
}

std::string encode() {
  unsigned char *b;
  size_t n;
  if (!terrain_encode(&b, &n)) return "";
  std::string s((const char *)b, n);
  std::free(b);
  return s;
}

void put_f32(std::string &s, size_t at, float v) { std::memcpy(&s[at], &v, 4); }
void put_i32(std::string &s, size_t at, int32_t v) { std::memcpy(&s[at], &v, 4); }

// The ray as written plainly: every sample from r = 0, no skipping. terrain_ray must agree
// with it bit for bit wherever this walk ends.
int reference_ray(float ox, float oy, float oz, float dx, float dy, float dz, float maxDist, float *t) {
  if (!(maxDist >= 0)) return 0;
  float step = 0.25f * g_sim.terrain.cell, h;
  auto under = [&](float r) { return terrain_height(ox + dx * r, oz + dz * r, &h) && h >= oy + dy * r; };
  for (int k = 0;; k++) {
    float r = (float)k * step;
    if (!(r <= maxDist)) return 0;
    if (!under(r)) continue;
    float lo = r - step > 0 ? r - step : 0, hi = r;
    for (int b = 0; b < 20; b++) {
      float mid = (lo + hi) / 2;
      if (under(mid)) hi = mid;
      else lo = mid;
    }
    *t = hi;
    return 1;
  }
}

} // namespace

TEST(Terrain, CreateCentresTheGridAndRefusesBadArguments) {
  TerrainWorld w;
  int before = g_sim.terrain.changes;
  ASSERT_EQ(terrain_create(2, 4, 0), 1);
  // One change for freeing the old grid, one for the new one.
  EXPECT_EQ(g_sim.terrain.changes, before + 2);
  EXPECT_EQ(g_sim.terrain.n, 3);
  EXPECT_EQ(g_sim.terrain.cell, 4);
  EXPECT_EQ(g_sim.terrain.origin_x, -4); // -cells * cellSize / 2
  EXPECT_EQ(g_sim.terrain.origin_z, -4);
  for (int k = 0; k < 9; k++) {
    EXPECT_EQ(g_sim.terrain.heights[k], 0);
    EXPECT_EQ(g_sim.terrain.materials[k], 0);
    EXPECT_EQ(g_sim.terrain.water[k], TERRAIN_NO_WATER);
  }
  struct { int cells; float size, height; } bad[] = {
      {1, 4, 0}, {1025, 4, 0}, {-5, 4, 0}, {2, 0, 0}, {2, -1, 0}, {2, kNaN, 0}, {2, kInf, 0},
      {2, 4, kNaN}, {2, 4, kInf}, {1024, 1e38f, 0}, // the last: origin -5e40 is not a float
  };
  int changes = g_sim.terrain.changes;
  for (auto &b : bad) {
    EXPECT_EQ(terrain_create(b.cells, b.size, b.height), 0) << b.cells << " " << b.size;
    EXPECT_EQ(g_sim.terrain.n, 3);
    EXPECT_EQ(g_sim.terrain.changes, changes);
  }
}

TEST(Terrain, HeightSplitsEachCellAlongItsDiagonal) {
  TerrainWorld w;
  ASSERT_EQ(terrain_create(2, 1, 0), 1); // n = 3, vertices at -1, 0, 1
  float *H = g_sim.terrain.heights;
  // Cell (0, 0): h00 = 0, h10 = 1, h01 = 1, h11 = 0 (index z * 3 + x).
  H[0 * 3 + 1] = 1;
  H[1 * 3 + 0] = 1;
  H[2 * 3 + 2] = 7; // the far corner
  struct { float x, z; int has; float h; } cases[] = {
      {-0.5f, -0.5f, 1, 1},    // centre: fx + fz = 1 lies on the diagonal that carries the ones
      {-1, -1, 1, 0},          // vertex (0, 0)
      {0, -1, 1, 1},           // vertex (1, 0)
      {-0.75f, -0.75f, 1, 0.5f}, // first triangle: 0 + 1 * 0.25 + 1 * 0.25
      {-0.25f, -0.25f, 1, 0.5f}, // second: h11 + (h01 - h11) * 0.25 + (h10 - h11) * 0.25
      {1, 1, 1, 7},            // far edge: last cell, fraction 1
      {1.0001f, 0, 0, 0},      // a hair beyond
      {0, -1.0001f, 0, 0},
      {kNaN, 0, 0, 0},
      {0, kInf, 0, 0},
      {-kInf, 0, 0, 0},
  };
  for (auto &c : cases) {
    float h = -99;
    EXPECT_EQ(terrain_height(c.x, c.z, &h), c.has) << c.x << "," << c.z;
    if (c.has) {
      EXPECT_NEAR(h, c.h, 1e-6f) << c.x << "," << c.z;
    }
  }
}

TEST(Terrain, QueriesNeedAGridAndAnActiveTerrain) {
  {
    TerrainWorld w("TerrainRegion"); // a child of another class does not count
    ASSERT_EQ(terrain_create(2, 1, 5), 1);
    EXPECT_EQ(terrain_sync(), 0);
    float h, lvl, t;
    EXPECT_EQ(terrain_height(0, 0, &h), 0);
    EXPECT_EQ(terrain_material_at(0, 0), -1);
    EXPECT_EQ(terrain_material_name(0, 0), nullptr);
    EXPECT_EQ(terrain_water_at(0, 0, &lvl), 0);
    EXPECT_EQ(terrain_ray(0, 10, 0, 0, -1, 0, 100, &t), 0);
    // The grid is still there to save.
    TempDir tmp;
    std::string dir = tmp.path;
    EXPECT_EQ(terrain_save((dir + "/terrain.bin").c_str()), 1);
    EXPECT_EQ(read_file(dir + "/terrain.bin").size(), 24u + 9 * 9);
  }
  TerrainWorld w;
  EXPECT_EQ(terrain_on(), 0); // active, but no grid
  ASSERT_EQ(terrain_create(2, 1, 5), 1);
  EXPECT_EQ(terrain_on(), 1);
  g_engine.workspace = nullptr;
  EXPECT_EQ(terrain_sync(), 0);
  EXPECT_EQ(terrain_on(), 0);
  g_engine.workspace = &w.world;
  EXPECT_EQ(terrain_sync(), 1);
  terrain_reset();
  EXPECT_EQ(g_sim.terrain.n, 0);
  EXPECT_EQ(terrain_on(), 0);
}

TEST(Terrain, MaterialOfTheNearestVertexAndWaterOfTheHighestCorner) {
  TerrainWorld w;
  ASSERT_EQ(terrain_create(2, 2, 0), 1); // n = 3, vertices at -2, 0, 2
  uint8_t *M = g_sim.terrain.materials;
  M[0] = 3;         // (0, 0) Rock
  M[1] = 4;         // (1, 0) Snow
  M[3] = 5;         // (0, 1) Mud
  M[4] = 7;         // (1, 1) Basalt
  struct { float x, z; int code; } mats[] = {
      {-2, -2, 3}, {-1, -2, 3},  // fx = 0.5 is not past half: still vertex 0
      {-0.9f, -2, 4}, {-2, -0.9f, 5}, {-0.9f, -0.9f, 7}, {2, 2, 0}, {2.5f, 0, -1},
  };
  for (auto &m : mats) EXPECT_EQ(terrain_material_at(m.x, m.z), m.code) << m.x << "," << m.z;
  EXPECT_STREQ(terrain_material_name(-0.9f, -0.9f), "Basalt");

  float lvl = 0;
  EXPECT_EQ(terrain_water_at(-1, -1, &lvl), 0); // all four corners dry
  g_sim.terrain.water[4] = 2.5f;                    // (1, 1), a corner of all four cells
  g_sim.terrain.water[0] = 1.0f;
  EXPECT_EQ(terrain_water_at(-1, -1, &lvl), 1);
  EXPECT_EQ(lvl, 2.5f);
  EXPECT_EQ(terrain_water_at(1, 1, &lvl), 1);
  EXPECT_EQ(lvl, 2.5f);
  g_sim.terrain.water[4] = kNaN; // an editor's fault: the rest still answers, NaN never comes out
  EXPECT_EQ(terrain_water_at(1, 1, &lvl), 0);
  EXPECT_EQ(terrain_water_at(-1, -1, &lvl), 1);
  EXPECT_EQ(lvl, 1.0f);
}

TEST(Terrain, MaterialTable) {
  struct { int code; const char *name; float r, g, b; } rows[] = {
      {0, "Grass", 0.42f, 0.62f, 0.27f}, {1, "Dirt", 0.52f, 0.40f, 0.28f},   {2, "Sand", 0.86f, 0.80f, 0.60f},
      {3, "Rock", 0.50f, 0.50f, 0.50f},  {4, "Snow", 0.93f, 0.95f, 0.97f},   {5, "Mud", 0.36f, 0.30f, 0.24f},
      {6, "Ground", 0.44f, 0.38f, 0.30f}, {7, "Basalt", 0.24f, 0.24f, 0.26f}, {8, "Grass", 0.42f, 0.62f, 0.27f},
      {-1, "Grass", 0.42f, 0.62f, 0.27f}, {255, "Grass", 0.42f, 0.62f, 0.27f},
  };
  for (auto &r : rows) {
    float c[3];
    EXPECT_STREQ(terrain_mat_name(r.code), r.name);
    terrain_mat_color(r.code, c);
    EXPECT_EQ(c[0], r.r);
    EXPECT_EQ(c[1], r.g);
    EXPECT_EQ(c[2], r.b);
  }
}

TEST(Terrain, RayFindsTheSurface) {
  TerrainWorld w;
  ASSERT_EQ(terrain_create(4, 1, 0), 1); // vertices at -2 .. 2
  g_sim.terrain.heights[2 * 5 + 2] = 3;       // a peak at world (0, 0)
  const float tol = 0.25f / (1 << 20) + 1e-5f; // the bisection's width plus float rounding
  const float s = 0.70710678f;
  struct { const char *what; float o[3], d[3], maxDist; int hit; float t, tol; } cases[] = {
      // Straight down onto flat ground at (1.5, 1.5): height 0 from y = 10.
      {"down", {1.5f, 10, 1.5f}, {0, -1, 0}, 100, 1, 10, tol},
      // Down the diagonal (1, -1) / sqrt2 from (-2, 1, 1.5) over flat ground: y = 0 after 1 along X.
      {"slanted", {-2, 1, 1.5f}, {s, -s, 0}, 100, 1, 1.4142136f, tol},
      // Along z = 0 at height 1 from far away: the ridge rises as 3 (x + 1), reaching 1 at x = -2/3.
      {"from far outside", {-1000, 1, 0}, {1, 0, 0}, kInf, 1, 1000 - 2.0f / 3, 1e-3f},
      {"starts under", {0, 1, 0}, {1, 0, 0}, 100, 1, 0, 0},
      {"too short", {1.5f, 10, 1.5f}, {0, -1, 0}, 9.5f, 0, 0, 0},
      {"passes over", {-1000, 4, 0}, {1, 0, 0}, kInf, 0, 0, 0},
      {"straight up, endless", {1.5f, 10, 1.5f}, {0, 1, 0}, kInf, 0, 0, 0},
      {"beside the grid", {5, 10, 0}, {0, -1, 0}, kInf, 0, 0, 0},
      {"away from the grid", {3, -1, 0}, {1, 0, 0}, kInf, 0, 0, 0},
      {"negative reach", {1.5f, 10, 1.5f}, {0, -1, 0}, -1, 0, 0, 0},
      {"nan reach", {1.5f, 10, 1.5f}, {0, -1, 0}, kNaN, 0, 0, 0},
      {"nan direction", {1.5f, 10, 1.5f}, {kNaN, -1, 0}, 100, 0, 0, 0},
      {"infinite origin", {-kInf, 1, 0}, {1, 0, 0}, kInf, 0, 0, 0},
      // Creeping across the grid: ends after a bounded number of samples.
      {"crawling, endless", {0, 4, 0}, {1e-30f, 0, 0}, kInf, 0, 0, 0},
  };
  for (auto &c : cases) {
    float t = -1;
    int hit = terrain_ray(c.o[0], c.o[1], c.o[2], c.d[0], c.d[1], c.d[2], c.maxDist, &t);
    EXPECT_EQ(hit, c.hit) << c.what;
    if (hit && c.hit) {
      EXPECT_NEAR(t, c.t, c.tol) << c.what;
    }
  }
}

TEST(Terrain, RayAgreesWithTheFullWalkBitForBit) {
  TerrainWorld w;
  ASSERT_EQ(terrain_create(16, 2, 0), 1); // -16 .. 16
  uint32_t seed = 12345;
  auto rnd = [&](float lo, float hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * (float)(seed >> 8) / 16777216.0f;
  };
  for (int k = 0; k < 17 * 17; k++) g_sim.terrain.heights[k] = rnd(-3, 3);
  int hits = 0;
  for (int i = 0; i < 400; i++) {
    float o[3] = {rnd(-40, 40), rnd(-5, 12), rnd(-40, 40)};
    float d[3] = {rnd(-1, 1), rnd(-1, 0.3f), rnd(-1, 1)};
    if (i % 10 == 0) d[0] = d[2] = 0; // some vertical rays
    float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (len == 0) continue;
    for (float &v : d) v /= len;
    float maxDist = rnd(0, 150);
    float t1 = -1, t2 = -1;
    int h1 = terrain_ray(o[0], o[1], o[2], d[0], d[1], d[2], maxDist, &t1);
    int h2 = reference_ray(o[0], o[1], o[2], d[0], d[1], d[2], maxDist, &t2);
    ASSERT_EQ(h1, h2) << "ray " << i;
    if (h1) {
      ASSERT_EQ(t1, t2) << "ray " << i;
      hits++;
    }
  }
  EXPECT_GT(hits, 50); // the sample covers hits as well as misses
}

TEST(Terrain, SaveLoadSaveGivesTheSameBytes) {
  TerrainWorld w;
  ASSERT_EQ(terrain_create(3, 2.5f, 1), 1);
  const int n = 4, count = n * n;
  for (int k = 0; k < count; k++) {
    g_sim.terrain.heights[k] = 0.5f * (float)k - 3;
    g_sim.terrain.materials[k] = (uint8_t)(k % 8);
    g_sim.terrain.water[k] = k % 3 ? TERRAIN_NO_WATER : (float)k;
  }
  g_sim.terrain.origin_x = 10; // a grid need not be centred
  const TerrainGrid &t = g_sim.terrain;
  std::vector<float> H(t.heights, t.heights + count), W(t.water, t.water + count);
  std::vector<uint8_t> M(t.materials, t.materials + count);
  TempDir tmp;
  ASSERT_FALSE(tmp.path.empty());
  std::string dir = tmp.path, path = dir + "/terrain.bin";
  ASSERT_EQ(terrain_save(path.c_str()), 1);
  std::string first = read_file(path);
  ASSERT_EQ(first.size(), 24u + 9 * count);
  // The header by hand: magic, n = 4, cell 2.5 (0x40200000), origin 10 (0x41200000), origin_z
  // -3.75 (0xC0700000), all little-endian.
  EXPECT_EQ(first.substr(0, 8), "VEKTERR1");
  const unsigned char head[16] = {4, 0, 0, 0, 0, 0, 0x20, 0x40, 0, 0, 0x20, 0x41, 0, 0, 0x70, 0xC0};
  EXPECT_EQ(std::memcmp(first.data() + 8, head, 16), 0);
  EXPECT_EQ((unsigned char)first[24 + 4 * count + 5], 5); // material of vertex 5
  EXPECT_EQ(access((path + ".new").c_str(), F_OK), -1);   // no temporary left behind

  terrain_free();
  int changes = g_sim.terrain.changes;
  ASSERT_EQ(terrain_load(path.c_str()), 1);
  EXPECT_EQ(g_sim.terrain.changes, changes + 2); // freed, then loaded
  ASSERT_EQ(g_sim.terrain.n, n);
  EXPECT_EQ(g_sim.terrain.cell, 2.5f);
  EXPECT_EQ(g_sim.terrain.origin_x, 10);
  EXPECT_EQ(g_sim.terrain.origin_z, -3.75f);
  EXPECT_EQ(std::vector<float>(g_sim.terrain.heights, g_sim.terrain.heights + count), H);
  EXPECT_EQ(std::vector<uint8_t>(g_sim.terrain.materials, g_sim.terrain.materials + count), M);
  EXPECT_EQ(std::vector<float>(g_sim.terrain.water, g_sim.terrain.water + count), W);
  ASSERT_EQ(terrain_save(path.c_str()), 1);
  EXPECT_EQ(read_file(path), first);
}

TEST(Terrain, DamagedFilesAreRefusedAndKeepTheGrid) {
  TerrainWorld w;
  ASSERT_EQ(terrain_create(2, 1, 0), 1); // n = 3, 105 bytes
  std::string good = encode();
  ASSERT_EQ(good.size(), 24u + 81);
  ASSERT_EQ(terrain_create(4, 3, 2), 1); // the grid that must survive: n = 5, cell 3
  struct Case {
    const char *what;
    std::string bytes;
  };
  std::vector<Case> cases;
  auto with = [&](const char *what, auto edit) {
    std::string b = good;
    edit(b);
    cases.push_back({what, b});
  };
  cases.push_back({"empty", ""});
  cases.push_back({"header only, short", good.substr(0, 23)});
  cases.push_back({"one byte short", good.substr(0, good.size() - 1)});
  with("wrong magic", [](std::string &b) { b[7] = '2'; });
  with("n = 2", [](std::string &b) { put_i32(b, 8, 2); });
  with("n = 1026", [](std::string &b) { put_i32(b, 8, 1026); });
  with("n negative", [](std::string &b) { put_i32(b, 8, -3); });
  with("n = 4, too short for it", [](std::string &b) { put_i32(b, 8, 4); });
  with("cell 0", [](std::string &b) { put_f32(b, 12, 0); });
  with("cell negative", [](std::string &b) { put_f32(b, 12, -1); });
  with("cell NaN", [](std::string &b) { put_f32(b, 12, kNaN); });
  with("cell infinite", [](std::string &b) { put_f32(b, 12, kInf); });
  with("origin x NaN", [](std::string &b) { put_f32(b, 16, kNaN); });
  with("origin z infinite", [](std::string &b) { put_f32(b, 20, -kInf); });
  with("height NaN", [](std::string &b) { put_f32(b, 24 + 4 * 8, kNaN); });
  with("water infinite", [](std::string &b) { put_f32(b, 24 + 5 * 9 + 4 * 3, kInf); });
  for (auto &c : cases) {
    int changes = g_sim.terrain.changes;
    EXPECT_EQ(terrain_load_bytes((const unsigned char *)c.bytes.data(), c.bytes.size()), 0) << c.what;
    EXPECT_EQ(g_sim.terrain.n, 5) << c.what;
    EXPECT_EQ(g_sim.terrain.cell, 3) << c.what;
    EXPECT_EQ(g_sim.terrain.heights[0], 2) << c.what;
    EXPECT_EQ(g_sim.terrain.changes, changes) << c.what;
  }
  float h;
  EXPECT_EQ(terrain_height(0, 0, &h), 1);
  EXPECT_EQ(h, 2);

  // Extra bytes are ignored and a material code above 7 reads as Grass.
  std::string longer = good + "trailing";
  longer[24 + 4 * 9 + 4] = 9;
  longer[24 + 4 * 9 + 5] = 7;
  ASSERT_EQ(terrain_load_bytes((const unsigned char *)longer.data(), longer.size()), 1);
  EXPECT_EQ(g_sim.terrain.n, 3);
  EXPECT_EQ(g_sim.terrain.materials[4], 0);
  EXPECT_EQ(g_sim.terrain.materials[5], 7);
  // A missing file.
  EXPECT_EQ(terrain_load("/nonexistent/vek/terrain.bin"), 0);
  EXPECT_EQ(g_sim.terrain.n, 3);
}

TEST(Terrain, FailedSaveKeepsTheOldFile) {
  TerrainWorld w;
  TempDir tmp;
  ASSERT_FALSE(tmp.path.empty());
  std::string dir = tmp.path, path = dir + "/terrain.bin";
  write_file(path, "old terrain");
  EXPECT_EQ(terrain_save(path.c_str()), 0); // no grid
  ASSERT_EQ(terrain_create(2, 1, 0), 1);
  // The temporary name is taken by a folder, so the new bytes can't be written.
  ASSERT_EQ(mkdir((path + ".new").c_str(), 0700), 0);
  EXPECT_EQ(terrain_save(path.c_str()), 0);
  EXPECT_EQ(read_file(path), "old terrain");
  rmdir((path + ".new").c_str());
  EXPECT_EQ(terrain_save((dir + "/no/such/folder/terrain.bin").c_str()), 0);
  ASSERT_EQ(terrain_save(path.c_str()), 1);
  EXPECT_EQ(read_file(path).size(), 24u + 81);
}
