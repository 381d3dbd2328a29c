// pick.cpp - What lies under the mouse in the modeler's view: model points on the screen, the
// mouse ray, plane hits, the face hit first and whether a point can be seen.
#include "view.h"

#include "raymath.h"

#include <cmath>

static Vector3 vpos(int32_t i) {
  const ModelVertex &v = g_model.V[i];
  return {v.x, v.y, v.z};
}

Vector2 to_screen(Vector3 p) {
  Vector2 s = GetWorldToScreenEx(p, g_view.cam, g_view.rtW, g_view.rtH);
  return {s.x + g_view.view.x, s.y + g_view.view.y};
}

Ray mouse_ray() {
  Vector2 m = {g_view.mouse.x - g_view.view.x, g_view.mouse.y - g_view.view.y};
  return GetScreenToWorldRayEx(m, g_view.cam, g_view.rtW, g_view.rtH);
}

// A ray parallel to the plane gives q; a plane behind the origin is still hit (t < 0).
Vector3 plane_hit(Ray r, Vector3 q, Vector3 n) {
  float d = Vector3DotProduct(r.direction, n);
  if (fabsf(d) < 1e-6f) return q;
  float t = Vector3DotProduct(Vector3Subtract(q, r.position), n) / d;
  return Vector3Add(r.position, Vector3Scale(r.direction, t));
}

// Every fan triangle of every visible face, in either winding; the smallest distance wins and a
// tie keeps the lower face index. Cutters take part like any other face.
int32_t pick_face(Ray r, float *t) {
  const ModelState &m = g_model;
  int32_t best = -1;
  float bestT = 1e30f;
  for (int32_t f = 0; f < m.nf; f++) {
    const ModelFace &face = m.F[f];
    if (face.hidden) continue;
    Vector3 a = vpos(face.v[0]);
    for (int j = 2; j < face.n; j++) {
      Vector3 b = vpos(face.v[j - 1]), c = vpos(face.v[j]);
      RayCollision hit = GetRayCollisionTriangle(r, a, b, c);
      if (!hit.hit) hit = GetRayCollisionTriangle(r, a, c, b);
      if (hit.hit && hit.distance < bestT) {
        bestT = hit.distance;
        best = f;
      }
    }
  }
  *t = bestT;
  return best;
}

// In front of the eye, and (unless X-ray is on) not further than the picked surface plus a margin
// that lets the surface's own points count.
int visible(Vector3 p, float limit) {
  Vector3 e = g_view.cam.position;
  if (Vector3DotProduct(Vector3Subtract(g_view.cam.target, e), Vector3Subtract(p, e)) <= 0) return 0;
  return g_model.xray || Vector3Distance(e, p) <= limit + 0.05f;
}

float seg2(Vector2 p, Vector2 a, Vector2 b) {
  Vector2 ab = Vector2Subtract(b, a);
  float t = Vector2DotProduct(Vector2Subtract(p, a), ab) / fmaxf(Vector2DotProduct(ab, ab), 1e-6f);
  t = Clamp(t, 0, 1);
  return Vector2Distance(p, Vector2Add(a, Vector2Scale(ab, t)));
}
