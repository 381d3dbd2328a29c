// sculpt.cpp - The sculpt brushes of Sculpt mode: where the brush sits on the model, and what a
// frame of a stroke does to the vertices under it (Raise, Smooth, Flatten, Grab, Pinch, Inflate).
//
// A stroke is one undo step, taken at its start. Its tables (the neighbours, the Grab brush's
// weights and start positions) describe the model as it was then: anything that changes the
// model outside the stroke (an undo, an operation) ends the stroke first through sculpt_end, and
// a step that finds the vertex count changed ends it too, so no table is read past its end.
#include "view.h"

#include "raymath.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The Grab brush's stroke: where it began, and each vertex's weight, mirrored weight and
// position then.
struct GrabStroke {
  Vector3 from{};
  std::vector<float> w, wm;
  std::vector<Vector3> orig;
};
GrabStroke g_grab;
int32_t g_strokeVerts = -1; // the vertex count the stroke's tables were made for

Vector3 vget(int32_t i) {
  const ModelVertex &v = g_model.V[i];
  return {v.x, v.y, v.z};
}
void vset(int32_t i, Vector3 p) {
  ModelVertex &v = g_model.V[i];
  v.x = p.x, v.y = p.y, v.z = p.z;
}

// (1 - (d/r)^2)^2 inside the radius, 0 from it on.
float falloff(float d, float r) {
  if (!(d < r)) return 0;
  const float q = 1 - (d / r) * (d / r);
  return q * q;
}

// Each vertex's normal: the sum of the Newell vectors (not made unit, so larger faces weigh more)
// of every face it is a corner of, made unit when it is not zero.
void vertex_normals(std::vector<Vector3> *out) {
  const ModelState &m = g_model;
  out->assign((size_t)m.nv, Vector3{0, 0, 0});
  for (int32_t f = 0; f < m.nf; f++) {
    const ModelFace &face = m.F[f];
    Vector3 n{0, 0, 0};
    for (int32_t i = 0; i < face.n; i++) {
      const Vector3 a = vget(face.v[i]), b = vget(face.v[(i + 1) % face.n]);
      n.x += (a.y - b.y) * (a.z + b.z);
      n.y += (a.z - b.z) * (a.x + b.x);
      n.z += (a.x - b.x) * (a.y + b.y);
    }
    for (int32_t i = 0; i < face.n; i++) {
      Vector3 &s = (*out)[(size_t)face.v[i]];
      s = Vector3Add(s, n);
    }
  }
  for (Vector3 &s : *out) {
    const float len = Vector3Length(s);
    if (len > 0) s = Vector3Scale(s, 1 / len);
  }
}

// One application of the brush kind at centre c with normal n (sign s: -1 inverted).
void apply(int kind, Vector3 c, Vector3 n, float s, float dt, const std::vector<uint8_t> &hidden,
           const std::vector<Vector3> &normals) {
  ModelState &m = g_model;
  const ViewState &v = g_view;
  const float r = v.brushSize;
  std::vector<float> F((size_t)m.nv, 0.0f);
  float sumF = 0;
  Vector3 sumP{0, 0, 0}, sumN{0, 0, 0};
  for (int32_t i = 0; i < m.nv; i++) {
    if (hidden[(size_t)i]) continue;
    const Vector3 p = vget(i);
    const float f = falloff(Vector3Distance(p, c), r);
    if (f <= 0) continue;
    F[(size_t)i] = f;
    sumF += f;
    sumP = Vector3Add(sumP, Vector3Scale(p, f));
    sumN = Vector3Add(sumN, Vector3Scale(normals[(size_t)i], f));
  }
  if (sumF <= 0) return;
  const float nlen = Vector3Length(sumN);
  const Vector3 N = nlen > 1e-6f ? Vector3Scale(sumN, 1 / nlen) : n;
  const Vector3 centroid = Vector3Scale(sumP, 1 / sumF);
  // Smooth reads every position as it was before this application.
  std::vector<Vector3> copy;
  if (kind == 1) {
    copy.resize((size_t)m.nv);
    for (int32_t i = 0; i < m.nv; i++) copy[(size_t)i] = vget(i);
  }
  const float str = v.brushStr;
  for (int32_t i = 0; i < m.nv; i++) {
    const float f = F[(size_t)i];
    if (f <= 0) continue;
    const Vector3 p = vget(i);
    Vector3 q = p;
    switch (kind) {
    case 0: q = Vector3Add(p, Vector3Scale(N, str * s * r * 0.8f * dt * f)); break;
    case 5: q = Vector3Add(p, Vector3Scale(normals[(size_t)i], str * s * r * 0.8f * dt * f)); break;
    case 1: {
      const int32_t a = m.nbStart[(size_t)i], b = m.nbStart[(size_t)i + 1];
      if (b <= a) break;
      Vector3 mean{0, 0, 0};
      for (int32_t k = a; k < b; k++) mean = Vector3Add(mean, copy[(size_t)m.nbList[(size_t)k]]);
      mean = Vector3Scale(mean, 1.0f / (float)(b - a));
      const float t = std::min(8 * str * dt * f, 1.0f);
      q = Vector3Lerp(copy[(size_t)i], mean, t);
      break;
    }
    case 2: {
      const float t = std::min(6 * str * dt * f, 1.0f);
      q = Vector3Subtract(p, Vector3Scale(N, Vector3DotProduct(Vector3Subtract(p, centroid), N) * t));
      break;
    }
    case 4: {
      const Vector3 toC = Vector3Subtract(c, p);
      const float e = Vector3DotProduct(N, toC);
      q = Vector3Add(p, Vector3Scale(Vector3Subtract(toC, Vector3Scale(N, e)), str * s * 3 * dt * f));
      break;
    }
    default: break;
    }
    // The mirror plane's own points stay on it.
    if (m.mirrorX && fabsf(p.x) < 1e-4f) q.x = p.x;
    vset(i, q);
  }
}

// Grab: every vertex from where it was at the stroke's start, by its weights times how far the
// mouse has moved in the plane through the start point facing the camera.
void grab_step() {
  ModelState &m = g_model;
  const GrabStroke &gs = g_grab;
  if ((int32_t)gs.orig.size() != m.nv) return;
  const Vector3 eye = g_view.cam.position;
  const Vector3 toEye = Vector3Subtract(eye, gs.from);
  const float len = Vector3Length(toEye);
  const Vector3 n = len > 0 ? Vector3Scale(toEye, 1 / len) : Vector3{0, 0, 1};
  const Vector3 hit = plane_hit(mouse_ray(), gs.from, n);
  const Vector3 d = Vector3Subtract(hit, gs.from);
  for (int32_t i = 0; i < m.nv; i++) {
    const float w = gs.w[(size_t)i], wm = gs.wm[(size_t)i];
    if (w == 0 && wm == 0) continue;
    const Vector3 o = gs.orig[(size_t)i];
    Vector3 p{o.x + (w - wm) * d.x, o.y + (w + wm) * d.y, o.z + (w + wm) * d.z};
    if (m.mirrorX && fabsf(o.x) < 1e-4f) p.x = o.x;
    vset(i, p);
  }
}

} // namespace

void sculpt_hover() {
  ViewState &v = g_view;
  const Ray ray = mouse_ray();
  float t = 1e30f;
  const int32_t f = pick_face(ray, &t);
  v.brushHit = f >= 0;
  if (f < 0) return;
  v.brushAt = Vector3Add(ray.position, Vector3Scale(ray.direction, t));
  v.brushN = face_normal(f);
}

void sculpt_begin() {
  ModelState &m = g_model;
  ViewState &v = g_view;
  push_undo();
  build_neighbours();
  v.stroking = 1;
  g_strokeVerts = m.nv;
  if (v.brush != 3) return;
  GrabStroke &gs = g_grab;
  gs.from = v.brushAt;
  const std::vector<uint8_t> hidden = hidden_points();
  gs.w.assign((size_t)m.nv, 0.0f);
  gs.wm.assign((size_t)m.nv, 0.0f);
  gs.orig.resize((size_t)m.nv);
  const Vector3 mirrored{-gs.from.x, gs.from.y, gs.from.z};
  for (int32_t i = 0; i < m.nv; i++) {
    const Vector3 p = vget(i);
    gs.orig[(size_t)i] = p;
    if (hidden[(size_t)i]) continue;
    gs.w[(size_t)i] = falloff(Vector3Distance(p, gs.from), v.brushSize);
    if (m.mirrorX) gs.wm[(size_t)i] = falloff(Vector3Distance(p, mirrored), v.brushSize);
  }
}

void sculpt_end() {
  g_view.stroking = 0;
  g_strokeVerts = -1;
}

void sculpt_step(float dt, int invert, int smoothInstead) {
  ModelState &m = g_model;
  const ViewState &v = g_view;
  // The model changed under the stroke (an undo during it): the tables no longer fit.
  if (!v.stroking || m.nv != g_strokeVerts || (int32_t)m.nbStart.size() != m.nv + 1) {
    sculpt_end();
    return;
  }
  const int kind = smoothInstead ? 1 : v.brush;
  if (kind == 3) {
    grab_step();
    return;
  }
  if (!v.brushHit) return;
  std::vector<Vector3> normals;
  vertex_normals(&normals);
  dt = std::min(dt, 0.05f);
  const float s = invert ? -1.0f : 1.0f;
  const std::vector<uint8_t> hidden = hidden_points();
  apply(kind, v.brushAt, v.brushN, s, dt, hidden, normals);
  if (m.mirrorX) {
    const Vector3 c{-v.brushAt.x, v.brushAt.y, v.brushAt.z}, n{-v.brushN.x, v.brushN.y, v.brushN.z};
    apply(kind, c, n, s, dt, hidden, normals);
  }
}
