// terrain.h - The terrain heightmap: its grid, the terrain.bin file, and height, material,
// water and ray queries.
#pragma once

#include <cstddef>
#include <cstdint>

// A square grid of n x n vertices; vertex (x, z) lies at world (origin_x + x * cell, height,
// origin_z + z * cell) and its entries are at index z * n + x in all three arrays.
struct TerrainGrid {
  int32_t n;           // vertices per side; 0 when there is no grid
  float cell;          // distance between neighbouring vertices, studs (finite, > 0)
  float origin_x;      // world X of vertex column 0
  float origin_z;      // world Z of vertex row 0
  float *heights;      // n * n vertex heights (world Y)
  uint8_t *materials;  // n * n material codes 0 to 7
  float *water;        // n * n water levels (world Y); TERRAIN_NO_WATER for none
  int32_t changes;     // +1 whenever the grid is freed, created, loaded or edited
};

// The game's one terrain grid is g_sim.terrain (simstate.h). Editors change the arrays in place
// and then add 1 to changes so that viewers notice.

constexpr float TERRAIN_NO_WATER = -1e30f;

enum {
  TERRAIN_MIN_CELLS = 2,
  TERRAIN_MAX_CELLS = 1024,
  TERRAIN_MIN_N = 3,
  TERRAIN_MAX_N = 1025,
  TERRAIN_HEADER = 24,         // magic, n, cell, origin_x, origin_z
  TERRAIN_MATERIALS = 8,
  // A ray is followed for at most this many samples inside the grid (four per cell; crossing
  // the largest grid corner to corner takes under 6,000).
  TERRAIN_RAY_MAX_SAMPLES = 1 << 20,
};

// ---- Grid lifetime ----

// A new flat grid of cells x cells (n = cells + 1 vertices per side) centred on the world
// origin, every height `height`, material Grass, no water. Returns 1; returns 0 and leaves the
// current grid untouched unless 2 <= cells <= 1024, cellSize is finite and > 0, height is
// finite and the grid's origin is finite; returns 0 with no grid when memory runs out.
int terrain_create(int cells, float cellSize, float height);
// Frees the old grid, then allocates an n x n grid with zero heights and materials (water
// unfilled). 1 on success; 0 with no grid (n = 0) when memory runs out or n is out of range.
int terrain_alloc(int n);
// Frees the grid: n = 0, changes + 1. Can't fail.
void terrain_free();
// Switches terrain off (g_sim.terrain_active = 0) and frees the grid (engine shutdown).
void terrain_reset();

// ---- The terrain.bin file ----

// Loads a terrain.bin through the game file reader (the mounted pack, else the disk): 1 on
// success, 0 when the file is missing or damaged (the current grid is then kept, except after
// a failed allocation, which leaves no grid).
int terrain_load(const char *path);
// The same from bytes in memory (len bytes at data). A file is damaged when it is shorter than
// 24 + 9 * n^2 bytes, lacks the magic "VEKTERR1", has n outside 3..1025, a cell size that is
// not a finite number above 0, an origin that is not finite, or a height or water level that
// is not a finite number. Material codes above 7 load as 0 (Grass). Extra bytes are ignored.
int terrain_load_bytes(const unsigned char *data, size_t len);
// Writes the grid to path: 1 on success; 0 when there is no grid or the file can't be written.
// The bytes go to a temporary file in the same folder that is renamed over path, so a failed
// save leaves the old file as it was.
int terrain_save(const char *path);
// The file's bytes for the current grid (24 + 9 * n^2) in a new buffer that the caller frees
// with free(): 1, or 0 (and *out NULL) when there is no grid or memory runs out.
int terrain_encode(unsigned char **out, size_t *len);

// ---- Activity ----

// Sets g_sim.terrain_active from World's children (1 when World has a direct child whose class
// is exactly "Terrain") and returns it.
int terrain_sync();
// Sets g_sim.terrain_active to what terrain_sync would find, when the caller has already looked
// through World's children (the physics step's one visit of the tree).
void terrain_sync_found(int found);
// 1 when a grid exists and terrain is active; every query below answers "no terrain" otherwise.
int terrain_on();

// ---- Queries ----

// 1 and the surface height at world (x, z), or 0 outside the grid or without terrain. Each
// cell is two triangles split along the diagonal from vertex (i + 1, j) to (i, j + 1).
// Coordinates that are not finite numbers lie outside the grid.
int terrain_height(float x, float z, float *h);
// Material code (0 to 7) of the vertex nearest to (x, z), or -1 without terrain there.
int terrain_material_at(float x, float z);
// The material name at (x, z), NULL without terrain there.
const char *terrain_material_name(float x, float z);
// 1 and the highest water level of the cell's four corners, or 0 when there is no water there.
int terrain_water_at(float x, float z, float *level);
// 1 and the ray parameter t (in units of the direction's length) of the first point where the
// ray (o + t * d, 0 <= t <= maxDist) reaches the surface, sampled every quarter cell and refined
// by 20 halvings; 0 when it misses, without terrain, or when maxDist is negative or not a
// number. The ray is followed only while it can still be over the grid, so an infinite
// maxDist ends when the ray leaves the grid.
int terrain_ray(float ox, float oy, float oz, float dx, float dy, float dz, float maxDist, float *t);

// Name and colour (RGB 0..1) of a material code; any other code reads as Grass.
const char *terrain_mat_name(int code);
void terrain_mat_color(int code, float rgb[3]);
