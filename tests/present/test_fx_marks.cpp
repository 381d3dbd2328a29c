// test_fx_marks.cpp - Decals, highlights, constraint shapes and attachment markers read back from
// the capture backend: draw order by ZIndex, what hides a decal, texture tiling, the face frame,
// the part boxes a Highlight draws and its depth state, the rope's sag, the spring's coils, the
// studio-only constraints, and trees and numbers from a world that must not hang or crash a frame.
// Expected values are worked out by hand beside each case.
#include "fx_marks.h"

#include "drawcapture.h"
#include "assets.h"
#include "avatars.h"
#include "frontend.h"
#include "fx_effects.h"
#include "gfx_test.h"
#include "instance.h"
#include "lua.h"
#include "props.h"
#include "raymath.h"
#include "render.h"
#include "rlgl.h"
#include "scratchgame.h"
#include "startup.h"
#include "state.h"
#include "testinst.h"
#include "present_engine.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An engine on a scratch game folder holding one small image, behind the capture backend, with
// the effects camera at (0, 50, 0) looking down.
class FxMarks : public ::testing::Test {
protected:
  static ScratchGame scratch;

  static void SetUpTestSuite() {
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    InitWindow(64, 64, "marks");
    ASSERT_TRUE(IsWindowReady());
    scratch.make("vek_fx_marks_test_");
    Image img = GenImageColor(4, 4, Color{200, 100, 50, 255});
    ExportImage(img, (scratch.game + "/img.png").c_str());
    UnloadImage(img);
    ASSERT_EQ(present_start_engine(scratch.game.c_str(), false), 1);
  }
  static void TearDownTestSuite() {
    for (InstList *l : {&g_fx.decals, &g_fx.highlights, &g_fx.constraints, &g_fx.attachments}) {
      free(l->items);
      *l = InstList{};
    }
    fx_soft_release();
    asset_unload_all();
    engine_shutdown();
    scratch.remove();
    CloseWindow();
  }
  void SetUp() override {
    render_default_light(&g_wl);
    for (InstList *l : {&g_fx.decals, &g_fx.highlights, &g_fx.constraints, &g_fx.attachments}) l->count = 0;
    const float pos[3] = {0, 50, 0}, fwd[3] = {0, -1, 0}, right[3] = {1, 0, 0}, up[3] = {0, 0, -1};
    std::memcpy(g_fxe.camPos, pos, sizeof pos);
    std::memcpy(g_fxe.camFwd, fwd, sizeof fwd);
    std::memcpy(g_fxe.camRight, right, sizeof right);
    std::memcpy(g_fxe.camUp, up, sizeof up);
    g_fx_studio = 0;
  }
  void TearDown() override {
    g_fx_studio = 0;
    CharacterState &c = g_engine.character;
    c.model = c.root = nullptr;
    c.alive = 0;
  }

  static Instance *make(const char *cls, Instance *parent = nullptr) {
    return test_make_inst(engine_state(), cls, nullptr, parent ? parent : g_engine.workspace);
  }
  static Instance *part(float x, float y, float z, float sx, float sy, float sz, Instance *parent = nullptr) {
    Instance *p = make("Part", parent);
    const float pos[3] = {x, y, z}, size[3] = {sx, sy, sz}, zero[3] = {};
    std::memcpy(p->position, pos, sizeof pos);
    std::memcpy(p->size, size, sizeof size);
    std::memcpy(p->orientation, zero, sizeof zero);
    p->transparency = 0;
    return p;
  }
  static PropSlot *slot(Instance *inst, const char *prop) {
    PropSlot *s = prop_edit(inst, prop_intern(prop));
    EXPECT_NE(s, nullptr) << inst->class_name << " has no " << prop;
    return s;
  }
  static void set_num(Instance *inst, const char *prop, double v) { slot(inst, prop)->v[0] = v; }
  static void set_ref(Instance *inst, const char *prop, Instance *ref) { slot(inst, prop)->ref = ref; }
  static void set_vec(Instance *inst, const char *prop, double x, double y, double z) {
    PropSlot *s = slot(inst, prop);
    s->v[0] = x, s->v[1] = y, s->v[2] = z;
  }
  static void set_text(Instance *inst, const char *prop, const char *text) {
    prop_set_string(inst, prop_slot(inst, prop_intern(prop)), text);
  }
  static Instance *decal(const char *cls, Instance *on, int face) {
    Instance *d = make(cls, on);
    set_text(d, "Texture", "img.png");
    set_num(d, "Face", face);
    list_add(&g_fx.decals, d);
    return d;
  }
  // An attachment on part at the part-local point (x, y, z).
  static Instance *attachment(Instance *on, double x, double y, double z) {
    Instance *a = make("Attachment", on);
    set_vec(a, "Position", x, y, z);
    return a;
  }
  static Instance *constraint(const char *cls, Instance *a0, Instance *a1) {
    Instance *c = make(cls, a0->parent);
    set_ref(c, "Attachment0", a0);
    set_ref(c, "Attachment1", a1);
    set_num(c, "Visible", 1);
    list_add(&g_fx.constraints, c);
    return c;
  }
};

ScratchGame FxMarks::scratch;

std::vector<Vector3> positions(const std::vector<GfxDrawCall> &draws, int mode) {
  std::vector<Vector3> out;
  for (const GfxDrawCall &d : draws)
    if (d.mode == mode) out.insert(out.end(), d.positions.begin(), d.positions.end());
  return out;
}

std::vector<Vector2> texcoords(const std::vector<GfxDrawCall> &draws, int mode) {
  std::vector<Vector2> out;
  for (const GfxDrawCall &d : draws)
    if (d.mode == mode) out.insert(out.end(), d.texcoords.begin(), d.texcoords.end());
  return out;
}

std::vector<Color> colors(const std::vector<GfxDrawCall> &draws, int mode) {
  std::vector<Color> out;
  for (const GfxDrawCall &d : draws)
    if (d.mode == mode) out.insert(out.end(), d.colors.begin(), d.colors.end());
  return out;
}

// The end point B of each tube drawn: a tube's 36 vertices are six sides of
// (A_k, B_k+1, B_k, A_k, A_k+1, B_k+1); the six B_k are a ring around B, so their mean is B.
std::vector<Vector3> tube_ends(const std::vector<Vector3> &tri) {
  std::vector<Vector3> out;
  for (size_t t = 0; t + 36 <= tri.size(); t += 36) {
    Vector3 sum{};
    for (int k = 0; k < 6; k++) sum = Vector3Add(sum, tri[t + 6 * k + 2]);
    out.push_back(Vector3Scale(sum, 1.0f / 6));
  }
  return out;
}

// ---- Decals and textures ----

TEST_F(FxMarks, DecalsDrawInZIndexOrderWithScriptNumbersSaturated) {
  // Each decal's own Transparency tells it apart in the drawn alphas: alpha = trunc((1 - T) x 255).
  // ZIndex reaches an integer conversion: 1e300 and +inf saturate high, -inf low, NaN counts as 0.
  struct Case {
    double z, T;
    unsigned char alpha;
  } cases[] = {
      {1e300, 0.1, 229}, {5, 0.3, 178}, {kNaN, 0.5, 127}, {-kInf, 0.7, 76}, {2, 0.9, 25}, {-1, 0.05, 242},
  };
  // Drawn order: -inf, -1, NaN (0), 2, 5, 1e300.
  const unsigned char order[] = {76, 242, 127, 25, 178, 229};
  Instance *p = part(0, 0, 0, 4, 2, 6);
  for (const Case &c : cases) {
    Instance *d = decal("Decal", p, 1);
    set_num(d, "ZIndex", c.z);
    set_num(d, "Transparency", c.T);
  }
  std::vector<Color> got = colors(capture_draws(fxm_draw_decals), RL_QUADS);
  ASSERT_EQ(got.size(), 4 * std::size(cases));
  for (size_t i = 0; i < std::size(order); i++) EXPECT_EQ(got[4 * i].a, order[i]) << "decal " << i;
}

TEST_F(FxMarks, WhatHidesADecal) {
  struct Case {
    const char *what;
    float partT;
    double decalT;
    const char *texture;
    bool underPart;
    int quads;
  } cases[] = {
      {"plain", 0, 0, "img.png", true, 1},
      {"part nearly invisible", 0.99f, 0, "img.png", true, 1},
      {"part Transparency 1", 1, 0, "img.png", true, 0},
      {"decal Transparency 1", 0, 1, "img.png", true, 0},
      {"decal Transparency 2 (limited to 1)", 0, 2, "img.png", true, 0},
      {"decal Transparency -1 (limited to 0)", 0, -1, "img.png", true, 1},
      {"image missing", 0, 0, "none.png", true, 0},
      {"not under a part", 0, 0, "img.png", false, 0},
  };
  for (const Case &c : cases) {
    g_fx.decals.count = 0;
    Instance *p = part(0, 0, 0, 4, 2, 6);
    p->transparency = c.partT;
    Instance *d = decal("Decal", c.underPart ? p : make("Folder"), 1);
    set_num(d, "Transparency", c.decalT);
    set_text(d, "Texture", c.texture);
    testing::internal::CaptureStdout(); // the missing image's warning
    int n = count_vertices(capture_draws(fxm_draw_decals), RL_QUADS);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(n, 4 * c.quads) << c.what;
  }
}

TEST_F(FxMarks, ACharactersFaceIsLeftToTheCharacterRenderer) {
  Instance *model = make("Model");
  make("Humanoid", model);
  Instance *head = part(0, 0, 0, 2, 1, 1, model);
  std::strcpy(head->name, "Head");
  Instance *face = decal("Decal", head, 5);
  std::strcpy(face->name, "face");
  ASSERT_TRUE(render_is_character_face(face));
  EXPECT_EQ(count_vertices(capture_draws(fxm_draw_decals), RL_QUADS), 0);
}

TEST_F(FxMarks, TexturesTileInStudsAndDecalsStretchOnce) {
  // The Front face of an 8 x 2 x 1 part is 8 studs wide (U along -X) and 2 high.
  struct Case {
    const char *cls;
    double perTileU, perTileV, offsetU;
    float u0, u1, v0, v1;
  } cases[] = {
      {"Texture", 2, 2, 0, 0, 4, 0, 1},        // 8 / 2 = 4 repeats across, 2 / 2 = 1 up
      {"Texture", 0, 1, 0, 0, 800, 0, 2},      // 0 acts as 0.01: 8 / 0.01
      {"Texture", -3, 0.5, 0, 0, 800, 0, 4},   // below 0.01 too
      {"Texture", 2, 2, 1, 0.5f, 4.5f, 0, 1},  // offset 1 stud = half a tile
      {"Decal", 2, 2, 1, 0, 1, 0, 1},          // a Decal ignores tiling
  };
  for (const Case &c : cases) {
    g_fx.decals.count = 0;
    Instance *d = decal(c.cls, part(0, 0, 0, 8, 2, 1), 5);
    if (c.cls[0] == 'T') {
      set_num(d, "StudsPerTileU", c.perTileU);
      set_num(d, "StudsPerTileV", c.perTileV);
      set_num(d, "OffsetStudsU", c.offsetU);
    }
    std::vector<Vector2> uv = texcoords(capture_draws(fxm_draw_decals), RL_QUADS);
    ASSERT_EQ(uv.size(), 4u) << c.cls;
    // Corners in order: (u0, v0), (u0, v1), (u1, v1), (u1, v0).
    const Vector2 want[4] = {{c.u0, c.v0}, {c.u0, c.v1}, {c.u1, c.v1}, {c.u1, c.v0}};
    for (int k = 0; k < 4; k++) {
      EXPECT_NEAR(uv[k].x, want[k].x, 1e-3) << c.cls << " " << c.perTileU << " corner " << k;
      EXPECT_NEAR(uv[k].y, want[k].y, 1e-3) << c.cls << " " << c.perTileV << " corner " << k;
    }
  }
}

TEST_F(FxMarks, ADecalAndATextureOfOneImageDoNotShareABatch) {
  // The wrap mode is the texture's: the clamped Decal's quads must be drawn before the Texture
  // sets the image to repeat. Two Decals of one image share a draw call.
  Instance *p = part(0, 0, 0, 4, 2, 6);
  decal("Decal", p, 1);
  decal("Decal", p, 5);
  auto same = capture_draws(fxm_draw_decals);
  ASSERT_EQ(same.size(), 1u);
  EXPECT_EQ(same[0].vertexCount, 8);
  set_num(decal("Texture", p, 5), "ZIndex", 2);
  auto mixed = capture_draws(fxm_draw_decals);
  ASSERT_EQ(mixed.size(), 2u);
  EXPECT_EQ(mixed[0].textureId, mixed[1].textureId);
  EXPECT_EQ(mixed[0].vertexCount, 8); // both Decals, clamped
  EXPECT_EQ(mixed[1].vertexCount, 4); // the Texture, repeated
}

TEST_F(FxMarks, ADecalLiesJustOffItsFaceWithItsTopWhereTheFaceFrameSays) {
  // A 4 x 2 x 6 part at the origin, the camera 50 studs above. Corner order: image top-left,
  // bottom-left, bottom-right, top-right. The push off a face is distance x 0.0004 + 0.012.
  struct Case {
    int face;
    Vector3 corner[4];
  } cases[] = {
      // Top: width along +X (4), height along Z (6) with the image's top toward -Z; the centre
      // (0, 1, 0) is 49 studs from the camera: pushed 0.0316 up.
      {1, {{-2, 1.0316f, -3}, {-2, 1.0316f, 3}, {2, 1.0316f, 3}, {2, 1.0316f, -3}}},
      // Bottom: the image's top toward +Z, right toward +X; 51 studs away: pushed 0.0324 down.
      {4, {{-2, -1.0324f, 3}, {-2, -1.0324f, -3}, {2, -1.0324f, -3}, {2, -1.0324f, 3}}},
      // Front (-Z): upright, right toward -X; centre (0, 0, -3) is sqrt(2509) = 50.090 away:
      // pushed 0.032036 toward -Z.
      {5, {{2, 1, -3.032036f}, {2, -1, -3.032036f}, {-2, -1, -3.032036f}, {-2, 1, -3.032036f}}},
  };
  for (const Case &c : cases) {
    g_fx.decals.count = 0;
    decal("Decal", part(0, 0, 0, 4, 2, 6), c.face);
    std::vector<Vector3> p = positions(capture_draws(fxm_draw_decals), RL_QUADS);
    ASSERT_EQ(p.size(), 4u) << "face " << c.face;
    for (int k = 0; k < 4; k++) {
      EXPECT_NEAR(p[k].x, c.corner[k].x, 1e-4) << "face " << c.face << " corner " << k;
      EXPECT_NEAR(p[k].y, c.corner[k].y, 1e-4) << "face " << c.face << " corner " << k;
      EXPECT_NEAR(p[k].z, c.corner[k].z, 1e-4) << "face " << c.face << " corner " << k;
    }
  }
}

TEST_F(FxMarks, ADecalIsLitLikeItsFaceAndTintedByItsColor) {
  Instance *d = decal("Decal", part(0, 0, 0, 4, 2, 6), 1);
  set_vec(d, "Color3", 1, 0.5, 0.25);
  set_num(d, "Transparency", 0.5);
  uint32_t s = shade(1, 1, 1, 1, Vector3{0, 1, 0});
  std::vector<Color> c = colors(capture_draws(fxm_draw_decals), RL_QUADS);
  ASSERT_EQ(c.size(), 4u);
  // The face's shade byte times the channel, truncated (within one for the float round trip
  // through 0..1); alpha (1 - 0.5) x 255 = 127.5.
  EXPECT_NEAR(c[0].r, (s & 255) * 1.0, 1);
  EXPECT_NEAR(c[0].g, (s >> 8 & 255) * 0.5, 1);
  EXPECT_NEAR(c[0].b, (s >> 16 & 255) * 0.25, 1);
  EXPECT_EQ(c[0].a, 127);
}

// ---- Highlights ----

TEST_F(FxMarks, AHighlightBoxesTheFirst256VisiblePartsDepthFirst) {
  // A model of 300 parts, part i at x = 10 i; the first 150 in a sub-model so depth-first order
  // is tree order, and every part whose index is a multiple of 7 is invisible and skipped.
  Instance *model = make("Model"), *inner = make("Model", model);
  std::vector<float> visibleX;
  for (int i = 0; i < 300; i++) {
    Instance *p = part(10.0f * i, 0, 0, 2, 2, 2, i < 150 ? inner : model);
    if (i % 7 == 0) p->transparency = 1;
    else visibleX.push_back(10.0f * i);
  }
  Instance *h = make("Highlight", model);
  std::vector<GfxDrawCall> draws = capture_draws([&] { draw_highlight(h); });
  std::vector<Vector3> lines = positions(draws, RL_LINES);
  ASSERT_EQ(lines.size(), 256u * 24);
  EXPECT_EQ(count_vertices(draws, RL_QUADS), 256 * 24);
  // Each box's 24 line ends average to its centre.
  for (int b = 0; b < 256; b++) {
    float sx = 0;
    for (int k = 0; k < 24; k++) sx += lines[24 * b + k].x;
    EXPECT_NEAR(sx / 24, visibleX[b], 1e-3) << "box " << b;
  }
}

TEST_F(FxMarks, AHighlightOnTheLocalCharacterIsOneBodyBox) {
  Instance *model = make("Model");
  Instance *root = part(10, 3, 0, 2, 2, 1, model);
  for (int i = 0; i < 5; i++) part(10, 3, 0, 1, 1, 1, model); // limbs: not boxed one by one
  CharacterState &c = g_engine.character;
  c.model = model, c.root = root, c.alive = 1;
  c.yaw = 3.14159265f / 2;
  Instance *h = make("Highlight", model);
  std::vector<GfxDrawCall> draws = capture_draws([&] { draw_highlight(h); });
  std::vector<Vector3> lines = positions(draws, RL_LINES);
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(count_vertices(draws, RL_QUADS), 24);
  // A 4.06 x 5.06 x 1.26 outline around (10, 2.5, 0) turned 90 degrees about Y: 1.26 along X,
  // 4.06 along Z.
  Vector3 lo = lines[0], hi = lines[0];
  for (Vector3 v : lines) {
    lo = Vector3{std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
    hi = Vector3{std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
  }
  EXPECT_NEAR(lo.x, 10 - 0.63, 1e-4);
  EXPECT_NEAR(hi.x, 10 + 0.63, 1e-4);
  EXPECT_NEAR(lo.y, 2.5 - 2.53, 1e-4);
  EXPECT_NEAR(hi.y, 2.5 + 2.53, 1e-4);
  EXPECT_NEAR(lo.z, -2.03, 1e-4);
  EXPECT_NEAR(hi.z, 2.03, 1e-4);
  // Dead, the character's parts are boxed as any model's.
  c.alive = 0;
  EXPECT_EQ(count_vertices(capture_draws([&] { draw_highlight(h); }), RL_LINES), 6 * 24);
}

TEST_F(FxMarks, AHighlightsDepthStateFillAndOutline) {
  // Fill first (quads), then the outline (lines); alphas trunc((1 - T) x 255). Depth is never
  // written; AlwaysOnTop (0) also stops testing it, Occluded (1) keeps the test.
  struct Case {
    const char *what;
    double depthMode, fillT, outlineT;
    bool enabled;
    int fillAlpha, lineAlpha; // -1: not drawn
    bool depthTest;
  } cases[] = {
      {"default", 0, 0.5, 0, true, 127, 255, false},
      {"occluded", 1, 0.5, 0, true, 127, 255, true},
      {"fill transparent: outline only", 1, 1, 0.25, true, -1, 191, true},
      {"outline transparent: fill only", 0, 0, 1, true, 255, -1, false},
      {"fill over 1, outline below 0", 0, 7, -3, true, -1, 255, false},
      {"disabled", 0, 0, 0, false, -1, -1, false},
  };
  for (const Case &c : cases) {
    Instance *p = part(0, 0, 0, 2, 2, 2);
    Instance *h = make("Highlight", p);
    set_num(h, "DepthMode", c.depthMode);
    set_num(h, "FillTransparency", c.fillT);
    set_num(h, "OutlineTransparency", c.outlineT);
    set_num(h, "Enabled", c.enabled ? 1 : 0);
    std::vector<GfxDrawCall> draws = capture_draws([&] {
      draw_highlight(h);
      rl_begin(RL_TRIANGLES, 0); // something drawn after: the depth state is back
      rlVertex3f(0, 0, 0), rlVertex3f(1, 0, 0), rlVertex3f(0, 1, 0);
      rlEnd();
    });
    int fillA = -1, lineA = -1;
    for (const GfxDrawCall &d : draws) {
      if (d.mode == RL_QUADS) {
        fillA = d.colors[0].a;
        EXPECT_EQ(d.colors[0].r, 255) << c.what; // FillColor red
        EXPECT_EQ(d.colors[0].g, 0) << c.what;
      }
      if (d.mode == RL_LINES) lineA = d.colors[0].a;
      if (d.mode == RL_TRIANGLES) {
        EXPECT_TRUE(d.depthTest && d.depthMask) << c.what << ": depth state after the highlight";
      } else {
        EXPECT_EQ(d.depthTest, c.depthTest) << c.what;
        EXPECT_FALSE(d.depthMask) << c.what;
      }
    }
    EXPECT_EQ(fillA, c.fillAlpha) << c.what;
    EXPECT_EQ(lineA, c.lineAlpha) << c.what;
  }
}

TEST_F(FxMarks, AHighlightsTargetIsItsAdorneeElseItsParent) {
  Instance *a = part(0, 0, 0, 2, 2, 2), *b = part(20, 0, 0, 2, 2, 2);
  Instance *h = make("Highlight", a);
  std::vector<Vector3> lines = positions(capture_draws([&] { draw_highlight(h); }), RL_LINES);
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_LT(lines[0].x, 5);
  set_ref(h, "Adornee", b);
  lines = positions(capture_draws([&] { draw_highlight(h); }), RL_LINES);
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_GT(lines[0].x, 15);
  // A target without a visible part draws nothing.
  set_ref(h, "Adornee", make("Folder"));
  EXPECT_TRUE(capture_draws([&] { draw_highlight(h); }).empty());
}

// A Highlight on a chain of 100,000 nested Folders ending in a part, drawn on a thread with a
// 256 KiB stack: a walk that recursed once per level would need megabytes.
TEST_F(FxMarks, AHighlightOnAVeryDeepTreeDoesNotRecurse) {
  Instance *top = make("Folder"), *p = top;
  for (int i = 0; i < 100000; i++) p = make("Folder", p);
  part(0, 0, 0, 2, 2, 2, p);
  Instance *h = make("Highlight");
  set_ref(h, "Adornee", top);
  struct Job {
    Instance *h;
    Instance *top;
    int found;
  } job{h, top, 0};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t t;
  ASSERT_EQ(pthread_create(
                &t, &attr,
                [](void *arg) -> void * {
                  Job *j = static_cast<Job *>(arg);
                  Instance *out[FXM_HIGHLIGHT_PARTS];
                  j->found = collect_parts(j->top, out, 0);
                  return nullptr;
                },
                &job),
            0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(job.found, 1);
  EXPECT_EQ(count_vertices(capture_draws([&] { draw_highlight(h); }), RL_LINES), 24);
}

// ---- Constraints ----

TEST_F(FxMarks, ARopeSagsByItsSlackAndATautOneIsStraight) {
  // Attachments 6 studs apart at height 5. Length 10: sag = 2 sqrt(100 - 36) = 16, point i of 10
  // hangs (i/10)(1 - i/10) x 16 below the line, 4 studs at the middle.
  struct Case {
    double length;
    float middleDrop;
  } cases[] = {{10, 4}, {6, 0}, {5, 0}, {kNaN, 0}};
  for (const Case &c : cases) {
    g_fx.constraints.count = 0;
    Instance *p = part(0, 5, 0, 20, 1, 1);
    Instance *r = constraint("RopeConstraint", attachment(p, -3, 0, 0), attachment(p, 3, 0, 0));
    set_num(r, "Length", c.length);
    std::vector<Vector3> ends = tube_ends(positions(capture_draws(fxm_draw_constraints), RL_TRIANGLES));
    ASSERT_EQ(ends.size(), 10u) << c.length;
    float sag = c.middleDrop * 4; // 2 sqrt(Length^2 - D^2) = 4 x the drop at the middle
    for (int i = 1; i <= 10; i++) {
      float t = i / 10.0f;
      EXPECT_NEAR(ends[i - 1].x, -3 + 6 * t, 1e-4) << c.length << " point " << i;
      EXPECT_NEAR(ends[i - 1].y, 5 - t * (1 - t) * sag, 1e-4) << c.length << " point " << i;
    }
  }
}

TEST_F(FxMarks, ASpringDrawsTwelveTubesACoilWithTheCoilCountBounded) {
  // Attachments 10 studs apart along X. Coils below 1 (and NaN) draw one coil; a script's 1e9 or
  // infinity stops at 1,000 coils (12,000 tubes), not 12 billion.
  struct Case {
    double coils;
    int tubes;
  } cases[] = {{0, 12}, {-5, 12}, {kNaN, 12}, {3, 36}, {3.9, 36}, {1e9, 12000}, {kInf, 12000}};
  for (const Case &c : cases) {
    g_fx.constraints.count = 0;
    Instance *p = part(0, 0, 0, 20, 1, 1);
    Instance *s = constraint("SpringConstraint", attachment(p, -5, 0, 0), attachment(p, 5, 0, 0));
    set_num(s, "Coils", c.coils);
    std::vector<Vector3> tri = positions(capture_draws(fxm_draw_constraints), RL_TRIANGLES);
    ASSERT_EQ(tri.size(), 36u * c.tubes) << c.coils;
    std::vector<Vector3> ends = tube_ends(tri);
    // Point 1 lies on the coil, Radius 0.4 from the axis; the last point is the second
    // attachment itself.
    Vector3 first = ends.front();
    EXPECT_NEAR(std::hypot(first.y, first.z), 0.4, 1e-4) << c.coils;
    EXPECT_NEAR(ends.back().x, 5, 1e-4) << c.coils;
    EXPECT_NEAR(ends.back().y, 0, 1e-4) << c.coils;
    EXPECT_NEAR(ends.back().z, 0, 1e-4) << c.coils;
  }
}

TEST_F(FxMarks, WhenAConstraintIsDrawn) {
  struct Case {
    const char *what;
    const char *cls;
    double apart;
    bool visible, enabled, studio, anchored;
    int tubes;
  } cases[] = {
      {"rod", "RodConstraint", 4, true, true, false, true, 1},
      {"rod 0.00005 apart", "RodConstraint", 0.00005, true, true, false, true, 0},
      {"spring 0.00005 apart", "SpringConstraint", 0.00005, true, true, false, true, 0},
      {"rope 0.00005 apart, slack", "RopeConstraint", 0.00005, true, true, false, true, 10},
      {"Visible false in the engine program", "RodConstraint", 4, false, true, false, true, 0},
      {"Visible false in the studio", "RodConstraint", 4, false, true, true, true, 1},
      {"disabled, even in the studio", "RodConstraint", 4, true, false, true, true, 0},
      {"an attachment not on a part", "RodConstraint", 4, true, true, false, false, 0},
  };
  for (const Case &c : cases) {
    g_fx.constraints.count = 0;
    g_fx_studio = c.studio;
    Instance *p = part(0, 0, 0, 20, 1, 1);
    Instance *a1 = attachment(c.anchored ? p : make("Folder"), c.apart, 0, 0);
    Instance *k = constraint(c.cls, attachment(p, 0, 0, 0), a1);
    set_num(k, "Visible", c.visible);
    set_num(k, "Enabled", c.enabled);
    EXPECT_EQ(count_vertices(capture_draws(fxm_draw_constraints), RL_TRIANGLES), 36 * c.tubes) << c.what;
  }
}

TEST_F(FxMarks, ATubeIsARingOfSixSidesAroundItsAxis) {
  // Every vertex lies at the radius from the axis, also for a vertical axis (where the ring is
  // built from +X instead of +Y); sides are lit by their outward normal, opaque.
  struct Case {
    Vector3 from, to;
  } cases[] = {{{0, 0, 0}, {0, 10, 0}}, {{1, 2, 3}, {4, 2, 3}}, {{0, 0, 0}, {1, 1, 1}}};
  for (const Case &c : cases) {
    const float a[3] = {c.from.x, c.from.y, c.from.z}, b[3] = {c.to.x, c.to.y, c.to.z};
    std::vector<GfxDrawCall> draws = capture_draws([&] { tube(a, b, 0.5f, 255, 128, 0); });
    std::vector<Vector3> tri = positions(draws, RL_TRIANGLES);
    ASSERT_EQ(tri.size(), 36u);
    Vector3 axis = Vector3Normalize(Vector3Subtract(c.to, c.from));
    for (Vector3 v : tri) {
      Vector3 rel = Vector3Subtract(v, c.from);
      Vector3 off = Vector3Subtract(rel, Vector3Scale(axis, Vector3DotProduct(rel, axis)));
      EXPECT_NEAR(Vector3Length(off), 0.5, 1e-4);
    }
    for (Color col : colors(draws, RL_TRIANGLES)) EXPECT_EQ(col.a, 255);
  }
}

// ---- Attachment markers ----

TEST_F(FxMarks, AnAttachmentMarkerIsAGreenDiscSeenThroughWalls) {
  Instance *p = part(0, 2, 0, 4, 4, 4);
  list_add(&g_fx.attachments, attachment(p, 1, 0, 0));
  list_add(&g_fx.attachments, attachment(make("Folder"), 0, 0, 0)); // no world point
  std::vector<GfxDrawCall> draws = capture_draws([&] {
    fxm_draw_attachments();
    rl_begin(RL_TRIANGLES, 0);
    rlVertex3f(0, 0, 0), rlVertex3f(1, 0, 0), rlVertex3f(0, 1, 0);
    rlEnd();
  });
  std::vector<Vector3> q = positions(draws, RL_QUADS);
  ASSERT_EQ(q.size(), 4u);
  // Around (1, 2, 0), half-axes camRight x 0.35 = (0.35, 0, 0) and camUp x 0.35 = (0, 0, -0.35):
  // centre - a + b first.
  EXPECT_NEAR(q[0].x, 0.65, 1e-5);
  EXPECT_NEAR(q[0].y, 2, 1e-5);
  EXPECT_NEAR(q[0].z, -0.35, 1e-5);
  for (const GfxDrawCall &d : draws) {
    if (d.mode == RL_QUADS) {
      EXPECT_FALSE(d.depthTest);
      EXPECT_EQ(d.textureId, fx_soft().id);
      EXPECT_EQ(d.colors[0].r, 60);
      EXPECT_EQ(d.colors[0].g, 220);
      EXPECT_EQ(d.colors[0].b, 90);
      EXPECT_EQ(d.colors[0].a, 255);
    } else {
      EXPECT_TRUE(d.depthTest) << "depth testing is back on after the markers";
    }
  }
}

// ---- In the effects draw ----

TEST_F(FxMarks, TheEffectsDrawPutsDecalsFirstAndMarkersLast) {
  Instance *p = part(0, 0, 0, 4, 2, 6);
  decal("Decal", p, 1);
  list_add(&g_fx.highlights, make("Highlight", p));
  Instance *a0 = attachment(p, -1, 0, 0), *a1 = attachment(p, 1, 0, 0);
  constraint("RodConstraint", a0, a1);
  list_add(&g_fx.attachments, a0);
  Camera3D cam = {{0, 50, 0}, {0, 0, 0}, {0, 0, -1}, 70, CAMERA_PERSPECTIVE};
  std::vector<GfxDrawCall> draws = capture_draws([&] { fxe_draw(cam); });
  // The decal's image, the highlight's fill and outline, the rod, the marker's soft sprite.
  std::vector<std::string> got;
  for (const GfxDrawCall &d : draws)
    got.push_back(d.mode == RL_TRIANGLES ? "rod"
                  : d.mode == RL_LINES   ? "outline"
                  : d.textureId == fx_soft().id ? "marker"
                  : d.textureId == rlGetTextureIdDefault() ? "fill"
                                                           : "decal");
  EXPECT_EQ(got, (std::vector<std::string>{"decal", "fill", "outline", "rod", "marker"}));
}

}  // namespace
