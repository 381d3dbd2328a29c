// modeler_grid.h - The modeler benchmarks' model: a w x h grid of quads 0.1 apart in the plane
// y = 0, its first corner at (x0, 0, z0), one object; w * h faces.
#pragma once

#include "model.h"

inline void bench_grid(int32_t w, int32_t h, float x0 = 0, float z0 = 0) {
  model_reset();
  grow_v((w + 1) * (h + 1));
  grow_f(w * h);
  for (int32_t j = 0; j <= h; j++)
    for (int32_t i = 0; i <= w; i++) add_v((float)i * 0.1f + x0, 0, (float)j * 0.1f + z0, 0);
  for (int32_t j = 0; j < h; j++)
    for (int32_t i = 0; i < w; i++) {
      int32_t a = j * (w + 1) + i;
      int32_t q[4] = {a, a + w + 1, a + w + 2, a + 1};
      add_f(4, q, 190, 190, 196, 0);
    }
}
