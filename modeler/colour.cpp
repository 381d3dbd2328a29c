// colour.cpp - The modeler's paint colour: the picker's colour model (hue, saturation, value),
// the recent colours, the hex field's text, and painting the selected faces.
#include "view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

ColourState g_colour;

void cp_to_rgb(float h, float s, float v, float *r, float *g, float *b) {
  h = fmodf(h, 360);
  if (h < 0) h += 360;
  const float k = s * v, q = k * (1 - fabsf(fmodf(h / 60, 2) - 1)), m = v - k;
  const float sector = h / 60;
  float c[3];
  if (sector < 1) c[0] = k, c[1] = q, c[2] = 0;
  else if (sector < 2) c[0] = q, c[1] = k, c[2] = 0;
  else if (sector < 3) c[0] = 0, c[1] = k, c[2] = q;
  else if (sector < 4) c[0] = 0, c[1] = q, c[2] = k;
  else if (sector < 5) c[0] = q, c[1] = 0, c[2] = k;
  else c[0] = k, c[1] = 0, c[2] = q;
  *r = c[0] + m, *g = c[1] + m, *b = c[2] + m;
}

void cp_from_rgb(float r, float g, float b) {
  ColourState &c = g_colour;
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
  c.val = mx;
  c.sat = mx > 0 ? d / mx : 0;
  if (d > 0.00001f) {
    float h;
    if (r == mx) h = 60 * fmodf((g - b) / d, 6);
    else if (g == mx) h = 60 * ((b - r) / d + 2);
    else h = 60 * ((r - g) / d + 4);
    if (h < 0) h += 360;
    c.hue = h;
  }
  c.last[0] = r, c.last[1] = g, c.last[2] = b;
}

void cp_remember(float r, float g, float b) {
  ColourState &c = g_colour;
  const float col[3] = {r, g, b};
  int32_t at = -1;
  for (int32_t i = 0; i < c.nRecent && at < 0; i++)
    if (fabsf(c.recent[i][0] - r) <= 0.003f && fabsf(c.recent[i][1] - g) <= 0.003f &&
        fabsf(c.recent[i][2] - b) <= 0.003f)
      at = i;
  // The entries before the matching one (or all, the oldest falling off when full) move down.
  int32_t move = at >= 0 ? at : std::min(c.nRecent, 7);
  for (int32_t i = move; i > 0; i--) memcpy(c.recent[i], c.recent[i - 1], sizeof c.recent[i]);
  memcpy(c.recent[0], col, sizeof col);
  if (at < 0 && c.nRecent < 8) c.nRecent++;
}

int cp_read_hex(const char *text, float rgb[3]) {
  const char *p = text;
  while (*p == '#' || *p == ' ') p++;
  int digits[6], n = 0;
  for (; *p; p++) {
    const char ch = *p;
    const int d = ch >= '0' && ch <= '9' ? ch - '0'
                  : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                  : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                           : -1;
    // Any other character (a trailing space too), or a seventh digit, spoils the text.
    if (d < 0 || n == 6) {
      n = -1;
      break;
    }
    digits[n++] = d;
  }
  if (n != 3 && n != 6) {
    model_msg("A hex color is 6 digits/letters, like #ff8800.");
    return 0;
  }
  for (int i = 0; i < 3; i++)
    rgb[i] = n == 3 ? (float)(digits[i] * 17) / 255 : (float)(digits[2 * i] * 16 + digits[2 * i + 1]) / 255;
  return 1;
}

void cp_hex_text(const float rgb[3], char out[8]) {
  int c[3];
  for (int i = 0; i < 3; i++) c[i] = (int)lroundf(std::clamp(rgb[i], 0.0f, 1.0f) * 255);
  snprintf(out, 8, "#%02x%02x%02x", c[0], c[1], c[2]);
}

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
