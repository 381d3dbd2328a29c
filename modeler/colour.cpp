// colour.cpp - The colour picker's model (hue, saturation and value, the recent colours, the hex
// field's text), shared by the studio's property rows and the modeler. It needs no model, so the
// studio's picker links without the rest of the modeler. The picker's drawing is here too, for
// both of them.
#include "colour.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

ColourState g_colour;

const unsigned char CP_QUICK[16][3] = {
    {242, 243, 243}, {163, 162, 165}, {99, 95, 98},   {17, 17, 17},   {196, 40, 28},  {255, 89, 89},
    {218, 133, 65},  {245, 205, 48},  {75, 151, 75},  {0, 143, 156},  {13, 105, 172}, {110, 153, 202},
    {107, 50, 124},  {255, 102, 204}, {124, 92, 70},  {204, 142, 105}};

namespace {

constexpr Color kOutline = {24, 24, 26, 255};
constexpr Color kEmptyCell = {52, 52, 56, 255};

Color rgb_color(float r, float g, float b) {
  auto c = [](float v) { return (unsigned char)(std::clamp(v, 0.0f, 1.0f) * 255); };
  return Color{c(r), c(g), c(b), 255};
}

} // namespace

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

void cp_bind(const void *bound, const float rgb[3]) {
  ColorPick &cp = g_colour.cp;
  if (cp.bound != bound || std::fabs(rgb[0] - cp.last[0]) > 0.002f || std::fabs(rgb[1] - cp.last[1]) > 0.002f ||
      std::fabs(rgb[2] - cp.last[2]) > 0.002f) {
    if (cp.bound != bound) cp.dragPart = 0;
    cp.bound = bound;
    cp_from_rgb(rgb[0], rgb[1], rgb[2]);
  }
}

int cp_draw(float x, float y, float w, int enabled, int (*hot)(Rectangle), const void *bound, float rgb[3]) {
  ColorPick &cp = g_colour.cp;
  const float c = (w - 21) / 8, pitch = c + 3;
  const Rectangle S = {x, y, w - 22, 96}, B = {x + w - 16, y, 16, 96};

  // 1. Bound to this colour and showing it.
  cp_bind(bound, rgb);
  const bool press = enabled && IsMouseButtonPressed(MOUSE_BUTTON_LEFT);
  int result = 0;

  // 2-3. A press on the square or the bar starts a drag; the drag moves the colour; the release
  // remembers it.
  if (press && hot(S)) cp.dragPart = 1, result = 2;
  else if (press && hot(B)) cp.dragPart = 2, result = 2;
  if (cp.dragPart) {
    if (IsMouseButtonDown(MOUSE_BUTTON_LEFT)) {
      const Vector2 m = GetMousePosition();
      if (cp.dragPart == 1) {
        cp.sat = std::clamp((m.x - x) / (w - 22), 0.0f, 1.0f);
        cp.val = 1 - std::clamp((m.y - y) / 96, 0.0f, 1.0f);
      } else {
        cp.hue = std::clamp((m.y - y) / 96, 0.0f, 0.9999f) * 360;
      }
      cp_to_rgb(cp.hue, cp.sat, cp.val, &rgb[0], &rgb[1], &rgb[2]);
      for (int k = 0; k < 3; k++) cp.last[k] = rgb[k];
      if (!result) result = 1;
    } else {
      cp.dragPart = 0;
      cp_remember(rgb[0], rgb[1], rgb[2]);
    }
  }

  // 4. The square: white to the pure hue, under transparent to black.
  float hr, hg, hb;
  cp_to_rgb(cp.hue, 1, 1, &hr, &hg, &hb);
  DrawRectangleGradientH((int)S.x, (int)S.y, (int)S.width, (int)S.height, WHITE, rgb_color(hr, hg, hb));
  DrawRectangleGradientV((int)S.x, (int)S.y, (int)S.width, (int)S.height, Color{0, 0, 0, 0}, BLACK);
  DrawRectangleLinesEx(S, 1, kOutline);
  DrawCircleLines((int)(x + (w - 22) * cp.sat), (int)(y + (1 - cp.val) * 96), 5, cp.val > 0.6f ? BLACK : WHITE);

  // 5. The hue bar in six segments, and its marker.
  for (int k = 0; k < 6; k++) {
    float ar, ag, ab, br, bg, bb;
    cp_to_rgb(60.0f * (float)k, 1, 1, &ar, &ag, &ab);
    cp_to_rgb(60.0f * (float)(k + 1) - 0.01f, 1, 1, &br, &bg, &bb);
    DrawRectangleGradientV((int)B.x, (int)(y + 16 * (float)k), 16, 16, rgb_color(ar, ag, ab), rgb_color(br, bg, bb));
  }
  DrawRectangleLinesEx(B, 1, kOutline);
  const float marker = y + cp.hue / 360 * 96;
  DrawRectangleRec({B.x - 2, marker - 2, 20, 5}, BLACK);
  DrawRectangleRec({B.x - 2, marker - 1, 20, 3}, WHITE);

  // 6. Quick colours in two rows of eight, then the recent ones.
  auto cell = [&](Rectangle cr, const float col[3]) {
    const int on = enabled && hot(cr);
    DrawRectangleRec(cr, rgb_color(col[0], col[1], col[2]));
    DrawRectangleLinesEx(cr, 1, on ? WHITE : kOutline);
    if (on && press) {
      const float picked[3] = {col[0], col[1], col[2]}; // col may be a recent entry that moves
      for (int k = 0; k < 3; k++) rgb[k] = picked[k];
      cp_from_rgb(picked[0], picked[1], picked[2]);
      cp_remember(picked[0], picked[1], picked[2]);
      result = 2;
    }
  };
  for (int j = 0; j < 16; j++) {
    const float col[3] = {CP_QUICK[j][0] / 255.0f, CP_QUICK[j][1] / 255.0f, CP_QUICK[j][2] / 255.0f};
    cell({x + (float)(j % 8) * pitch, y + 102 + (float)(j / 8) * pitch, c, c}, col);
  }
  for (int k = 0; k < CP_RECENT_MAX; k++) {
    const Rectangle cr = {x + (float)k * pitch, y + 102 + 2 * c + 9, c, c};
    if (k < g_colour.nRecent) {
      const float col[3] = {g_colour.recent[k][0], g_colour.recent[k][1], g_colour.recent[k][2]};
      cell(cr, col);
    } else {
      DrawRectangleLinesEx(cr, 1, kEmptyCell);
    }
  }
  return result;
}
