// terraintool.cpp - The terrain tool: the Terrain tab, the seven brushes and their stroke undo.
#include "terraintool.h"

#include "editor.h"   // editor_showing
#include "studio.h"
#include "view.h"     // view_ray, undo_push

#include "bridge.h"   // studio_new
#include "console.h"
#include "instance.h"
#include "simstate.h" // g_sim.terrain
#include "state.h"    // g_engine
#include "terrain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

TerrainTool g_terr;

namespace {

constexpr float H_MIN = -400, H_MAX = 1000;
constexpr Color CHOSEN = {12, 80, 132, 255};
constexpr Color LABEL = {222, 222, 222, 255};
constexpr Color DIM = {135, 135, 140, 255};
const char *const TOOL_NAMES[7] = {"Raise", "Lower", "Smooth", "Flatten", "Paint", "Water", "Remove water"};
const char *const SIZE_NAMES[3] = {"256 x 256", "512 x 512", "1024 x 1024"};

void stroke_free(TerrainStroke *e) {
  free(e->heights);
  free(e->water);
  free(e->materials);
  *e = TerrainStroke{};
}

bool shift_down() { return IsKeyDown(KEY_LEFT_SHIFT) || IsKeyDown(KEY_RIGHT_SHIFT); }

// A coordinate's vertex index, saturated to -1 .. n (a number too large for an integer, or none
// at all, never reaches the conversion).
int index_sat(double v, int n) {
  if (!(v >= -1)) return -1;
  if (!(v <= n)) return n;
  return (int)v;
}

// The vertex window the brush covers around P: columns j0..j1 and rows i0..i1, empty when
// j0 > j1 or i0 > i1.
struct Window {
  int j0, j1, i0, i1;
};
Window brush_window(const TerrainGrid &g, Vector3 p, float r) {
  const double c = g.cell;
  Window w;
  w.j0 = std::max(0, index_sat(std::floor((p.x - r - g.origin_x) / c), g.n));
  w.j1 = std::min(g.n - 1, index_sat(std::ceil((p.x + r - g.origin_x) / c), g.n));
  w.i0 = std::max(0, index_sat(std::floor((p.z - r - g.origin_z) / c), g.n));
  w.i1 = std::min(g.n - 1, index_sat(std::ceil((p.z + r - g.origin_z) / c), g.n));
  return w;
}

// The brush's falloff 0.5 + 0.5 cos(pi d / R), written as cos^2(x) with x = pi d / (2R) in
// 0 .. pi/2, where a short series in x^2 is exact to float precision (the last term left out is
// below 5e-7). It takes x^2, so that the distance's square root is never taken: a frame of radius
// 200 visits some 126,000 vertices.
float falloff2(float x2) {
  const float c = 1 + x2 * (-1.0f / 2 + x2 * (1.0f / 24 + x2 * (-1.0f / 720 + x2 * (1.0f / 40320 - x2 / 3628800))));
  return c * c;
}

float clamp_height(float h) { return h > H_MAX ? H_MAX : h < H_MIN ? H_MIN : h; }

// How many of a..b there are (0 when b < a).
unsigned span(int a, int b) { return b >= a ? (unsigned)(b - a) + 1 : 0; }

// A choice button of the tab: chosen, hovered or plain fill; answers 1 when it took the press.
int choice_button(Rectangle r, const char *caption, int chosen, float size) {
  const int over = hovered(r);
  DrawRectangleRec(r, chosen ? CHOSEN : over ? UI_HOVER : UI_FILL);
  if (caption) ui_text(caption, r.x + 11, r.y + 5, size, LABEL);
  if (g_studio.mouseTaken || !over || !IsMouseButtonPressed(MOUSE_BUTTON_LEFT)) return 0;
  g_studio.mouseTaken = 1;
  return 1;
}

bool game_open() { return g_studio.gamedir[0] && g_engine.game; }

void make_terrain() {
  undo_push();
  Instance *world = g_engine.workspace;
  Instance *t = world ? inst_find_class(world, "Terrain") : nullptr;
  if (!t && world) t = studio_new("Terrain", world, "Terrain");
  if (!t) {
    con_add(CON_ERROR, "Couldn't make the Terrain object.");
    return;
  }
  terr_undo_clear();
  const int cells = 64 << std::clamp(g_terr.terrCreate, 0, 2);
  if (!terrain_create(cells, 4, 0)) return;
  terrain_sync();
  g_studio.dirty = 1;
  char msg[160];
  snprintf(msg, sizeof msg, "Made a %d x %d stud terrain. Raise hills with the left mouse; it's saved with the game.",
           cells * 4, cells * 4);
  con_add(CON_INFO, msg);
}

// A number field of the second row: its committed text, clamped.
void number_field(int id, Rectangle r, float *value, const char *format, float lo, float hi) {
  char shown[32], typed[1024];
  snprintf(shown, sizeof shown, format, *value);
  if (text_field(id, r, shown, typed, sizeof typed)) *value = terr_field_value(typed, lo, hi);
}

void draw_no_terrain(float y) {
  TerrainTool &t = g_terr;
  const char *lead = "No terrain yet. Make one (in studs):";
  ui_text(lead, 12, y + 4, 14, LABEL);
  float x = 12 + ui_text_w(lead, 14) + 14;
  for (int i = 0; i < 3; i++) {
    const float w = ui_text_w(SIZE_NAMES[i], 14) + 20;
    if (choice_button({x, y, w, 24}, nullptr, t.terrCreate == i, 14)) t.terrCreate = i;
    ui_text(SIZE_NAMES[i], x + 10, y + 5, 14, LABEL);
    x += w + 4;
  }
  if (small_button({x - 4 + 14, y, 130, 24}, "Make terrain")) make_terrain();
  ui_text("It starts flat at height 0. You may want to delete the Baseplate (it's at the same height).", 14, y + 36,
          13, DIM);
  ui_text("Then raise hills, paint grass, sand, rock or snow, and fill valleys with water.", 14, y + 56, 13, DIM);
}

void draw_tools(float y) {
  TerrainTool &t = g_terr;
  float x = 12;
  for (int i = 0; i < 7; i++) {
    const float w = ui_text_w(TOOL_NAMES[i], 14) + 22;
    if (choice_button({x, y, w, 26}, TOOL_NAMES[i], t.terrTool == i + 1, 14))
      t.terrTool = t.terrTool == i + 1 ? TERR_NONE : i + 1;
    x += w + 4;
  }
  ui_text(t.terrTool ? "Left mouse in the 3D view paints.  Shift + Raise lowers.  Ctrl+Z undoes a stroke."
                     : "Pick a tool.",
          x - 4 + 16, y + 6, 12, DIM);

  const float y2 = y + 36;
  ui_text("Brush size", 12, y2 + 4, 14, LABEL);
  if (small_button({104, y2, 24, 24}, "-")) t.terrSize = std::max(t.terrSize - 4, 2.0f);
  number_field(7801, {132, y2, 56, 24}, &t.terrSize, "%g", 2, 200);
  if (small_button({192, y2, 24, 24}, "+")) t.terrSize = std::min(t.terrSize + 4, 200.0f);
  ui_text("studs", 222, y2 + 4, 13, DIM);
  ui_text("Strength", 282, y2 + 4, 14, LABEL);
  if (small_button({358, y2, 24, 24}, "-")) t.terrStrength = std::max(t.terrStrength - 0.1f, 0.1f);
  number_field(7802, {386, y2, 50, 24}, &t.terrStrength, "%.1f", 0.05f, 1);
  if (small_button({440, y2, 24, 24}, "+")) t.terrStrength = std::min(t.terrStrength + 0.1f, 1.0f);
  if (t.terrTool == TERR_WATER) {
    ui_text("Water depth", 492, y2 + 4, 14, LABEL);
    number_field(7803, {588, y2, 50, 24}, &t.terrDepth, "%g", 0.5f, 200);
    ui_text("studs above where you start", 646, y2 + 4, 13, DIM);
  }

  const float y3 = y + 72;
  ui_text("Ground", 12, y3 + 6, 14, t.terrTool == TERR_PAINT ? LABEL : DIM);
  x = 82;
  for (int m = 0; m < TERRAIN_MATERIALS; m++) {
    const char *name = terrain_mat_name(m);
    const float w = ui_text_w(name, 13) + 36;
    if (choice_button({x, y3, w, 30}, nullptr, t.terrMat == m, 13)) t.terrMat = m, t.terrTool = TERR_PAINT;
    float rgb[3];
    terrain_mat_color(m, rgb);
    DrawRectangleRec({x + 6, y3 + 6, 16, 16},
                     Color{(unsigned char)(rgb[0] * 255 + 0.5f), (unsigned char)(rgb[1] * 255 + 0.5f),
                           (unsigned char)(rgb[2] * 255 + 0.5f), 255});
    ui_text(name, x + 28, y3 + 6, 13, LABEL);
    x += w + 4;
  }

  const TerrainGrid &g = g_sim.terrain;
  const int studs = (int)std::lround((g.n - 1) * (double)g.cell);
  char line[200];
  snprintf(line, sizeof line,
           "%d x %d studs. Water color: select World > Terrain. Delete that object to remove the terrain.", studs,
           studs);
  ui_text(line, 14, y + 112, 12, DIM);
}

} // namespace

float terr_field_value(const char *text, float lo, float hi) {
  char *end = nullptr;
  const double v = text ? strtod(text, &end) : 0;
  if (!text || end == text || !std::isfinite(v)) return lo;
  return (float)std::clamp(v, (double)lo, (double)hi);
}

void terr_apply(float dt) {
  TerrainTool &t = g_terr;
  TerrainGrid &g = g_sim.terrain;
  if (g.n <= 0 || !g.heights) return;
  int tool = t.terrTool;
  if (tool == TERR_RAISE && shift_down()) tool = TERR_LOWER;
  const Vector3 p = t.terrPoint;
  const float r = t.terrSize, s = t.terrStrength;
  const Window w = brush_window(g, p, r);
  if (w.j0 > w.j1 || w.i0 > w.i1) return;
  const int n = g.n;
  // Smooth reads the heights as they were before this frame, and only those the window and its
  // one-vertex border hold: the same numbers as a copy of the whole grid.
  const int cj0 = std::max(w.j0 - 1, 0), cj1 = std::min(w.j1 + 1, n - 1);
  const int ci0 = std::max(w.i0 - 1, 0), ci1 = std::min(w.i1 + 1, n - 1);
  const int cw = cj1 - cj0 + 1;
  if (tool == TERR_SMOOTH) {
    try {
      t.scratch.resize((size_t)cw * (size_t)(ci1 - ci0 + 1));
    } catch (const std::bad_alloc &) {
      return;
    }
    for (int i = ci0; i <= ci1; i++)
      memcpy(&t.scratch[(size_t)(i - ci0) * cw], &g.heights[(size_t)i * n + cj0], sizeof(float) * (size_t)cw);
  }
  // Each row's vertices within r of the brush point form one run; the loops below are one per
  // tool, so that the rise and fall, the commonest strokes, run as plain arithmetic on a run.
  const float k2 = (3.14159265358979f / 2 / r) * (3.14159265358979f / 2 / r), r2 = r * r;
  const float rise = (tool == TERR_LOWER ? -16 : 16) * s * dt;
  const float rate = 10 * s * dt;
  // Copies, so that the compiler knows the height stores leave them alone.
  const float ox = g.origin_x, oz = g.origin_z, cell = g.cell, px = p.x, pz = p.z;
  for (int i = w.i0; i <= w.i1; i++) {
    const float dz = oz + i * cell - pz;
    const float dz2 = dz * dz;
    auto d2 = [=](int j) {
      const float dx = ox + j * cell - px;
      return dx * dx + dz2;
    };
    int ja = w.j0, jb = w.j1;
    while (ja <= jb && !(d2(ja) <= r2)) ja++;
    while (jb >= ja && !(d2(jb) <= r2)) jb--;
    float *row = &g.heights[(size_t)i * n];
    switch (tool) {
    case TERR_RAISE:
    case TERR_LOWER:
      // Counted from 0 with an unsigned count: with wrapping signed arithmetic the compiler can't
      // tell how often a loop on j runs, and would not make it work on four vertices at a time.
      for (unsigned q = 0, m = span(ja, jb); q < m; q++) {
        float *h = row + ja;
        h[q] = clamp_height(h[q] + rise * falloff2(k2 * d2(ja + (int)q)));
      }
      break;
    case TERR_SMOOTH: {
      // The copy's rows above, at and below this one (a grid edge stands in for its missing
      // neighbour with the vertex itself), indexed by j - cj0.
      const float *mid = &t.scratch[(size_t)(i - ci0) * cw];
      const float *up = i > 0 ? mid - cw : mid, *down = i < n - 1 ? mid + cw : mid;
      auto smooth = [&](int j, float left, float right) {
        const int c = j - cj0;
        const float a = std::min(rate * falloff2(k2 * d2(j)), 1.0f);
        const float avg = (left + right + up[c] + down[c]) / 4;
        row[j] = clamp_height(row[j] + (avg - mid[c]) * a);
      };
      const int lo = std::max(ja, 1), hi = std::min(jb, n - 2);
      if (ja == 0 && jb >= 0) smooth(0, mid[0 - cj0], mid[std::min(1, n - 1) - cj0]);
      if (lo <= hi) {
        // Indexed from lo, as the rise and fall are.
        const int c0 = lo - cj0;
        const float *m0 = mid + c0, *l0 = mid + c0 - 1, *r0 = mid + c0 + 1, *u0 = up + c0, *d0 = down + c0;
        float *h = row + lo;
        for (unsigned q = 0, m = span(lo, hi); q < m; q++) {
          const float a = std::min(rate * falloff2(k2 * d2(lo + (int)q)), 1.0f);
          const float avg = (l0[q] + r0[q] + u0[q] + d0[q]) / 4;
          h[q] = clamp_height(h[q] + (avg - m0[q]) * a);
        }
      }
      if (jb == n - 1 && n - 1 > 0 && ja <= n - 1) smooth(n - 1, mid[n - 2 - cj0], mid[n - 1 - cj0]);
      break;
    }
    case TERR_FLATTEN:
      for (int j = ja; j <= jb; j++)
        row[j] = clamp_height(row[j] + (t.terrFlatH - row[j]) * std::min(rate * falloff2(k2 * d2(j)), 1.0f));
      break;
    case TERR_PAINT:
      for (int j = ja; j <= jb; j++) {
        if (falloff2(k2 * d2(j)) > 0.25f)
          g.materials[(size_t)i * n + j] = (uint8_t)std::clamp(t.terrMat, 0, TERRAIN_MATERIALS - 1);
        row[j] = clamp_height(row[j]);
      }
      break;
    case TERR_WATER:
      for (int j = ja; j <= jb; j++) {
        if (falloff2(k2 * d2(j)) > 0.1f && row[j] < t.terrWaterH + 1) g.water[(size_t)i * n + j] = t.terrWaterH;
        row[j] = clamp_height(row[j]);
      }
      break;
    case TERR_UNWATER:
      for (int j = ja; j <= jb; j++) {
        if (falloff2(k2 * d2(j)) > 0.1f) g.water[(size_t)i * n + j] = TERRAIN_NO_WATER;
        row[j] = clamp_height(row[j]);
      }
      break;
    default: break;
    }
  }
  g.changes++;
  g_studio.dirty = 1;
}

int terr_stroke_begin() {
  TerrainTool &t = g_terr;
  const TerrainGrid &g = g_sim.terrain;
  if (g.n > 0) {
    const size_t cells = (size_t)g.n * (size_t)g.n;
    TerrainStroke e{g.n, (float *)malloc(cells * sizeof(float)), (float *)malloc(cells * sizeof(float)),
                    (uint8_t *)malloc(cells)};
    if (!e.heights || !e.water || !e.materials) {
      stroke_free(&e);
      con_add(CON_ERROR, "Not enough memory to undo a stroke, so it was not made.");
      return 0;
    }
    memcpy(e.heights, g.heights, cells * sizeof(float));
    memcpy(e.water, g.water, cells * sizeof(float));
    memcpy(e.materials, g.materials, cells);
    if (t.nTerrUndo >= TERR_UNDO_MAX) {
      stroke_free(&t.terrUndo[0]);
      memmove(&t.terrUndo[0], &t.terrUndo[1], sizeof(TerrainStroke) * (TERR_UNDO_MAX - 1));
      t.terrUndo[--t.nTerrUndo] = TerrainStroke{};
    }
    t.terrUndo[t.nTerrUndo++] = e;
  }
  t.terrStroke = 1;
  t.terrStrokeY = t.terrPoint.y;
  t.terrFlatH = t.terrPoint.y;
  t.terrWaterH = t.terrPoint.y + t.terrDepth;
  return 1;
}

void terr_update() {
  TerrainTool &t = g_terr;
  const StudioState &s = g_studio;
  t.terrHit = 0;
  const Vector2 m = GetMousePosition();
  const Rectangle &v = s.viewRect;
  const bool inView = m.x >= v.x && m.y >= v.y && m.x < v.x + v.width && m.y < v.y + v.height;
  if (!s.showOutput || s.bottomTab != TAB_TERRAIN || t.terrTool == TERR_NONE || !terrain_on() || editor_showing() ||
      !inView || s.openDialog || s.settingsOpen || s.insertOpen || s.exportAsk || s.openMenu >= 0) {
    t.terrStroke = 0;
    return;
  }
  const Ray ray = view_ray(m);
  const Vector3 o = ray.position, d = ray.direction;
  bool onPlane = false;
  if (t.terrStroke && std::fabs(d.y) > 0.02f) {
    // While a stroke lasts the brush slides over the plane of its start height, so it does not
    // jump onto a hill it has just raised in front of it.
    const float k = (t.terrStrokeY - o.y) / d.y;
    if (k > 0) {
      onPlane = true;
      const float x = o.x + k * d.x, z = o.z + k * d.z;
      float h = 0;
      t.terrHit = terrain_height(x, z, &h);
      if (t.terrHit) t.terrPoint = {x, h, z};
    }
  }
  float dist = 0;
  if (!onPlane && terrain_ray(o.x, o.y, o.z, d.x, d.y, d.z, 3000, &dist)) {
    t.terrHit = 1;
    t.terrPoint = {o.x + dist * d.x, o.y + dist * d.y, o.z + dist * d.z};
  }
  if (IsMouseButtonPressed(MOUSE_BUTTON_LEFT) && !s.mouseTaken && t.terrHit) terr_stroke_begin();
  if (IsMouseButtonDown(MOUSE_BUTTON_LEFT)) {
    if (t.terrStroke && t.terrHit) terr_apply(GetFrameTime());
  } else {
    t.terrStroke = 0;
  }
  g_studio.mouseTaken = 1;
}

void terr_draw_ring() {
  const TerrainTool &t = g_terr;
  if (!t.terrHit) return;
  const Vector3 p = t.terrPoint;
  Vector3 prev{};
  for (int k = 0; k <= 48; k++) {
    const float a = k * 2 * 3.14159265358979f / 48;
    const float x = p.x + std::cos(a) * t.terrSize, z = p.z + std::sin(a) * t.terrSize;
    float h = p.y;
    if (!terrain_height(x, z, &h)) h = p.y;
    const Vector3 q = {x, h + 0.25f, z};
    if (k > 0) DrawLine3D(prev, q, Color{255, 255, 255, 220});
    prev = q;
  }
  DrawSphere({p.x, p.y + 0.2f, p.z}, 0.35f, Color{255, 255, 255, 200});
}

int terr_undo_count() { return g_terr.nTerrUndo; }

int terr_undo_pop() {
  TerrainTool &t = g_terr;
  if (t.nTerrUndo <= 0) return 0;
  TerrainStroke &e = t.terrUndo[--t.nTerrUndo];
  TerrainGrid &g = g_sim.terrain;
  // A stroke of a grid of another size has nothing to give back.
  if (e.n == g.n && g.n > 0) {
    const size_t cells = (size_t)g.n * (size_t)g.n;
    memcpy(g.heights, e.heights, cells * sizeof(float));
    memcpy(g.water, e.water, cells * sizeof(float));
    memcpy(g.materials, e.materials, cells);
    g_studio.dirty = 1;
    g.changes++;
  }
  stroke_free(&e);
  return 1;
}

void terr_undo_clear() {
  TerrainTool &t = g_terr;
  while (t.nTerrUndo > 0) stroke_free(&t.terrUndo[--t.nTerrUndo]);
}

void draw_terrain_tab(float top) {
  const float y = top + 8;
  if (!game_open()) {
    tab_note(top, "Open a game first.");
    return;
  }
  if (!terrain_on()) draw_no_terrain(y);
  else draw_tools(y);
}
