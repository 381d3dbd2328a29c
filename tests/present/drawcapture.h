// drawcapture.h - What a piece of drawing code emits, read back from the graphics layer's
// capture backend: the draw calls and their vertices by primitive kind, and a hash of a stream.
#pragma once

#include "gfx_test.h"
#include "rlgl.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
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

// FNV-1a over the bytes of everything a draw call carries. Texture and shader ids are hashed as
// the order they first appear in, so the hash does not hang on what else the process loaded.
struct StreamHash {
  uint64_t h = 1469598103934665603ull;
  std::map<unsigned, unsigned> textures, shaders;
  void bytes(const void *p, size_t n) {
    const unsigned char *b = (const unsigned char *)p;
    for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 1099511628211ull;
  }
  void num(int64_t v) { bytes(&v, sizeof v); }
  unsigned seen(std::map<unsigned, unsigned> &m, unsigned id) { return m.emplace(id, (unsigned)m.size()).first->second; }
  void draw(const GfxDrawCall &d) {
    num(d.mode), num(d.vertexCount), num(seen(textures, d.textureId)), num(seen(shaders, d.shaderId));
    num(d.blendMode), num(d.depthTest), num(d.depthMask), num(d.cullFace);
    bytes(&d.mvp, sizeof d.mvp);
    bytes(d.positions.data(), d.positions.size() * sizeof(Vector3));
    bytes(d.texcoords.data(), d.texcoords.size() * sizeof(Vector2));
    bytes(d.colors.data(), d.colors.size() * sizeof(Color));
  }
};
