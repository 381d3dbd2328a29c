// draw.cpp - The model in the modeler's view: shaded faces in their own colours, see-through
// cutters and the X-ray look, the highlight of the selection, the wireframe of the mode, Vertex
// mode's dots and the sculpt brush ring. Everything is drawn again every frame straight from the
// model arrays, so an edit shows at once and nothing needs invalidating.
#include "view.h"

#include "raymath.h"
#include "rlgl.h"

#include <cmath>

namespace {

constexpr Color CUTTER_BASE = {230, 70, 70, 255};
constexpr Color SELECTED = {255, 160, 40, 255};   // highlight, selected edges and dots
constexpr Color WIRE = {30, 30, 34, 255};
constexpr Color DOT = {20, 20, 24, 255};
constexpr Color RING = {255, 214, 120, 255};
constexpr Vector3 LIGHT = {0.39036f, 0.78072f, 0.48795f}; // (0.4, 0.8, 0.5) normalised
constexpr float BACK_SHADE = 0.35f;                     // a corner seen from behind

Vector3 vpos(int32_t i) {
  const ModelVertex &v = g_model.V[i];
  return {v.x, v.y, v.z};
}

// One corner's colour: the base times the shade, then 45 % of the highlight mixed in when the
// face is highlighted; each channel limited to 255 and cut to an integer.
Color corner_color(Color base, Vector3 p, Vector3 normal, Vector3 eye, bool lit, uint8_t alpha) {
  float shade = Vector3DotProduct(Vector3Subtract(eye, p), normal) < 0
                    ? BACK_SHADE
                    : 0.55f + 0.45f * fmaxf(0, Vector3DotProduct(normal, LIGHT));
  float c[3] = {base.r * shade, base.g * shade, base.b * shade};
  const float mix[3] = {114.75f, 72, 18}; // SELECTED x 0.45
  Color out{0, 0, 0, alpha};
  unsigned char *ch[3] = {&out.r, &out.g, &out.b};
  for (int k = 0; k < 3; k++) {
    if (lit) c[k] = c[k] * 0.55f + mix[k];
    *ch[k] = (unsigned char)(c[k] < 255 ? c[k] : 255);
  }
  return out;
}

} // namespace

void draw_faces(int pass) {
  const ModelState &m = g_model;
  Vector3 eye = g_view.cam.position;
  // Smooth normals only when a face of this pass needs them.
  std::vector<Vector3> smooth;
  for (int32_t f = 0; f < m.nf && smooth.empty(); f++)
    if (m.F[f].smooth && !m.F[f].hidden) smooth = smooth_normals();
  Vector3 pos[3 * (MAX_FACE_CORNERS - 2)];
  Color col[3 * (MAX_FACE_CORNERS - 2)];
  Color corner[MAX_FACE_CORNERS];
  for (int32_t f = 0; f < m.nf; f++) {
    const ModelFace &face = m.F[f];
    if (face.hidden || face.n < 3) continue;
    int32_t o = face_object(f);
    bool cutter = m.objNeg[o] != 0;
    if ((cutter || m.xray) != (pass == 1)) continue;
    uint8_t alpha = cutter ? 80 : m.xray ? 120 : 255;
    bool lit = (m.mode == MODE_FACE && m.fs[f]) || (m.mode == MODE_OBJECT && m.objs[o]);
    Color base = cutter ? CUTTER_BASE : Color{face.r, face.g, face.b, 255};
    Vector3 N = face_normal(f);
    for (int32_t k = 0; k < face.n; k++) {
      int32_t vi = face.v[k];
      corner[k] = corner_color(base, vpos(vi), face.smooth ? smooth[(size_t)vi] : N, eye, lit, alpha);
    }
    // The fan v[0], v[j - 1], v[j]: n - 2 triangles.
    int count = 0;
    for (int32_t j = 2; j < face.n; j++) {
      const int32_t ks[3] = {0, j - 1, j};
      for (int32_t k : ks) {
        pos[count] = vpos(face.v[k]);
        col[count++] = corner[k];
      }
    }
    rlCheckRenderBatchLimit(count);
    rlBegin(RL_TRIANGLES);
    gfx_vertices(pos, nullptr, col, count);
    rlEnd();
  }
}

void draw_mesh() {
  const ModelState &m = g_model;
  rlDisableBackfaceCulling();
  draw_faces(0);
  // See-through faces are tested against the opaque ones' depth but hide nothing themselves.
  rlDrawRenderBatchActive();
  rlDisableDepthMask();
  draw_faces(1);
  rlDrawRenderBatchActive();
  rlEnableDepthMask();
  rlEnableBackfaceCulling();

  if (m.mode == MODE_SCULPT) return;
  // The wireframe, depth-tested; an edge of two faces is drawn once for each.
  rlEnableDepthTest();
  EdgeMap sel;
  if (m.mode == MODE_EDGE) sel_edge_map(&sel);
  Vector3 pos[2 * MAX_FACE_CORNERS];
  Color col[2 * MAX_FACE_CORNERS];
  for (int32_t f = 0; f < m.nf; f++) {
    const ModelFace &face = m.F[f];
    if (face.hidden) continue;
    if (m.mode == MODE_OBJECT && !m.objs[face_object(f)]) continue;
    int count = 0;
    for (int32_t k = 0; k < face.n; k++) {
      int32_t a = face.v[k], b = face.v[(k + 1) % face.n];
      Color c = WIRE;
      if (m.mode == MODE_OBJECT) c = SELECTED;
      else if (m.mode == MODE_EDGE && em_get(&sel, em_edge_key(a, b), -1) >= 0) c = SELECTED;
      pos[count] = vpos(a), col[count++] = c;
      pos[count] = vpos(b), col[count++] = c;
    }
    rlCheckRenderBatchLimit(count);
    rlBegin(RL_LINES);
    gfx_vertices(pos, nullptr, col, count);
    rlEnd();
  }
}

// A filled regular polygon of `sides` corners (even), corner k at angle -360 k / sides degrees:
// clockwise in angle, which is counter-clockwise on the screen (y grows downwards), as quads
// fanned from corner 0: (0, 1, 2, 3), (0, 3, 4, 5) ...
struct DotShape {
  Vector2 at[12 * 2];
  int n = 0; // vertices: 4 per quad
  explicit DotShape(int sides) {
    for (int q = 1; q + 2 <= sides; q += 2) {
      const int ks[4] = {0, q, q + 1, (q + 2) % sides};
      for (int k : ks) at[n++] = {cosf(-2 * PI * k / sides), sinf(-2 * PI * k / sides)};
    }
  }
};

void draw_dots() {
  const ModelState &m = g_model;
  if (m.mode != MODE_VERTEX) return;
  // Dots are small polygons rather than 36-sided circles, so that a model of 30,000 points draws
  // its dots in a few milliseconds: the unselected dot (radius 2.5) an octagon, 0.19 units from
  // the circle at most; the selected one (radius 4) a 12-gon, 0.14 units from it.
  static const DotShape small(8), large(12);
  constexpr int CHUNK = 32 * 20;
  ScreenProj sp = screen_proj();
  const uint8_t *hidden = view_hidden();
  // The dots are written a few dozen at a time (small groups, so that only the one group that
  // meets the batch's end goes vertex by vertex) at the depth plain 2D vertices take in a fresh
  // batch (-1), so they come out exactly as if drawn one vertex at a time after the flush.
  rlDrawRenderBatchActive();
  Vector3 pos[CHUNK];
  Color col[CHUNK];
  int n = 0;
  rlBegin(RL_QUADS);
  // Dots show through faces; a point behind the eye has no place on the screen.
  for (int32_t i = 0; i < m.nv; i++) {
    Vector3 p = vpos(i);
    if (hidden[i] || !screen_front(sp, p)) continue;
    Vector2 s = screen_at(sp, p);
    const DotShape &d = m.vs[i] ? large : small;
    float r = m.vs[i] ? 4 : 2.5f;
    Color c = m.vs[i] ? SELECTED : DOT;
    if (n + d.n > CHUNK) {
      gfx_vertices(pos, nullptr, col, n);
      n = 0;
    }
    for (int k = 0; k < d.n; k++) {
      pos[n] = {s.x + d.at[k].x * r, s.y + d.at[k].y * r, -1.0f};
      col[n++] = c;
    }
  }
  gfx_vertices(pos, nullptr, col, n);
  rlEnd();
}

void draw_brush_ring() {
  const ViewState &v = g_view;
  if (g_model.mode != MODE_SCULPT || !v.brushHit) return;
  Vector3 N = v.brushN;
  rlDrawRenderBatchActive();
  rlDisableDepthTest();
  Vector3 centre = Vector3Add(v.brushAt, Vector3Scale(N, 0.01f));
  // The turn that takes the circle's plane (normal +Z) into the surface's tangent plane.
  Vector3 axis = {-N.y, N.x, 0};
  if (Vector3Length(axis) < 0.0001f) axis = {1, 0, 0};
  float angle = acosf(Clamp(N.z, -1, 1)) * RAD2DEG;
  DrawCircle3D(centre, v.brushSize, axis, angle, RING);
  if (g_model.mirrorX)
    DrawCircle3D({-centre.x, centre.y, centre.z}, v.brushSize, {axis.x, -axis.y, -axis.z}, angle,
                 Color{RING.r, RING.g, RING.b, 120});
  rlDrawRenderBatchActive();
  rlEnableDepthTest();
}
