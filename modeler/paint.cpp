// paint.cpp - Painting the model's faces with the paint colour: the selection's faces, or every
// face when the selection covers none.
#include "view.h"

#include <algorithm>
#include <cmath>
#include <vector>

void paint_faces(const float rgb[3]) {
  ModelState &m = g_model;
  m.changed = 1;
  if (m.nf == 0) return;
  uint8_t c[3];
  for (int i = 0; i < 3; i++) c[i] = (uint8_t)lroundf(std::clamp(rgb[i], 0.0f, 1.0f) * 255);
  // A drag paints every frame, and mostly with nothing selected: when the mode's selection is
  // plainly empty every face is painted in one pass, without working out the selected faces.
  auto none_set = [](const uint8_t *bytes, size_t n) {
    return std::all_of(bytes, bytes + n, [](uint8_t b) { return b == 0; });
  };
  const bool none = m.mode == MODE_SCULPT || (m.mode == MODE_OBJECT && none_set(m.objs, MODEL_OBJECTS)) ||
                    (m.mode == MODE_FACE && none_set(m.fs, (size_t)m.nf));
  if (none) {
    for (int32_t f = 0; f < m.nf; f++) m.F[f].r = c[0], m.F[f].g = c[1], m.F[f].b = c[2];
    return;
  }
  std::vector<uint8_t> take((size_t)m.nf);
  sel_faces(take.data(), 1);
  for (int32_t f = 0; f < m.nf; f++)
    if (take[(size_t)f]) m.F[f].r = c[0], m.F[f].g = c[1], m.F[f].b = c[2];
}
