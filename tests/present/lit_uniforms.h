// lit_uniforms.h - Reading the lit shader's uniform uploads back from the capture backend, for
// the presentation tests.
#pragma once

#include "gfx_test.h"
#include "render.h"

#include <gtest/gtest.h>

#include <vector>

// The uploads of one uniform of the lit shader among those recorded.
inline std::vector<GfxUniformSet> sets_of(const char *name) {
  Shader s = render_lit_shader();
  int loc = GetShaderLocation(s, name);
  std::vector<GfxUniformSet> out;
  for (const GfxUniformSet &u : gfx_capture().uniforms)
    if (u.shaderId == s.id && u.location == loc) out.push_back(u);
  return out;
}

// The single upload of a uniform: its values.
inline std::vector<float> sent(const char *name) {
  std::vector<GfxUniformSet> s = sets_of(name);
  EXPECT_EQ(s.size(), 1u) << name;
  return s.empty() ? std::vector<float>{} : s.back().values;
}
