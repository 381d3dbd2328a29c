// fx_beams.cpp - Beams and trails: the Beam ribbon along its curve, the Trail records kept
// from frame to frame and the band they draw.
#include "fx_beams.h"

#include "assets.h"
#include "frontend.h"
#include "fx_effects.h"
#include "instance.h"
#include "props.h"
#include "raymath.h"
#include "render.h"
#include "rlgl.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// One Trail's history, found again each frame by the Trail's serial id.
struct TrailRecord {
  int32_t key;        // serial id of the Trail
  int32_t seen;       // 1 when the Trail was in this frame's trails list
  TrailPoint *points; // growable array, owned; the held points start at index first, oldest first
  int32_t first;      // index of the oldest held point: dropping old points moves nothing
  int32_t count;      // points held
  int32_t cap;        // points allocated
  int32_t ordered;    // 1 while no held point's time is below the one before it
};

// The oldest held point of a record; the rest follow it.
TrailPoint *held(const TrailRecord *rec) { return rec->points + rec->first; }

TrailRecord *trs = nullptr; // the trail records: first allocation 8, then doubling
int32_t ntrs = 0, captrs = 0;
int refuse_growth = 0; // test seam: point arrays cannot grow

// The property ids both ribbons read, interned once.
struct RibbonIds {
  int attachment0, attachment1, enabled, segments, curve0, curve1, width0, width1;
  int texLength, texSpeed, texMode, faceCamera, brightness, lightEmission, lightInfluence;
  int texture, color, transparency, lifetime, minLength, maxLength, widthScale;
};

const RibbonIds &ids() {
  static const RibbonIds r = {
      prop_intern("Attachment0"),   prop_intern("Attachment1"),    prop_intern("Enabled"),
      prop_intern("Segments"),      prop_intern("CurveSize0"),     prop_intern("CurveSize1"),
      prop_intern("Width0"),        prop_intern("Width1"),         prop_intern("TextureLength"),
      prop_intern("TextureSpeed"),  prop_intern("TextureMode"),    prop_intern("FaceCamera"),
      prop_intern("Brightness"),    prop_intern("LightEmission"),  prop_intern("LightInfluence"),
      prop_intern("Texture"),       prop_intern("Color"),          prop_intern("Transparency"),
      prop_intern("Lifetime"),      prop_intern("MinLength"),      prop_intern("MaxLength"),
      prop_intern("WidthScale")};
  return r;
}

// A script number as a count between lo and hi: out-of-range values saturate and NaN counts as
// 0 (before the limits), so no world value reaches the conversion unchecked.
int saturate(double v, int lo, int hi) {
  if (!(v == v)) v = 0;
  if (v <= lo) return lo;
  if (v >= hi) return hi;
  return static_cast<int>(v);
}

// The texture length both ribbons divide by: at least 0.01 studs (NaN gives 0.01 too).
float texture_length(double length) { return length > 0.01 ? static_cast<float>(length) : 0.01f; }

Vector3 v3(const float p[3]) { return {p[0], p[1], p[2]}; }

// Column c of a row-major 3x3 rotation: the world direction of the local axis c.
Vector3 column(const float r[9], int c) { return {r[c], r[3 + c], r[6 + c]}; }

Vector3 cam_pos() { return v3(g_fxe.camPos); }

// Opens a ribbon's batch: the texture set to repeat when it loads, the pending batch flushed,
// culling and depth writes off (a ribbon is seen from both sides and never hides another
// effect), additive blending when it emits light. Returns whether blending began.
bool ribbon_begin(const char *texture, double light_emission) {
  Texture2D *tex = texture && texture[0] ? asset_texture(texture) : nullptr;
  if (tex) SetTextureWrap(*tex, TEXTURE_WRAP_REPEAT);
  rlDrawRenderBatchActive();
  rlDisableBackfaceCulling();
  rlDisableDepthMask();
  bool additive = light_emission >= 0.5;
  if (additive) BeginBlendMode(BLEND_ADDITIVE);
  rl_begin(RL_QUADS, tex ? tex->id : 0);
  return additive;
}

// A ribbon's vertices wait here and go to the batch in spans (as single vertex calls would).
constexpr int kSpan = 512;
Vector3 spanPos[kSpan];
Vector2 spanUv[kSpan];
Color spanCol[kSpan];
int spanCount = 0;

void span_flush() {
  gfx_vertices(spanPos, spanUv, spanCol, spanCount);
  spanCount = 0;
}

void ribbon_end(bool additive) {
  span_flush();
  rlEnd();
  rlSetTexture(0);
  rlDrawRenderBatchActive();
  if (additive) EndBlendMode();
  rlEnableDepthMask();
  rlEnableBackfaceCulling();
}

void vertex(Vector3 p, float u, float v, uint32_t colour) {
  spanPos[spanCount] = p;
  spanUv[spanCount] = Vector2{u, v};
  spanCol[spanCount] = Color{static_cast<unsigned char>(colour), static_cast<unsigned char>(colour >> 8),
                             static_cast<unsigned char>(colour >> 16), static_cast<unsigned char>(colour >> 24)};
  if (++spanCount == kSpan) span_flush();
}

// A ribbon's colour and opacity sequences, looked up once per ribbon.
struct RibbonLook {
  const PropSlot *color, *transparency;
};

RibbonLook ribbon_look(const Instance *inst) {
  return {prop_get(inst, ids().color), prop_get(inst, ids().transparency)};
}

// Whether sampling a sequence (keys of `stride` floats: time, then `channels` values) gives the
// same values bit for bit at every t in 0..1 (and at NaN): it has no keys (a fixed default), or
// all its keys hold the same finite values, none of them -0, at finite times. Interpolating
// between equal values then adds +0 to them, which changes nothing. A ribbon samples such a
// sequence once instead of at every point; most keep one colour, opacity and width.
bool seq_fixed(const PropSlot *seq, int stride, int channels) {
  int n = seq && seq->array ? seq->count / stride : 0;
  if (n < 1) return true;
  const float *k = seq->array;
  for (int c = 1; c <= channels; c++)
    if (!std::isfinite(k[c]) || (k[c] == 0 && std::signbit(k[c]))) return false;
  for (int i = 0; i < n; i++) {
    if (!std::isfinite(k[i * stride])) return false;
    if (i && memcmp(k + i * stride + 1, k + 1, sizeof(float) * static_cast<size_t>(channels)) != 0) return false;
  }
  return true;
}

// The packed colour of a ribbon at t along it: Color times the gain, opacity 1 - Transparency.
uint32_t ribbon_colour(const RibbonLook &look, float t, float gain) {
  float c[3];
  fx_seq_color(look.color, t, c);
  float alpha = 1 - fx_seq_num(look.transparency, t);
  return rgba(c[0] * gain, c[1] * gain, c[2] * gain, alpha);
}

// The side of a beam at one end of a segment running along d, half a width hw long: across the
// Attachment0 Y axis, or toward the camera with FaceCamera, and toward the camera as well when
// the segment runs along that axis (the side would vanish); straight up when even that vanishes.
Vector3 beam_side(Vector3 d, Vector3 q, Vector3 y0, bool face_camera, float hw) {
  Vector3 side = face_camera ? Vector3CrossProduct(d, Vector3Subtract(cam_pos(), q))
                             : Vector3CrossProduct(d, Vector3CrossProduct(d, Vector3CrossProduct(y0, d)));
  float len = Vector3Length(side);
  if (len < 1e-5f) {
    side = Vector3CrossProduct(d, Vector3Subtract(cam_pos(), q));
    len = Vector3Length(side);
  }
  if (!(len > 1e-6f)) return {0, hw, 0};
  return Vector3Scale(side, hw / len);
}

} // namespace

// ---- Beams ----

void draw_beam(Instance *beam) {
  const RibbonIds &id = ids();
  Instance *a0 = P_inst(beam, id.attachment0), *a1 = P_inst(beam, id.attachment1);
  float p0[3], p1[3], r0[9], r1[9];
  if (!P_bool(beam, id.enabled) || !a0 || !a1) return;
  if (!fx_world_point(a0, p0, r0) || !fx_world_point(a1, p1, r1)) return;

  double curve0 = P_num(beam, id.curve0), curve1 = P_num(beam, id.curve1);
  int n = saturate(P_num(beam, id.segments), 1, FXE_BEAM_SEGMENTS);
  if (curve0 == 0 && curve1 == 0) n = 1;

  // The cubic curve leaves Attachment0 along its X axis and arrives at Attachment1 along
  // Attachment1's.
  Vector3 A0 = v3(p0), A1 = v3(p1);
  Vector3 c1 = Vector3Add(A0, Vector3Scale(column(r0, 0), static_cast<float>(curve0)));
  Vector3 c2 = Vector3Subtract(A1, Vector3Scale(column(r1, 0), static_cast<float>(curve1)));
  Vector3 q[FXE_BEAM_SEGMENTS + 1];
  float dist[FXE_BEAM_SEGMENTS + 1]; // length along the curve from Attachment0
  for (int i = 0; i <= n; i++) {
    float s = static_cast<float>(i) / static_cast<float>(n), r = 1 - s;
    q[i] = Vector3Add(Vector3Add(Vector3Scale(A0, r * r * r), Vector3Scale(c1, 3 * r * r * s)),
                      Vector3Add(Vector3Scale(c2, 3 * r * s * s), Vector3Scale(A1, s * s * s)));
    dist[i] = i ? dist[i - 1] + Vector3Distance(q[i - 1], q[i]) : 0;
  }
  float total = dist[n];

  float w0 = static_cast<float>(P_num(beam, id.width0)), w1 = static_cast<float>(P_num(beam, id.width1));
  float lt = texture_length(P_num(beam, id.texLength));
  float scroll = g_fxe.now * static_cast<float>(P_num(beam, id.texSpeed));
  double mode = P_num(beam, id.texMode); // Stretch 0, Wrap 1, Static 2
  bool face_camera = P_bool(beam, id.faceCamera);
  float brightness = static_cast<float>(P_num(beam, id.brightness));
  double emission = P_num(beam, id.lightEmission);
  float influence = Clamp(static_cast<float>(P_num(beam, id.lightInfluence)), 0, 1);
  float light = 1 + (world_light() - 1) * influence;
  Vector3 y0 = column(r0, 1);
  // Colours belong to curve points, each shared by the two segments that meet there.
  RibbonLook look = ribbon_look(beam);
  uint32_t colours[FXE_BEAM_SEGMENTS + 1];
  bool fixed = seq_fixed(look.color, 4, 3) && seq_fixed(look.transparency, 3, 1);
  for (int i = 0; i <= n; i++)
    colours[i] = fixed && i ? colours[0]
                            : ribbon_colour(look, static_cast<float>(i) / static_cast<float>(n), brightness * light);

  bool additive = ribbon_begin(P_str(beam, id.texture), emission);
  for (int k = 0; k < n; k++) {
    Vector3 d = Vector3Subtract(q[k + 1], q[k]);
    float len = Vector3Length(d);
    d = len > 1e-6f ? Vector3Scale(d, 1 / len) : Vector3{0, 1, 0};
    Vector3 side[2];
    float u[2];
    for (int e = 0; e < 2; e++) {
      float s = static_cast<float>(k + e) / static_cast<float>(n);
      side[e] = beam_side(d, q[k + e], y0, face_camera, (w0 + (w1 - w0) * s) / 2);
      float along = dist[k + e];
      u[e] = (mode == 1 ? along / lt : mode == 2 ? (along - total) / lt : s * lt) - scroll;
    }
    vertex(Vector3Add(q[k], side[0]), u[0], 0, colours[k]);
    vertex(Vector3Add(q[k + 1], side[1]), u[1], 0, colours[k + 1]);
    vertex(Vector3Subtract(q[k + 1], side[1]), u[1], 1, colours[k + 1]);
    vertex(Vector3Subtract(q[k], side[0]), u[0], 1, colours[k]);
  }
  ribbon_end(additive);
}

// ---- Trails ----

namespace {

TrailRecord *find_trail(const Instance *trail) {
  for (int i = 0; i < ntrs; i++)
    if (trs[i].key == trail->serial) return &trs[i];
  return nullptr;
}

// The record of a Trail, made zeroed when it has none; null when the table cannot grow.
TrailRecord *find_or_add_trail(const Instance *trail) {
  if (TrailRecord *rec = find_trail(trail)) return rec;
  if (ntrs == captrs) {
    int cap = captrs ? captrs * 2 : 8;
    void *grown = realloc(trs, sizeof(TrailRecord) * static_cast<size_t>(cap));
    if (!grown) return nullptr;
    trs = static_cast<TrailRecord *>(grown);
    captrs = cap;
  }
  TrailRecord *rec = &trs[ntrs++];
  *rec = TrailRecord{};
  rec->key = trail->serial;
  return rec;
}

// Keeps only the held points from index k on, order kept. Nothing moves: a trail that adds a
// point and drops its oldest every frame would otherwise move all its points every frame.
void drop_oldest(TrailRecord *rec, int k) {
  rec->first += k;
  rec->count -= k;
}

Vector3 mid(const TrailPoint &p) { return Vector3Scale(Vector3Add(v3(p.p0), v3(p.p1)), 0.5f); }

// Appends a point: the array doubles when full (64 points first), and a trail holding more than
// FXE_TRAIL_POINTS drops its oldest first. When the array cannot grow the point is refused, as
// a full trail would refuse it, and the trail keeps what it had.
bool add_point(TrailRecord *rec, const TrailPoint &pt) {
  if (rec->count > FXE_TRAIL_POINTS) drop_oldest(rec, 1);
  if (rec->first + rec->count == rec->cap && rec->first > 0) {
    // The points go back to the start of the array once the dropped ones fill the rest of it.
    memmove(rec->points, held(rec), sizeof(TrailPoint) * static_cast<size_t>(rec->count));
    rec->first = 0;
  }
  if (rec->count == rec->cap) {
    int cap = rec->cap ? rec->cap * 2 : 64;
    void *grown = refuse_growth ? nullptr : realloc(rec->points, sizeof(TrailPoint) * static_cast<size_t>(cap));
    if (!grown) return false;
    rec->points = static_cast<TrailPoint *>(grown);
    rec->cap = cap;
  }
  // Effects time only grows while updates have a positive dt; a point written after one that
  // did not (or at a time that is not a number) ends the order until the trail is empty.
  if (rec->count == 0) rec->ordered = 1;
  else if (!(pt.t >= held(rec)[rec->count - 1].t)) rec->ordered = 0;
  rec->points[rec->first + rec->count++] = pt;
  return true;
}

// MaxLength keeps only the newest stretch of Attachment0's path: walking back from the newest
// point, the first pair that takes the summed length past max drops its older point and every
// point before it.
void cut_to_length(TrailRecord *rec, double max) {
  double sum = 0;
  const TrailPoint *pts = held(rec);
  for (int i = rec->count - 1; i >= 1; i--) {
    sum += Vector3Distance(v3(pts[i].p0), v3(pts[i - 1].p0));
    if (sum > max) {
      drop_oldest(rec, i);
      return;
    }
  }
}

// One Trail's step of the trail pass.
void trail_step(TrailRecord *rec, Instance *trail) {
  const RibbonIds &id = ids();
  Instance *a0 = P_inst(trail, id.attachment0), *a1 = P_inst(trail, id.attachment1);
  double lifetime = P_num(trail, id.lifetime), min_length = P_num(trail, id.minLength);
  rec->seen = 1;

  // Points age out whether or not the Trail is enabled.
  float now = g_fxe.now, life = lifetime > 0.01 ? static_cast<float>(lifetime) : 0.01f;
  // The oldest points expire first: they are dropped without moving the rest.
  int expired = 0;
  while (expired < rec->count && now - held(rec)[expired].t > life) expired++;
  drop_oldest(rec, expired);
  TrailPoint *pts = held(rec);
  if (!rec->ordered) {
    // Otherwise the first kept point is followed by kept ones only: none is older.
    int kept = 0;
    while (kept < rec->count && !(now - pts[kept].t > life)) kept++;
    for (int i = kept; i < rec->count; i++)
      if (!(now - pts[i].t > life)) pts[kept++] = pts[i];
    rec->count = kept;
  }

  TrailPoint pt;
  if (!P_bool(trail, id.enabled) || !a0 || !a1) return;
  if (!fx_world_point(a0, pt.p0, nullptr) || !fx_world_point(a1, pt.p1, nullptr)) return;
  pt.t = now;
  if (rec->count >= 2) {
    // Between additions the newest point follows the attachments, so the band reaches them;
    // a new point is fixed once the head has moved the minimum length from the last fixed one.
    float step = min_length > 0.05 ? static_cast<float>(min_length) : 0.05f;
    if (!(Vector3Distance(mid(pt), mid(pts[rec->count - 2])) >= step)) {
      if (!(pt.t >= pts[rec->count - 2].t)) rec->ordered = 0;
      pts[rec->count - 1] = pt;
      return;
    }
  }
  if (!add_point(rec, pt)) return;
  double max_length = P_num(trail, id.maxLength);
  if (max_length > 0) cut_to_length(rec, max_length);
}

// One end of a band segment: where its top and bottom are, its colour and its u.
struct BandEnd {
  Vector3 top, bottom;
  uint32_t colour;
  float u;
};

void trail_draw(Instance *trail) {
  const RibbonIds &id = ids();
  const TrailRecord *rec = find_trail(trail);
  if (!rec || rec->count < 2) return;
  double lifetime = P_num(trail, id.lifetime);
  float brightness = static_cast<float>(P_num(trail, id.brightness));
  float lt = texture_length(P_num(trail, id.texLength));
  float life = lifetime > 0.01 ? static_cast<float>(lifetime) : 0.01f;
  const PropSlot *width = prop_get(trail, id.widthScale);
  RibbonLook look = ribbon_look(trail);
  // Sequences that give one value at every age are sampled once for the whole band.
  bool fixed_colour = seq_fixed(look.color, 4, 3) && seq_fixed(look.transparency, 3, 1);
  bool fixed_width = seq_fixed(width, 3, 1);
  uint32_t colour = fixed_colour ? ribbon_colour(look, 0, brightness) : 0;
  float scale = fixed_width ? fx_seq_num(width, 0) : 0;
  // A point's end, about its midpoint m: faded by its age over the Lifetime, its width scaled.
  auto end_of = [&](const TrailPoint &p, Vector3 m, float along) {
    float f = fixed_width && fixed_colour ? 0 : Clamp((g_fxe.now - p.t) / life, 0, 1);
    Vector3 half = Vector3Scale(Vector3Subtract(v3(p.p0), m), fixed_width ? scale : fx_seq_num(width, f));
    return BandEnd{Vector3Add(m, half), Vector3Subtract(m, half),
                   fixed_colour ? colour : ribbon_colour(look, f, brightness), along / lt};
  };

  bool additive = ribbon_begin(P_str(trail, id.texture), P_num(trail, id.lightEmission));
  // The band is walked from the newest point back, so the texture starts at the attachments;
  // each point's end serves the segment before it and the one after.
  float along = 0;
  const TrailPoint *pts = held(rec);
  Vector3 ma = mid(pts[rec->count - 1]);
  BandEnd a = end_of(pts[rec->count - 1], ma, 0);
  for (int k = rec->count - 1; k >= 1; k--) {
    Vector3 mb = mid(pts[k - 1]);
    along += Vector3Distance(ma, mb);
    BandEnd b = end_of(pts[k - 1], mb, along);
    vertex(a.top, a.u, 0, a.colour);
    vertex(b.top, b.u, 0, b.colour);
    vertex(b.bottom, b.u, 1, b.colour);
    vertex(a.bottom, a.u, 1, a.colour);
    a = b;
    ma = mb;
  }
  ribbon_end(additive);
}

} // namespace

void fxe_trail_pass() {
  for (int i = 0; i < ntrs; i++) trs[i].seen = 0;
  for (int i = 0; i < g_fx.trails.count; i++) {
    Instance *trail = g_fx.trails.items[i];
    if (TrailRecord *rec = find_or_add_trail(trail)) trail_step(rec, trail);
  }
  // A record whose Trail left the list goes with its points; the last record takes its slot.
  for (int i = 0; i < ntrs;) {
    if (trs[i].seen) {
      i++;
      continue;
    }
    free(trs[i].points);
    trs[i] = trs[--ntrs];
  }
}

void fxe_ribbons_draw() {
  for (int i = 0; i < g_fx.beams.count; i++) draw_beam(g_fx.beams.items[i]);
  for (int i = 0; i < g_fx.trails.count; i++) trail_draw(g_fx.trails.items[i]);
}

void fxe_trail_clear(Instance *trail) {
  if (TrailRecord *rec = trail ? find_trail(trail) : nullptr) rec->first = rec->count = 0;
}

void fxe_trail_free() {
  for (int i = 0; i < ntrs; i++) free(trs[i].points);
  free(trs);
  trs = nullptr;
  ntrs = captrs = 0;
}

int fxe_trail_points(const Instance *trail, const TrailPoint **points) {
  const TrailRecord *rec = trail ? find_trail(trail) : nullptr;
  *points = rec ? held(rec) : nullptr;
  return rec ? rec->count : 0;
}

void fxe_trail_test_refuse_growth(int on) { refuse_growth = on; }
