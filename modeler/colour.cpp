// colour.cpp - The colour picker's model (hue, saturation and value, the recent colours, the hex
// field's text), shared by the studio's property rows and the modeler. It needs no model, so the
// studio's picker links without the rest of the modeler.
#include "colour.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

ColourState g_colour;

void cp_to_rgb(float h, float s, float v, float *r, float *g, float *b) {
  h = std::fmod(h, 360.0f);
  if (h < 0) h += 360;
  const float k = s * v, q = k * (1 - std::fabs(std::fmod(h / 60, 2.0f) - 1)), m = v - k;
  float c[3];
  const float sector = h / 60;
  if (sector < 1) c[0] = k, c[1] = q, c[2] = 0;
  else if (sector < 2) c[0] = q, c[1] = k, c[2] = 0;
  else if (sector < 3) c[0] = 0, c[1] = k, c[2] = q;
  else if (sector < 4) c[0] = 0, c[1] = q, c[2] = k;
  else if (sector < 5) c[0] = q, c[1] = 0, c[2] = k;
  else c[0] = k, c[1] = 0, c[2] = q;
  *r = c[0] + m, *g = c[1] + m, *b = c[2] + m;
}

void cp_from_rgb(float r, float g, float b) {
  ColorPick &c = g_colour.cp;
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
  c.val = mx;
  c.sat = mx > 0 ? d / mx : 0;
  if (d > 0.00001f) {
    float h;
    if (r == mx) h = 60 * std::fmod((g - b) / d, 6.0f);
    else if (g == mx) h = 60 * ((b - r) / d + 2);
    else h = 60 * ((r - g) / d + 4);
    if (h < 0) h += 360;
    c.hue = h;
  }
  // Otherwise the hue stays: a grey keeps the hue the bar showed.
  c.last[0] = r, c.last[1] = g, c.last[2] = b;
}

void cp_remember(float r, float g, float b) {
  ColourState &s = g_colour;
  int at = -1;
  for (int i = 0; i < s.nRecent && at < 0; i++)
    if (std::fabs(s.recent[i][0] - r) <= 0.003f && std::fabs(s.recent[i][1] - g) <= 0.003f &&
        std::fabs(s.recent[i][2] - b) <= 0.003f)
      at = i;
  if (at < 0) {
    at = s.nRecent < CP_RECENT_MAX ? s.nRecent++ : CP_RECENT_MAX - 1;  // the oldest falls off
  }
  for (int i = at; i > 0; i--)
    for (int k = 0; k < 3; k++) s.recent[i][k] = s.recent[i - 1][k];
  s.recent[0][0] = r, s.recent[0][1] = g, s.recent[0][2] = b;
}

int cp_parse_hex(const char *text, float rgb[3]) {
  if (!text) return 0;
  while (*text == ' ') text++;
  while (*text == '#') text++;
  int digits[6], n = 0;
  for (const char *p = text; *p; p++) {
    int d;
    if (*p >= '0' && *p <= '9') d = *p - '0';
    else if (*p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
    else if (*p >= 'A' && *p <= 'F') d = *p - 'A' + 10;
    else return 0;
    if (n == 6) return 0;
    digits[n++] = d;
  }
  if (n == 3)
    for (int k = 0; k < 3; k++) rgb[k] = (float)(digits[k] * 17) / 255.0f;
  else if (n == 6)
    for (int k = 0; k < 3; k++) rgb[k] = (float)(digits[2 * k] * 16 + digits[2 * k + 1]) / 255.0f;
  else
    return 0;
  return 1;
}

void cp_hex_text(const float rgb[3], char out[8]) {
  int c[3];
  for (int i = 0; i < 3; i++) c[i] = (int)lroundf(std::clamp(rgb[i], 0.0f, 1.0f) * 255);
  snprintf(out, 8, "#%02x%02x%02x", c[0], c[1], c[2]);
}
