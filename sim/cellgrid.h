// cellgrid.h - What the uniform hash grids of the contact pass and the humanoid passes share: the
// bucket of a cell and the counting sort that files parts by bucket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A part's filing in one bucket, while a grid is built.
struct CellPart {
  uint32_t bucket;
  int32_t part;
};

// The bucket of cell (x, y, z) in a table of mask + 1 buckets.
inline uint32_t grid_cell_hash(int64_t x, int64_t y, int64_t z, uint32_t mask) {
  uint64_t h = (uint64_t)x * 0x9E3779B97F4A7C15ull ^ (uint64_t)y * 0xC2B2AE3D27D4EB4Full ^
               (uint64_t)z * 0x165667B19E3779F9ull;
  h ^= h >> 29;
  return (uint32_t)(h ^ (h >> 32)) & mask;
}

// Files pairs by bucket. On entry start (size + 1 slots) holds bucket h's count in start[h + 1];
// on return start[h] is bucket h's first entry and start[h + 1] its end, and entries holds the
// parts of each bucket in the order the pairs list them (ascending part indices when the pairs
// were made part by part).
inline void grid_fill_buckets(std::vector<int32_t> &start, std::vector<int32_t> &entries,
                              const std::vector<CellPart> &pairs, size_t size) {
  for (size_t i = 1; i <= size; i++) start[i] += start[i - 1];
  entries.resize(start[size]);
  for (const CellPart &cp : pairs) entries[start[cp.bucket]++] = cp.part;
  // start[h] now holds the end of bucket h, which is where bucket h + 1 begins.
  for (size_t i = size; i > 0; i--) start[i] = start[i - 1];
  start[0] = 0;
}
