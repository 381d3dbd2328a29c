// drawcapture.h - What a piece of drawing code emits, read back from the graphics layer's
// capture backend: the draw calls and their vertices by primitive kind.
#pragma once

#include "gfx_test.h"
#include "rlgl.h"

#include <functional>
#include <vector>

// Everything `draw` emits, as the render batch issues it (the pending batch is flushed before
// and after, so nothing of earlier drawing is mixed in).
inline std::vector<GfxDrawCall> capture_draws(const std::function<void()> &draw) {
  rlDrawRenderBatchActive();
  gfx_capture_begin(true);
  draw();
  rlDrawRenderBatchActive();
  gfx_capture_end();
  return gfx_capture().draws;
}

// The vertices of every draw call of one mode (RL_TRIANGLES, RL_LINES, RL_QUADS).
inline int count_vertices(const std::vector<GfxDrawCall> &draws, int mode) {
  int n = 0;
  for (const GfxDrawCall &d : draws)
    if (d.mode == mode) n += d.vertexCount;
  return n;
}
