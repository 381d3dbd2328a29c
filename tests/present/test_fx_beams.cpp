// test_fx_beams.cpp - Beams and trails through the effects entry points on the capture backend,
// with effects time set by hand: the beam's segment count, texture coordinates, side vector and
// colours; the trail's points as its attachments move (minimum length, expiry, MaxLength, the
// point cap, clearing, a refused growth), the band it draws and the texture both ribbons bind.
#include "fx_beams.h"
#include "fx_looks.h"
#include "fx_effects.h"

#include "assets.h"
#include "drawcapture.h"
#include "frontend.h"
#include "gfx_test.h"
#include "instance.h"
#include "lua.h"
#include "props.h"
#include "rlgl.h"
#include "scratchgame.h"
#include "startup.h"
#include "state.h"
#include "testinst.h"
#include "present_engine.h"
#include "running_game.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

PropSlot *slot(Instance *inst, const char *prop) { return present_slot(inst, prop); }
void set_num(Instance *inst, const char *prop, double v) { present_set_num(inst, prop, v); }

void set_vec(Instance *inst, const char *prop, double x, double y, double z) { present_set_vec(inst, prop, x, y, z); }

// A NumberSequence from key pairs (time, value); envelopes 0.
void set_seq(Instance *inst, const char *prop, std::vector<float> pairs) {
  std::vector<float> keys;
  for (size_t i = 0; i + 1 < pairs.size(); i += 2) keys.insert(keys.end(), {pairs[i], pairs[i + 1], 0});
  prop_set_floats(inst, prop_slot(inst, prop_intern(prop)), keys.data(), static_cast<int>(keys.size()));
}

// A started engine on an empty game with a capture-only window; the beams and trails lists are
// filled by hand and effects time is set directly, so nothing depends on a real clock.
struct Ribbons : ::testing::Test, ScratchGame {
  lua_State *L = nullptr;
  Camera3D cam = {{0, 0, 20}, {0, 0, 0}, {0, 1, 0}, 70, CAMERA_PERSPECTIVE};

  void SetUp() override {
    running_game_start(*this, &L, "vek_fx_beams_test_", "ribbons");
    g_fxe.now = 0;
  }
  void TearDown() override { running_game_stop(*this); }

  Instance *make_inst(const char *cls, Instance *parent) { return test_make_inst(L, cls, nullptr, parent); }

  Instance *part_at(float x, float y, float z) {
    Instance *p = make_inst("Part", g_engine.workspace);
    p->position[0] = x, p->position[1] = y, p->position[2] = z;
    return p;
  }
  Instance *attachment(Instance *part, float x, float y, float z) {
    Instance *a = make_inst("Attachment", part);
    set_vec(a, "Position", x, y, z);
    return a;
  }
  // A ribbon of class cls between two attachments, alone in its list.
  Instance *ribbon(const char *cls, Instance *a0, Instance *a1) {
    Instance *r = make_inst(cls, a0->parent);
    slot(r, "Attachment0")->ref = a0;
    slot(r, "Attachment1")->ref = a1;
    InstList &list = cls[0] == 'B' ? g_fx.beams : g_fx.trails;
    list.count = 0;
    list_add(&list, r);
    return r;
  }
  // A beam from (0, 0, 0) to `to`, on two parts without turn.
  Instance *beam_to(float x, float y, float z) {
    return ribbon("Beam", attachment(part_at(0, 0, 0), 0, 0, 0), attachment(part_at(x, y, z), 0, 0, 0));
  }
  std::vector<GfxDrawCall> draw() {
    return capture_draws([&] { fxe_draw(cam); });
  }
  // The quad vertices of everything drawn, in order.
  std::vector<GfxDrawCall> quads() {
    std::vector<GfxDrawCall> out;
    for (GfxDrawCall &d : draw())
      if (d.mode == RL_QUADS && d.vertexCount) out.push_back(d);
    return out;
  }
};

void expect_near(Vector3 got, Vector3 want, const char *what) {
  EXPECT_NEAR(got.x, want.x, 1e-4) << what;
  EXPECT_NEAR(got.y, want.y, 1e-4) << what;
  EXPECT_NEAR(got.z, want.z, 1e-4) << what;
}

// ---- Beams ----

// A straight beam is one quad whatever its Segments; a curved one has Segments quads, at least
// 1 and at most 100. Script numbers saturate and NaN counts as 0.
TEST_F(Ribbons, BeamSegmentCount) {
  struct Case {
    double curve0, curve1, segments;
    int quads;
  } cases[] = {
      {0, 0, 10, 1},     {0, 0, 500, 1},     {2, 0, 0, 1},        {2, 0, 500, 100},  {2, 2, 10, 10},
      {0, 2, 1e30, 100}, {2, 0, kNaN, 1},    {2, 0, -kInf, 1},    {2, 0, kInf, 100}, {2, 0, 2.9, 2},
      {-3, 0, 0.5, 1},   {2, 0, -1e30, 1},
  };
  Instance *b = beam_to(10, 0, 0);
  for (const Case &c : cases) {
    set_num(b, "CurveSize0", c.curve0);
    set_num(b, "CurveSize1", c.curve1);
    set_num(b, "Segments", c.segments);
    std::vector<GfxDrawCall> d = draw();
    EXPECT_EQ(count_vertices(d, RL_QUADS), 4 * c.quads) << c.curve0 << " " << c.curve1 << " " << c.segments;
  }
}

// Texture coordinates along a straight 10-stud beam with TextureLength 2: Stretch runs 0..2 over
// the beam, Wrap 0..5 from Attachment0 (10 / 2), Static -5..0 anchored at Attachment1; each
// minus effects time x TextureSpeed. The quad's corners are A0 top (u0, 0), A1 top (u1, 0), A1
// bottom (u1, 1), A0 bottom (u0, 1).
TEST_F(Ribbons, BeamTextureCoordinates) {
  struct Case {
    double mode, speed;
    float now, u0, u1;
  } cases[] = {
      {0, 1, 0, 0, 2},          {1, 1, 0, 0, 5},          {2, 1, 0, -5, 0},
      {0, 1, 0.25f, -0.25f, 1.75f}, {1, 1, 0.25f, -0.25f, 4.75f}, {2, 1, 0.25f, -5.25f, -0.25f},
      {1, -2, 0.5f, 1, 6},      {1, 0, 3, 0, 5},          {7, 0, 0, 0, 2}, // an unknown mode stretches
  };
  Instance *b = beam_to(10, 0, 0);
  set_num(b, "TextureLength", 2);
  for (const Case &c : cases) {
    set_num(b, "TextureMode", c.mode);
    set_num(b, "TextureSpeed", c.speed);
    g_fxe.now = c.now;
    std::vector<GfxDrawCall> q = quads();
    ASSERT_EQ(q.size(), 1u);
    ASSERT_EQ(q[0].vertexCount, 4);
    const std::vector<Vector2> &t = q[0].texcoords;
    float want[4][2] = {{c.u0, 0}, {c.u1, 0}, {c.u1, 1}, {c.u0, 1}};
    for (int i = 0; i < 4; i++) {
      EXPECT_NEAR(t[i].x, want[i][0], 1e-5) << "mode " << c.mode << " now " << c.now << " vertex " << i;
      EXPECT_NEAR(t[i].y, want[i][1], 1e-5) << "mode " << c.mode << " vertex " << i;
    }
  }
}

// The side of a beam (camera at (0, 0, 20)): across Attachment0's Y axis; toward the camera with
// FaceCamera; toward the camera as well when the beam runs along that Y axis; straight up when
// even that vanishes (the camera on the beam's line). Width0 1 and Width1 3 give half-widths 0.5
// at Attachment0 and 1.5 at Attachment1. The first corner is Attachment0 + side.
TEST_F(Ribbons, BeamSide) {
  struct Case {
    const char *what;
    Vector3 to, camera;
    bool faceCamera;
    Vector3 first, second; // A0 + side0, A1 + side1
  } cases[] = {
      // d = +X, Y0 = +Y: cross(d, Y0) = +Z.
      {"across Y", {10, 0, 0}, {0, 0, 20}, false, {0, 0, 0.5f}, {10, 0, 1.5f}},
      // cross(+X, (0, 0, 20)) = -Y at A0; cross(+X, (-10, 0, 20)) = -Y at A1.
      {"face camera", {10, 0, 0}, {0, 0, 20}, true, {0, -0.5f, 0}, {10, -1.5f, 0}},
      // d = +Y along Y0: cross(+Y, (0, 0, 20)) = +X at A0, cross(+Y, (0, -10, 20)) = +X at A1.
      {"along Y", {0, 10, 0}, {0, 0, 20}, false, {0.5f, 0, 0}, {1.5f, 10, 0}},
      // The camera on the beam's line: no side at all, so straight up.
      {"camera on the line", {10, 0, 0}, {-5, 0, 0}, true, {0, 0.5f, 0}, {10, 1.5f, 0}},
  };
  for (const Case &c : cases) {
    Instance *b = beam_to(c.to.x, c.to.y, c.to.z);
    set_num(b, "Width1", 3);
    set_num(b, "FaceCamera", c.faceCamera);
    cam.position = c.camera;
    cam.target = {c.camera.x + (c.camera.z ? 0 : 1), 0, 0};
    std::vector<GfxDrawCall> q = quads();
    ASSERT_EQ(q.size(), 1u) << c.what;
    expect_near(q[0].positions[0], c.first, c.what);
    expect_near(q[0].positions[1], c.second, c.what);
    // The bottom corners mirror the top ones about the curve.
    expect_near(q[0].positions[2], {2 * c.to.x - c.second.x, 2 * c.to.y - c.second.y, 2 * c.to.z - c.second.z},
                c.what);
    expect_near(q[0].positions[3], {-c.first.x, -c.first.y, -c.first.z}, c.what);
  }
}

// A curved beam leaves Attachment0 along its X axis: with CurveSize0 3 and Segments 2 to a point
// 10 studs up, the middle point is (1/8) P0 + (3/8) P1 + (3/8) P2 + (1/8) P3 with P1 = (3, 0, 0),
// P2 = P3 = (0, 10, 0): (1.125, 5, 0).
TEST_F(Ribbons, BeamCurve) {
  Instance *b = beam_to(0, 10, 0);
  set_num(b, "CurveSize0", 3);
  set_num(b, "Segments", 2);
  set_num(b, "Width0", 0);
  set_num(b, "Width1", 0);
  std::vector<GfxDrawCall> q = quads();
  ASSERT_EQ(q.size(), 1u);
  ASSERT_EQ(q[0].vertexCount, 8);
  expect_near(q[0].positions[0], {0, 0, 0}, "start");
  expect_near(q[0].positions[1], {1.125f, 5, 0}, "middle");
  expect_near(q[0].positions[5], {0, 10, 0}, "end");
}

// Colours along the beam: Color times Brightness times the light factor, opacity from
// Transparency. Default lighting gives world_light() = 0.38 x 0.7 + 0.62 = 0.886, so full
// LightInfluence makes white 0.886 x 255 = 225.9 -> 225; Brightness 2 saturates at 255.
// Transparency 0 -> 1 gives alpha 255 at Attachment0 and 0 at Attachment1.
TEST_F(Ribbons, BeamColourAndState) {
  struct Case {
    double brightness, influence, emission;
    unsigned char rgb;
    int blend;
  } cases[] = {
      {1, 0, 0, 255, BLEND_ALPHA}, {1, 1, 0, 225, BLEND_ALPHA}, {0.5, 0, 0, 127, BLEND_ALPHA},
      {2, 0, 1, 255, BLEND_ADDITIVE}, {1, 5, 0.5, 225, BLEND_ADDITIVE}, // influence limited to 1
  };
  Instance *b = beam_to(10, 0, 0);
  set_seq(b, "Transparency", {0, 0, 1, 1});
  for (const Case &c : cases) {
    set_num(b, "Brightness", c.brightness);
    set_num(b, "LightInfluence", c.influence);
    set_num(b, "LightEmission", c.emission);
    std::vector<GfxDrawCall> q = quads();
    ASSERT_EQ(q.size(), 1u);
    const GfxDrawCall &d = q[0];
    EXPECT_EQ(d.blendMode, c.blend) << c.emission;
    EXPECT_FALSE(d.depthMask);
    EXPECT_FALSE(d.cullFace);
    EXPECT_EQ(d.colors[0].r, c.rgb) << c.brightness << " " << c.influence;
    EXPECT_EQ(d.colors[0].b, c.rgb);
    EXPECT_EQ(d.colors[0].a, 255);
    EXPECT_EQ(d.colors[1].a, 0);
    EXPECT_EQ(d.colors[2].a, 0);
    EXPECT_EQ(d.colors[3].a, 255);
  }
  // The state is given back: depth writes and culling on, blending back to alpha.
  rlDrawRenderBatchActive();
  std::vector<GfxDrawCall> after = capture_draws([] {
    rlBegin(RL_TRIANGLES);
    for (int i = 0; i < 3; i++) rlVertex3f(static_cast<float>(i), 0, 0);
    rlEnd();
  });
  ASSERT_EQ(after.size(), 1u);
  EXPECT_TRUE(after[0].depthMask);
  EXPECT_TRUE(after[0].cullFace);
  EXPECT_EQ(after[0].blendMode, BLEND_ALPHA);
}

// What draws nothing: a disabled beam, a missing attachment, an attachment not under a part.
TEST_F(Ribbons, BeamNeedsBothPlacedAttachments) {
  Instance *b = beam_to(10, 0, 0);
  EXPECT_EQ(count_vertices(draw(), RL_QUADS), 4);
  set_num(b, "Enabled", 0);
  EXPECT_EQ(count_vertices(draw(), RL_QUADS), 0);
  set_num(b, "Enabled", 1);
  Instance *a1 = slot(b, "Attachment1")->ref;
  slot(b, "Attachment1")->ref = nullptr;
  EXPECT_EQ(count_vertices(draw(), RL_QUADS), 0);
  slot(b, "Attachment1")->ref = make_inst("Attachment", make_inst("Folder", g_engine.workspace));
  EXPECT_EQ(count_vertices(draw(), RL_QUADS), 0);
  slot(b, "Attachment1")->ref = a1;
  EXPECT_EQ(count_vertices(draw(), RL_QUADS), 4);
}

// ---- Trails ----

// A Trail between attachments 1 stud above and below a part's centre; the part moves along X.
struct Trails : Ribbons {
  Instance *part = nullptr, *trail = nullptr;

  void SetUp() override {
    Ribbons::SetUp();
    part = part_at(0, 0, 0);
    trail = ribbon("Trail", attachment(part, 0, 1, 0), attachment(part, 0, -1, 0));
  }
  // One update of dt seconds with the part at x.
  void frame(float x, float dt = 1.0f / 64) {
    part->position[0] = x;
    fxe_update(cam, dt);
  }
  int count() {
    const TrailPoint *p;
    return fxe_trail_points(trail, &p);
  }
  const TrailPoint &point(int i) {
    const TrailPoint *p;
    fxe_trail_points(trail, &p);
    return p[i];
  }
};

// A still Trail holds two points, the newest overwritten every frame, and its band has no area.
TEST_F(Trails, StillTrailHoldsTwoPoints) {
  for (int i = 0; i < 10; i++) frame(0);
  ASSERT_EQ(count(), 2);
  EXPECT_FLOAT_EQ(point(1).t, g_fxe.now);
  EXPECT_FLOAT_EQ(point(0).t, 1.0f / 64);
  std::vector<GfxDrawCall> q = quads();
  ASSERT_EQ(q.size(), 1u);
  ASSERT_EQ(q[0].vertexCount, 4);
  expect_near(q[0].positions[0], q[0].positions[1], "tops");
  expect_near(q[0].positions[2], q[0].positions[3], "bottoms");
}

// Effects time can go back (an update with a negative dt): a point written then is older than
// the one before it, and expiry must still look at every point, not stop at the first kept
// one. Lifetime 1: a point at time 10, then one at 2 a stud on (time went back); at 3.5 the
// first is not old at all (-6.5) and stays, the second is 1.5 old and goes, and the head,
// left where it was, starts a new newest point: times 10 and 3.5.
TEST_F(Trails, PointsOutOfTimeOrderStillExpire) {
  set_num(trail, "Lifetime", 1);
  g_fxe.now = 10;
  frame(0, 0);
  g_fxe.now = 2;
  frame(1, 0);
  ASSERT_EQ(count(), 2);
  g_fxe.now = 3.5f;
  frame(1, 0);
  ASSERT_EQ(count(), 2);
  EXPECT_FLOAT_EQ(point(0).t, 10);
  EXPECT_FLOAT_EQ(point(1).t, 3.5f);
}

// A new point is fixed once the head is max(MinLength, 0.05) from the last fixed point; the
// old head then becomes fixed. Steps of 1/64 stud: from MinLength 0 the threshold is 0.05, first
// met at 4 steps (0.0625; 3 steps are 0.047), and each addition fixes the point one step back,
// so after the first two frames a point is added every 3 frames: 2 + floor((frames - 2) / 3).
// MinLength 0.125 (8 steps) adds every 7 frames. A step of 0.25 adds every frame; with
// MinLength 0.6 (3 steps) every second frame: 2 + floor((9 - 2) / 2) = 5 after 9.
TEST_F(Trails, MinimumLength) {
  struct Case {
    float step;
    double minLength;
    int frames, points;
  } cases[] = {
      {1.0f / 64, 0, 10, 4},   {1.0f / 64, 0, 11, 5},    {1.0f / 64, -1, 11, 5}, {1.0f / 64, kNaN, 11, 5},
      {1.0f / 64, 0.125, 16, 4}, {1.0f / 64, 0.125, 15, 3}, {0.25f, 0, 10, 10},    {0.25f, 0.6, 9, 5},
  };
  for (const Case &c : cases) {
    fxe_trail_clear(trail);
    set_num(trail, "MinLength", c.minLength);
    for (int f = 0; f < c.frames; f++) frame(static_cast<float>(f) * c.step);
    EXPECT_EQ(count(), c.points) << c.step << " " << c.minLength << " " << c.frames;
    // The head is where the attachments are now.
    EXPECT_FLOAT_EQ(point(count() - 1).p0[0], static_cast<float>(c.frames - 1) * c.step);
    EXPECT_FLOAT_EQ(point(count() - 1).p0[1], 1);
    EXPECT_FLOAT_EQ(point(count() - 1).p1[1], -1);
  }
}

// Points older than max(Lifetime, 0.01) go before each frame's point is recorded; frames of
// 0.25 s moving 1 stud add a point every frame. Lifetime 0 keeps only the newest; 0.3 keeps two
// (the one before is 0.25 s old); 0.5 keeps three (0.5 is not older than 0.5); a disabled Trail
// still loses its points.
// The script command "clear" (Trail:Clear) empties the Trail's record; "emit" does nothing to it.
TEST_F(Trails, ClearCommandEmptiesTheTrail) {
  for (int f = 0; f < 4; f++) frame(static_cast<float>(f), 0.25f);
  ASSERT_GT(count(), 1);
  int before = count();
  fxe_command(trail, "emit", 5);
  EXPECT_EQ(count(), before);
  fxe_command(trail, "clear", 0);
  EXPECT_EQ(count(), 0);
}

TEST_F(Trails, Expiry) {
  struct Case {
    double lifetime;
    bool enabled;
    int points;
  } cases[] = {{0, true, 1}, {-4, true, 1}, {0.3, true, 2}, {0.5, true, 3}, {100, true, 8}, {0.3, false, 0}};
  for (const Case &c : cases) {
    fxe_trail_clear(trail);
    set_num(trail, "Lifetime", 100);
    set_num(trail, "Enabled", 1);
    for (int f = 0; f < 4; f++) frame(static_cast<float>(f), 0.25f);
    set_num(trail, "Lifetime", c.lifetime);
    set_num(trail, "Enabled", c.enabled);
    for (int f = 4; f < 8; f++) frame(static_cast<float>(f), 0.25f);
    EXPECT_EQ(count(), c.points) << c.lifetime << " " << c.enabled;
  }
}

// MaxLength keeps the newest stretch of Attachment0's path: moving 1 stud a frame for 30 frames,
// the 11th pair back takes the sum to 11 > 10, so its older point and all before it go, leaving
// 11 points (x = 19..29, 10 studs). 10.5 cuts at the same pair; 0 and below keep everything.
TEST_F(Trails, MaxLength) {
  struct Case {
    double maxLength;
    int points;
    float oldest;
  } cases[] = {{10, 11, 19}, {10.5, 11, 19}, {2.5, 3, 27}, {0, 30, 0}, {-1, 30, 0}};
  for (const Case &c : cases) {
    fxe_trail_clear(trail);
    set_num(trail, "MaxLength", c.maxLength);
    for (int f = 0; f < 30; f++) frame(static_cast<float>(f));
    ASSERT_EQ(count(), c.points) << c.maxLength;
    EXPECT_FLOAT_EQ(point(0).p0[0], c.oldest) << c.maxLength;
  }
}

// A Trail holding more than 2000 points drops its oldest for each new one: after 2005 frames of
// 1 stud each it holds 2001 points, the oldest at x = 2005 - 2001 = 4.
TEST_F(Trails, PointCap) {
  set_num(trail, "Lifetime", 1e6);
  for (int f = 0; f < 2005; f++) frame(static_cast<float>(f));
  ASSERT_EQ(count(), FXE_TRAIL_POINTS + 1);
  EXPECT_FLOAT_EQ(point(0).p0[0], 4);
  EXPECT_FLOAT_EQ(point(FXE_TRAIL_POINTS).p0[0], 2004);
}

// The band: walked from the newest point back, u runs over the midpoint path in TextureLength
// units; the colour fades with the point's age over Lifetime; WidthScale narrows it. Three
// points at x = 0, 1, 3 written at times 1/4, 1/2, 3/4 with Lifetime 1, seen at time 3/4:
// ages 0, 1/4, 1/2. Transparency 0 -> 1 gives alphas 255, 191 (0.75 x 255 = 191.25) and 127;
// WidthScale 1 -> 0 gives half-heights 1, 0.75, 0.5; TextureLength 2 gives u 0, 1, 1.5.
TEST_F(Trails, Band) {
  set_num(trail, "Lifetime", 1);
  set_num(trail, "TextureLength", 2);
  set_seq(trail, "Transparency", {0, 0, 1, 1});
  set_seq(trail, "WidthScale", {0, 1, 1, 0});
  frame(0, 0.25f);
  frame(1, 0.25f);
  frame(3, 0.25f);
  ASSERT_EQ(count(), 3);
  std::vector<GfxDrawCall> q = quads();
  ASSERT_EQ(q.size(), 1u);
  const GfxDrawCall &d = q[0];
  ASSERT_EQ(d.vertexCount, 8);
  struct Corner {
    Vector3 at;
    float u, v;
    unsigned char alpha;
  } want[8] = {
      {{3, 1, 0}, 0, 0, 255},  {{1, 0.75f, 0}, 1, 0, 191},  {{1, -0.75f, 0}, 1, 1, 191},  {{3, -1, 0}, 0, 1, 255},
      {{1, 0.75f, 0}, 1, 0, 191}, {{0, 0.5f, 0}, 1.5f, 0, 127}, {{0, -0.5f, 0}, 1.5f, 1, 127}, {{1, -0.75f, 0}, 1, 1, 191},
  };
  for (int i = 0; i < 8; i++) {
    expect_near(d.positions[i], want[i].at, "corner");
    EXPECT_NEAR(d.texcoords[i].x, want[i].u, 1e-5) << i;
    EXPECT_NEAR(d.texcoords[i].y, want[i].v, 1e-5) << i;
    EXPECT_EQ(d.colors[i].a, want[i].alpha) << i;
  }
  EXPECT_FALSE(d.depthMask);
  EXPECT_FALSE(d.cullFace);
}

// Clearing empties a Trail, which starts again from its next frame; a Trail that leaves the list
// loses its record; clearing one without a record does nothing.
TEST_F(Trails, ClearAndRetire) {
  for (int f = 0; f < 5; f++) frame(static_cast<float>(f));
  EXPECT_EQ(count(), 5);
  fxe_trail_clear(trail);
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(count_vertices(draw(), RL_QUADS), 0);
  frame(5);
  EXPECT_EQ(count(), 1);
  g_fx.trails.count = 0;
  frame(6);
  const TrailPoint *p = nullptr;
  EXPECT_EQ(fxe_trail_points(trail, &p), 0);
  fxe_trail_clear(trail);
  fxe_trail_clear(nullptr);
  list_add(&g_fx.trails, trail);
  frame(7);
  EXPECT_EQ(count(), 1);
}

// A Texture that loads is bound to both ribbons (and set to repeat); one that does not load, or
// none, leaves the default white texture with the colours.
TEST_F(Trails, Texture) {
  frame(0);
  frame(1);
  Instance *beam = beam_to(10, 0, 0);
  Texture2D *face = asset_texture("vek:face");
  ASSERT_NE(face, nullptr);
  struct Case {
    const char *texture;
    unsigned int id;
  } cases[] = {{"vek:face", face->id}, {"images/missing.png", rlGetTextureIdDefault()}, {"", rlGetTextureIdDefault()}};
  for (const Case &c : cases) {
    prop_set_string(beam, prop_slot(beam, prop_intern("Texture")), c.texture);
    prop_set_string(trail, prop_slot(trail, prop_intern("Texture")), c.texture);
    testing::internal::CaptureStdout();
    std::vector<GfxDrawCall> q = quads();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(q.size(), 2u) << c.texture;
    EXPECT_EQ(q[0].textureId, c.id) << "beam " << c.texture;
    EXPECT_EQ(q[1].textureId, c.id) << "trail " << c.texture;
  }
}

// When the point array cannot grow the point is refused and the trail keeps what it had: a
// new Trail records nothing, and one at its first 64 points stays at 64 with its newest intact.
TEST_F(Trails, RefusedGrowth) {
  fxe_trail_test_refuse_growth(1);
  frame(0);
  frame(1);
  EXPECT_EQ(count(), 0);
  fxe_trail_test_refuse_growth(0);
  for (int f = 2; f < 66; f++) frame(static_cast<float>(f));
  ASSERT_EQ(count(), 64);
  fxe_trail_test_refuse_growth(1);
  frame(66);
  frame(67);
  fxe_trail_test_refuse_growth(0);
  ASSERT_EQ(count(), 64);
  EXPECT_FLOAT_EQ(point(63).p0[0], 65);
  frame(68);
  ASSERT_EQ(count(), 65);
  EXPECT_FLOAT_EQ(point(64).p0[0], 68);
}

// The whole stream of a varied frame of ribbons, hashed: beams straight, curved, facing the
// camera, pointing at it (the side's fallback), with varying and constant colour, transparency
// and width sequences, the three texture modes and a scroll; trails whose points expire, one
// cut by MaxLength, one still. Every tenth of 90 frames is hashed. The hash was taken from the
// drawing before the ribbons were made faster: a faster path must draw exactly the same.
TEST_F(Ribbons, DrawStreamStaysAsItWas) {
  auto colours = [](Instance *inst, std::vector<float> keys) {
    prop_set_floats(inst, prop_slot(inst, prop_intern("Color")), keys.data(), static_cast<int>(keys.size()));
  };
  g_fx.beams.count = g_fx.trails.count = 0;
  Instance *straight = make_inst("Beam", part_at(0, 0, 0));
  Instance *curved = make_inst("Beam", part_at(0, 2, 0));
  Instance *facing = make_inst("Beam", part_at(0, 4, 0));
  Instance *toward = make_inst("Beam", part_at(0, -3, 0));
  Instance *ends[4][2] = {{attachment(straight->parent, 0, 0, 0), attachment(part_at(8, 0, 0), 0, 0, 0)},
                          {attachment(curved->parent, 0, 0, 0), attachment(part_at(8, 3, -2), 0, 0, 0)},
                          {attachment(facing->parent, 0, 0, 0), attachment(part_at(-6, 5, 1), 0, 0, 0)},
                          {attachment(toward->parent, 0, 0, 0), attachment(part_at(0, -3, 10), 0, 0, 0)}};
  Instance *beams[4] = {straight, curved, facing, toward};
  for (int i = 0; i < 4; i++) {
    slot(beams[i], "Attachment0")->ref = ends[i][0];
    slot(beams[i], "Attachment1")->ref = ends[i][1];
    list_add(&g_fx.beams, beams[i]);
  }
  set_num(curved, "Segments", 30);
  set_num(curved, "CurveSize0", 2);
  set_num(curved, "CurveSize1", -3);
  set_num(curved, "Width0", 0.3);
  set_num(curved, "Width1", 1.5);
  set_num(curved, "TextureMode", 1);
  set_num(curved, "TextureSpeed", 2);
  colours(curved, {0, 1, 0, 0, 0.4f, 0, 1, 0, 1, 0, 0, 1});
  set_seq(curved, "Transparency", {0, 0, 0.5f, 0.8f, 1, 0.2f});
  set_num(facing, "FaceCamera", 1);
  set_num(facing, "LightEmission", 1);
  set_num(facing, "TextureMode", 2);
  set_num(facing, "Segments", 7);
  set_num(facing, "CurveSize0", 1);
  set_num(toward, "Brightness", 3);

  Instance *heads[3] = {part_at(-5, 8, 0), part_at(5, 8, 0), part_at(0, 10, 0)};
  Instance *trails[3];
  for (int i = 0; i < 3; i++) {
    trails[i] = make_inst("Trail", heads[i]);
    slot(trails[i], "Attachment0")->ref = attachment(heads[i], 0, 0.5f, 0);
    slot(trails[i], "Attachment1")->ref = attachment(heads[i], 0, -0.5f, 0);
    list_add(&g_fx.trails, trails[i]);
  }
  set_num(trails[0], "Lifetime", 0.5);
  colours(trails[0], {0, 1, 0.5f, 0, 1, 0, 0.5f, 1});
  set_seq(trails[0], "Transparency", {0, 0.1f, 1, 1});
  set_seq(trails[0], "WidthScale", {0, 1, 0.5f, 0.3f, 1, 0});
  set_num(trails[1], "Lifetime", 1e6);
  set_num(trails[1], "MaxLength", 5);
  set_num(trails[1], "LightEmission", 1);

  StreamHash hash;
  long vertices = 0;
  for (int f = 0; f < 90; f++) {
    float a = static_cast<float>(f) * 0.2f;
    heads[0]->position[0] = -5 + std::cos(a) * 3, heads[0]->position[1] = 8 + std::sin(a) * 2;
    heads[1]->position[0] = 5 + static_cast<float>(f) * 0.15f, heads[1]->position[2] = std::sin(a);
    fxe_update(cam, 1.0f / 60);
    if (f % 10 != 9) continue;
    for (const GfxDrawCall &d : draw()) {
      hash.draw(d);
      vertices += d.vertexCount;
    }
  }
  // 156 beam vertices a frame (4 + 30 x 4 + 7 x 4 + 4) in 9 frames, and the trails' bands.
  EXPECT_EQ(vertices, 3176);
  EXPECT_EQ(hash.h, 5058401999834936359u);
}

} // namespace
