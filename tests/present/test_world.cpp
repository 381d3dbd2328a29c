// test_world.cpp - The world pass read back from the capture backend: what is drawn in which
// order (terrain, opaque parts in tree order, transparent parts far to near, water), under which
// depth and culling state; the terrain's rows and colours; the faded local character; the
// transparent list and terrain caches when memory runs out; the clear colour and the 3D camera.
//
// Every part here is a ball of radius 1 (a ball draws whatever its opacity, so a part left out
// is really left out) standing at x = 10 k, so each vertex tells which part k it belongs to.
// The terrain lies at y = -50, the water sheet near y = -20. The light is set to a plain
// ambient of 1 with no sun, so shade leaves every colour as it is: bytes are colour x 255,
// truncated.
#include "world.h"
#include "avatars.h"

#include "drawcapture.h"
#include "present_engine.h"
#include "console.h"
#include "frame.h"
#include "gfx_test.h"
#include "instance.h"
#include "lua.h"
#include "props.h"
#include "raymath.h"
#include "render.h"
#include "rlgl.h"
#include "scratchgame.h"
#include "simstate.h"
#include "startup.h"
#include "state.h"
#include "terrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One stretch of drawn triangles that belong to the same thing, with the state it was drawn
// under and the alpha byte of its first vertex.
struct Stretch {
  std::string what; // "T" terrain, "W" water, or the part's k
  bool depthMask, cullFace;
  unsigned char alpha;
  int vertices;
};

std::string what_at(Vector3 p) {
  if (p.y < -40) return "T";
  if (p.y > -21 && p.y < -19) return "W";
  return std::to_string((int)std::lround(p.x / 10.0f));
}

std::vector<Stretch> stretches_of(const std::vector<GfxDrawCall> &draws) {
  std::vector<Stretch> out;
  for (const GfxDrawCall &d : draws) {
    if (d.mode != RL_TRIANGLES) continue;
    for (size_t i = 0; i < d.positions.size(); i++) {
      std::string w = what_at(d.positions[i]);
      if (out.empty() || out.back().what != w || out.back().depthMask != d.depthMask)
        out.push_back(Stretch{w, d.depthMask, d.cullFace, d.colors[i].a, 0});
      out.back().vertices++;
    }
  }
  return out;
}

// The runs' names in drawing order, space separated.
std::string order_of(const std::vector<Stretch> &runs) {
  std::string s;
  for (const Stretch &r : runs) s += (s.empty() ? "" : " ") + r.what;
  return s;
}

const Stretch *find_run(const std::vector<Stretch> &runs, const std::string &what) {
  for (const Stretch &r : runs)
    if (r.what == what) return &r;
  return nullptr;
}

int warnings_with(const char *text) {
  int n = 0;
  for (int i = 0; i < con_count(); i++) {
    int level = 0;
    if (std::strstr(con_line(i, &level, nullptr), text) && level == CON_WARN) n++;
  }
  return n;
}

// An engine in edit mode on an empty scratch game (World and instances with their class
// properties), behind the capture backend with a 1280 x 720 screen.
class WorldPass : public ::testing::Test {
protected:
  static ScratchGame scratch;

  static void SetUpTestSuite() {
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    InitWindow(1280, 720, "world");
    scratch.make("vek_world_test_");
    scratch_write(scratch.game + "/World.json", "{\"format\": \"vek-world\", \"version\": 1}");
    ASSERT_EQ(present_start_engine(scratch.game.c_str(), true), 1);
  }
  static void TearDownTestSuite() {
    world_shutdown();
    engine_shutdown();
    scratch.remove();
    CloseWindow();
  }

  std::vector<Instance *> made;

  void SetUp() override {
    render_default_light(&g_wl);
    for (int c = 0; c < 3; c++) g_wl.ambient[c] = 1, g_wl.sunColor[c] = 0;
    fullbright = shadowPass = flat2d = realNow = litOn = 0;
    g_char_alpha = 1;
    gfx_clock_set(0);
    world_shutdown();
    // No character or non-player character left by an earlier suite: their drawing would fall
    // between the opaque and the transparent parts.
    g_engine.character = CharacterState{};
    g_sim.npcs.nviews = 0;
  }
  void TearDown() override {
    world_test_fail_growth(0);
    g_char_alpha = 1;
    g_engine.character.model = nullptr;
    set_2d(false);
    lua_State *L = engine_state();
    for (auto it = made.rbegin(); it != made.rend(); ++it) inst_destroy(L, *it);
    made.clear();
    terrain_free();
    terrain_sync();
    render_shutdown();
    gfx_clock_release();
  }

  Instance *make(const char *cls, const char *name, Instance *parent = nullptr) {
    Instance *inst = present_make(cls, name, parent);
    made.push_back(inst);
    return inst;
  }
  // A grey ball of radius 1 at (10 k, 0, 0).
  Instance *ball(int k, float transparency, Instance *parent = nullptr) {
    Instance *p = make("Part", "Ball", parent);
    p->shape = 1;
    p->position[0] = 10.0f * (float)k, p->position[1] = p->position[2] = 0;
    p->orientation[0] = p->orientation[1] = p->orientation[2] = 0;
    p->size[0] = p->size[1] = p->size[2] = 2;
    p->color[0] = p->color[1] = p->color[2] = 0.5f;
    p->transparency = transparency;
    p->reflectance = 0;
    return p;
  }
  static PropSlot *slot(Instance *inst, const char *prop) { return present_slot(inst, prop); }
  static void set_2d(bool on) { slot(g_engine.workspace, "Mode2D")->v[0] = on ? 1 : 0; }

  // A terrain of cells x cells of `cell` studs at height -50 centred on the origin, with World's
  // Terrain instance; water at -20 everywhere when `water`.
  Instance *terrain(int cells, float cell, bool water) {
    EXPECT_EQ(terrain_create(cells, cell, -50), 1);
    Instance *t = make("Terrain", "Terrain");
    EXPECT_EQ(terrain_sync(), 1);
    if (water) {
      TerrainGrid &g = g_sim.terrain;
      for (int i = 0; i < g.n * g.n; i++) g.water[i] = -20;
      g.changes++;
    }
    return t;
  }

  static std::vector<Stretch> pass(int hide_local = 0) {
    return stretches_of(capture_draws([&] { draw_world(Vector3{0, 0, 0}, hide_local); }));
  }
};
ScratchGame WorldPass::scratch;

// The whole pass in its order: terrain, opaque parts in tree order (not by distance), the
// transparent ones farthest first, water last. Transparency 0 and below is opaque, 0.999 still
// transparent (its ball drawn at alpha 0), 1 not drawn. Terrain is drawn culled with depth
// writes; water unculled without them, and the pass leaves its flags cleared.
TEST_F(WorldPass, DrawsTerrainOpaqueTransparentAndWaterInOrder) {
  Instance *t = terrain(4, 5, true);
  slot(t, "WaterTransparency")->v[0] = 0.5;
  ball(1, 0.5f);
  ball(2, 0);
  ball(3, 0.999f);
  ball(4, 1);
  ball(5, -0.5f);
  ball(6, 0.5f);
  ball(7, 0);

  std::vector<Stretch> runs = pass();
  EXPECT_EQ(order_of(runs), "T 2 5 7 6 3 1 W");

  // Terrain: 4 rows of 6 x 4 vertices; water over all 16 cells.
  const Stretch *ground = find_run(runs, "T"), *water = find_run(runs, "W");
  ASSERT_TRUE(ground && water);
  EXPECT_EQ(ground->vertices, 4 * 6 * 4);
  EXPECT_TRUE(ground->depthMask && ground->cullFace);
  EXPECT_EQ(ground->alpha, 255);
  EXPECT_EQ(water->vertices, 4 * 6 * 4);
  EXPECT_FALSE(water->depthMask);
  EXPECT_FALSE(water->cullFace);
  EXPECT_EQ(water->alpha, 127); // 1 - WaterTransparency 0.5
  // Transparent parts keep depth writes and draw at their own opacity.
  const struct {
    const char *k;
    unsigned char alpha;
  } parts[] = {{"2", 255}, {"5", 255}, {"7", 255}, {"6", 127}, {"3", 0}, {"1", 127}};
  for (const auto &p : parts) {
    const Stretch *r = find_run(runs, p.k);
    ASSERT_NE(r, nullptr) << p.k;
    EXPECT_EQ(r->alpha, p.alpha) << p.k;
    EXPECT_TRUE(r->depthMask) << p.k;
  }
  EXPECT_EQ(realNow, 0);
  EXPECT_EQ(litOn, 0);
  EXPECT_EQ(flat2d, 0);
}

// In a 2D game neither terrain nor water is drawn, though a terrain exists; parts still are.
TEST_F(WorldPass, TwoDimensionalGameDrawsNoTerrainOrWater) {
  terrain(4, 5, true);
  ball(1, 0);
  ball(2, 0.5f);
  set_2d(true);
  EXPECT_EQ(order_of(pass()), "1 2");
  EXPECT_EQ(flat2d, 0);
}

// In the physically based path the terrain draws at roughness 0.92 and the parts after it start
// again from the pass's 0.6: matRough goes 0.6 (lit_begin), 0.92, 0.6. Outside it nothing is
// sent besides lit_begin's 0.6.
TEST_F(WorldPass, TerrainRoughnessInThePhysicallyBasedPath) {
  terrain(4, 5, false);
  const struct {
    int realistic, ultra;
    std::vector<float> rough;
  } cases[] = {{1, 1, {0.6f, 0.92f, 0.6f}}, {1, 0, {0.6f}}, {0, 1, {0.6f}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.realistic * 10 + c.ultra);
    g_wl.realistic = c.realistic, g_wl.ultra = c.ultra;
    capture_draws([] { draw_world(Vector3{0, 0, 0}, 0); });
    Shader lit = render_lit_shader();
    ASSERT_NE(lit.id, 0u);
    int loc = GetShaderLocation(lit, "matRough");
    std::vector<float> sent;
    for (const GfxUniformSet &u : gfx_capture().uniforms)
      if (u.shaderId == lit.id && u.location == loc) sent.push_back(u.values.at(0));
    ASSERT_EQ(sent.size(), c.rough.size());
    for (size_t i = 0; i < sent.size(); i++) EXPECT_FLOAT_EQ(sent[i], c.rough[i]) << i;
  }
}

// The terrain vertices of one cell in order (c, r), (c, r + 1), (c + 1, r), (c + 1, r + 1),
// (c + 1, r), (c, r + 1): split on the same diagonal as the height query.
TEST_F(WorldPass, TerrainCellsSplitOnTheHeightQueryDiagonal) {
  terrain(2, 4, false); // n = 3, origin (-4, -4)
  std::vector<GfxDrawCall> draws = capture_draws([] { draw_world(Vector3{0, 0, 0}, 0); });
  ASSERT_FALSE(draws.empty());
  ASSERT_EQ(draws[0].vertexCount, 2 * 6 * 2);
  const float expect[6][2] = {{-4, -4}, {-4, 0}, {0, -4}, {0, 0}, {0, -4}, {-4, 0}};
  for (int i = 0; i < 6; i++) {
    EXPECT_FLOAT_EQ(draws[0].positions[i].x, expect[i][0]) << i;
    EXPECT_FLOAT_EQ(draws[0].positions[i].y, -50) << i;
    EXPECT_FLOAT_EQ(draws[0].positions[i].z, expect[i][1]) << i;
  }
  // The second cell of row 1 starts at (0, 0).
  EXPECT_FLOAT_EQ(draws[0].positions[18].x, 0);
  EXPECT_FLOAT_EQ(draws[0].positions[18].z, 0);
}

// A row of cells never splits across two draw calls: with 700 vertices a side a row is 4,194
// vertices, and the render batch (32,768) holds 7 of them, so every draw call carries whole rows.
TEST_F(WorldPass, TerrainRowsAreWholeBatchesOfSixTimesNMinusOne) {
  terrain(699, 1, false);
  rlDrawRenderBatchActive();
  gfx_capture_begin(false);
  draw_world(Vector3{0, 0, 0}, 0);
  rlDrawRenderBatchActive();
  gfx_capture_end();
  const int row = 6 * 699;
  long total = 0;
  int calls = 0;
  for (const GfxDrawCall &d : gfx_capture().draws) {
    if (d.mode != RL_TRIANGLES || d.vertexCount == 0) continue;
    EXPECT_EQ(d.vertexCount % row, 0) << "draw call " << calls << " of " << d.vertexCount;
    total += d.vertexCount;
    calls++;
  }
  EXPECT_EQ(total, (long)row * 699);
  EXPECT_EQ(calls, 100); // 699 rows, 7 to a batch
}

// Steep grass turns towards dirt: t = min((0.75 - normal.y) x 3, 1). Vertex (1, 1) of a 3 x 3
// grid whose heights fall by a / 2 a column (cell 3): its normal is (a, 6, 0) normalised. Its
// brightness jitter: seed = 19349663 ^ 73856093 = 88192194, k = 0.94 + 0.12 x 194 / 1000 =
// 0.96328. Expected bytes: colour x k x 255, truncated, with grass (0.42, 0.62, 0.27), dirt
// (0.52, 0.40, 0.28) and sand (0.86, 0.80, 0.60).
TEST_F(WorldPass, SteepGrassTurnsTowardsDirt) {
  const struct {
    float a;
    int material;
    unsigned char r, g, b;
    const char *why;
  } cases[] = {
      {0, 0, 103, 152, 66, "flat grass: jitter only"},
      {4.5f, 0, 103, 152, 66, "normal.y 0.8: not steep"},
      {8, 0, 114, 127, 67, "normal.y 0.6: 45 % dirt"},
      {10.392305f, 0, 121, 111, 68, "normal.y 0.5: 75 % dirt"},
      {20, 0, 127, 98, 68, "normal.y 0.287: all dirt"},
      {20, 2, 211, 196, 147, "steep sand stays sand"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_EQ(terrain_create(2, 3, 0), 1);
    if (!inst_find_class(g_engine.workspace, "Terrain")) make("Terrain", "Terrain");
    terrain_sync();
    TerrainGrid &g = g_sim.terrain;
    for (int r = 0; r < 3; r++)
      for (int col = 0; col < 3; col++) {
        g.heights[r * 3 + col] = -c.a / 2 * (float)col;
        g.materials[r * 3 + col] = (uint8_t)c.material;
      }
    g.changes++;
    std::vector<GfxDrawCall> draws = capture_draws([] { draw_world(Vector3{0, 0, 0}, 0); });
    ASSERT_FALSE(draws.empty());
    Color v = draws[0].colors[3]; // vertex (1, 1), the fourth of cell (0, 0)
    EXPECT_EQ(v.r, c.r);
    EXPECT_EQ(v.g, c.g);
    EXPECT_EQ(v.b, c.b);
  }
}

// Water needs a level at all four corners and ground below the highest of them somewhere.
TEST_F(WorldPass, WaterOnlyOverCellsWithWaterAtEveryCornerAboveTheGround) {
  const struct {
    float levels[4]; // corners (0, 0), (1, 0), (0, 1), (1, 1) of the one cell
    int vertices;
    const char *why;
  } cases[] = {
      {{-20, -20, -20, -20}, 6, "all four corners"},
      {{-20, -20, -20, TERRAIN_NO_WATER}, 0, "three corners only"},
      {{-60, -60, -60, -60}, 0, "all corners stand above the level"},
      {{-60, -60, -60, -20}, 6, "the highest level decides"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_EQ(terrain_create(2, 4, -50), 1);
    if (!inst_find_class(g_engine.workspace, "Terrain")) make("Terrain", "Terrain");
    terrain_sync();
    TerrainGrid &g = g_sim.terrain;
    const int idx[4] = {0, 1, 3, 4};
    for (int k = 0; k < 4; k++) g.water[idx[k]] = c.levels[k];
    g.changes++;
    std::vector<Stretch> drawn = pass();
    const Stretch *w = find_run(drawn, "W");
    EXPECT_EQ(w ? w->vertices : 0, c.vertices);
  }
}

// The local character fades with g_char_alpha: its parts move to the transparent pass at
// 1 - alpha x (1 - T), without depth writes, and read their own Transparency again afterwards;
// at 0.02 or less, or when hidden, they are not drawn. The character (k 1 and 2) comes before
// an opaque wall (k 3) in the tree.
TEST_F(WorldPass, LocalCharacterFadesAndGetsItsTransparencyBack) {
  Instance *model = make("Model", "Player1");
  Instance *torso = ball(1, 0, model);
  Instance *arm = ball(2, 0.5f, model);
  ball(3, 0);
  g_engine.character.model = model;
  const struct {
    float alpha;
    int hide;
    const char *order;
    unsigned char torsoAlpha, armAlpha;
    bool torsoDepth;
    const char *why;
  } cases[] = {
      {1, 0, "1 3 2", 255, 127, true, "opaque: the torso in the opaque pass"},
      {0.5f, 0, "3 2 1", 127, 63, false, "fading: 0.5 x 255 and 0.25 x 255"},
      {0.01f, 0, "3", 0, 0, false, "too faint to draw"},
      {0.5f, 1, "3", 0, 0, false, "hidden"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.why);
    g_char_alpha = c.alpha;
    std::vector<Stretch> runs = pass(c.hide);
    EXPECT_EQ(order_of(runs), c.order);
    if (const Stretch *r = find_run(runs, "1")) {
      EXPECT_EQ(r->alpha, c.torsoAlpha);
      EXPECT_EQ(r->depthMask, c.torsoDepth);
    }
    if (const Stretch *r = find_run(runs, "2")) {
      EXPECT_EQ(r->alpha, c.armAlpha);
    }
    EXPECT_EQ(torso->transparency, 0);
    EXPECT_EQ(arm->transparency, 0.5f);
  }
}

// A transparent part whose distance is not a finite number is not drawn, and the others keep
// their far-to-near order around it. In the tree: one infinitely far, the near one, one at a
// position that is not a number, the far one; a comparison that called the not-a-number
// distance equal to every other left the near part before the far one.
TEST_F(WorldPass, PartWithoutAFiniteDistanceIsNotDrawnAndTheRestStaySorted) {
  Instance *away = ball(9, 0.5f);
  away->position[2] = kInf;
  ball(1, 0.5f);
  Instance *bad = ball(5, 0.5f);
  bad->position[1] = kNaN;
  ball(2, 0.5f);
  EXPECT_EQ(order_of(pass()), "2 1");
}

// by_dist orders farthest first and is total: a distance that is not a number counts as the
// farthest of all, so qsort always gets a consistent order.
TEST_F(WorldPass, ByDistIsATotalFarthestFirstOrder) {
  const struct {
    float a, b;
    int expect;
  } cases[] = {
      {20, 10, -1}, {10, 20, 1}, {5, 5, 0}, {kInf, 1e30f, -1}, {0, -0.0f, 0},
      {kNaN, kInf, -1}, {kInf, kNaN, 1}, {kNaN, kNaN, 0}, {kNaN, 0, -1},
  };
  for (const auto &c : cases) {
    TransparentEntry a{nullptr, c.a}, b{nullptr, c.b};
    EXPECT_EQ(by_dist(&a, &b), c.expect) << c.a << " vs " << c.b;
  }
  // A shuffled list with the awkward values sorts into one consistent order.
  std::vector<TransparentEntry> list;
  const float values[] = {3, kNaN, 10, kInf, 0, kNaN, 7, 1e30f, 3, 20};
  for (float v : values) list.push_back(TransparentEntry{nullptr, v});
  std::qsort(list.data(), list.size(), sizeof(TransparentEntry), by_dist);
  const float sorted[] = {kNaN, kNaN, kInf, 1e30f, 20, 10, 7, 3, 3, 0};
  for (size_t i = 0; i < list.size(); i++) {
    if (std::isnan(sorted[i])) {
      EXPECT_TRUE(std::isnan(list[i].dist)) << i;
    } else {
      EXPECT_EQ(list[i].dist, sorted[i]) << i;
    }
  }
}

// The transparent list starts at 64 entries and doubles. When it cannot grow, the part that
// needed the room is left out of the frame and the others are drawn; the warning is logged
// once however many frames it lasts, and the part comes back once the list can grow.
TEST_F(WorldPass, TransparentPartLeftOutWhenTheListCannotGrow) {
  for (int k = 1; k <= 65; k++) ball(k, 0.5f);
  const char *warning = "some transparent parts are not drawn";
  int before = warnings_with(warning);
  world_test_fail_growth(2); // the first growth (to 64) succeeds, the next fails
  for (int frame = 0; frame < 2; frame++) {
    std::vector<Stretch> runs = pass();
    EXPECT_EQ((int)runs.size(), 64);
    EXPECT_EQ(find_run(runs, "65"), nullptr);
    EXPECT_EQ(runs.front().what, "64");
  }
  EXPECT_EQ(warnings_with(warning), before + 1);
  world_test_fail_growth(0);
  std::vector<Stretch> runs = pass();
  EXPECT_EQ((int)runs.size(), 65);
  EXPECT_EQ(runs.front().what, "65");
}

// When the terrain caches cannot grow, the terrain is left out of the frame (parts and water
// are still drawn), the warning is logged once, and the terrain comes back once they can.
TEST_F(WorldPass, TerrainLeftOutWhenItsCachesCannotGrow) {
  terrain(4, 5, true);
  ball(1, 0);
  const char *warning = "the terrain is not drawn";
  int before = warnings_with(warning);
  world_test_fail_growth(1);
  EXPECT_EQ(order_of(pass()), "1 W");
  EXPECT_EQ(order_of(pass()), "1 W");
  EXPECT_EQ(warnings_with(warning), before + 1);
  world_test_fail_growth(0);
  EXPECT_EQ(order_of(pass()), "T 1 W");
}

// The clear colour: World's BackgroundColor in a 2D game, truncated to bytes and clamped;
// the sky blue otherwise, whatever BackgroundColor holds.
TEST_F(WorldPass, BackgroundColourIn2DAnd3D) {
  const struct {
    bool twoD;
    float r, g, b;
    Color expect;
  } cases[] = {
      {false, 0.5f, 0.25f, 1, {152, 196, 236, 255}},
      {true, 0.5f, 0.25f, 1, {127, 63, 255, 255}},
      {true, 2, -1, kNaN, {255, 0, 0, 255}},
  };
  for (const auto &c : cases) {
    set_2d(c.twoD);
    PropSlot *s = slot(g_engine.workspace, "BackgroundColor");
    s->v[0] = c.r, s->v[1] = c.g, s->v[2] = c.b;
    Color got = render_background();
    EXPECT_EQ(got.r, c.expect.r) << c.twoD;
    EXPECT_EQ(got.g, c.expect.g) << c.twoD;
    EXPECT_EQ(got.b, c.expect.b) << c.twoD;
    EXPECT_EQ(got.a, c.expect.a) << c.twoD;
  }
}

// begin_3d_aspect's projection, worked out by hand with near 0.1 and far 2500:
// perspective, fovy 70, aspect 1280 / 720: h = 0.1 tan 35 deg = 0.0700208, w = 0.1244813;
//   m0 = n / w = 0.803333, m5 = n / h = 1.428148, m10 = -2500.1 / 2499.9 = -1.00008,
//   m11 = -1, m14 = -2 x 2500 x 0.1 / 2499.9 = -0.200008, m15 = 0.
// orthographic, fovy 20 (the view is 20 studs high), aspect 2: h = 10, w = 20;
//   m0 = 2 / 40 = 0.05, m5 = 2 / 20 = 0.1, m10 = -2 / 2499.9 = -0.00080003, m11 = 0,
//   m14 = -2500.1 / 2499.9 = -1.00008, m15 = 1.
// begin_3d on the 1280 x 720 screen gives the perspective one. EndMode3D restores the projection.
TEST_F(WorldPass, Begin3DMatricesForPerspectiveAndOrthographicCameras) {
  const struct {
    int projection;
    float fovy, aspect;
    bool fromScreen;
    float m0, m5, m10, m11, m14, m15;
  } cases[] = {
      {CAMERA_PERSPECTIVE, 70, 1280.0f / 720.0f, false, 0.803333f, 1.428148f, -1.000080f, -1, -0.200008f, 0},
      {CAMERA_PERSPECTIVE, 70, 0, true, 0.803333f, 1.428148f, -1.000080f, -1, -0.200008f, 0},
      {CAMERA_ORTHOGRAPHIC, 20, 2, false, 0.05f, 0.1f, -0.00080003f, 0, -1.00008f, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.projection * 10 + c.fromScreen);
    rlSetMatrixProjection(MatrixIdentity());
    Camera3D cam{};
    cam.position = Vector3{10, 0, 0};
    cam.target = Vector3{0, 0, 0};
    cam.up = Vector3{0, 1, 0};
    cam.fovy = c.fovy;
    cam.projection = c.projection;
    if (c.fromScreen) begin_3d(cam);
    else begin_3d_aspect(cam, c.aspect);
    Matrix p = rlGetMatrixProjection();
    EXPECT_NEAR(p.m0, c.m0, 1e-5);
    EXPECT_NEAR(p.m5, c.m5, 1e-5);
    EXPECT_NEAR(p.m10, c.m10, 1e-6);
    EXPECT_NEAR(p.m11, c.m11, 1e-7);
    EXPECT_NEAR(p.m14, c.m14, 1e-5);
    EXPECT_NEAR(p.m15, c.m15, 1e-7);
    EXPECT_NEAR(p.m8, 0, 1e-7);
    EXPECT_NEAR(p.m9, 0, 1e-7);
    // The view from (10, 0, 0) towards the origin: forward +X, right -Z, up +Y. The origin lies
    // 10 ahead; (0, 0, -1) one to the right; (10, 1, 0) one above the eye.
    Matrix v = rlGetMatrixModelview();
    const struct {
      Vector3 world, view;
    } points[] = {{{0, 0, 0}, {0, 0, -10}}, {{0, 0, -1}, {1, 0, -10}}, {{10, 1, 0}, {0, 1, 0}}};
    for (const auto &pt : points) {
      Vector3 got = Vector3Transform(pt.world, v);
      EXPECT_NEAR(got.x, pt.view.x, 1e-5);
      EXPECT_NEAR(got.y, pt.view.y, 1e-5);
      EXPECT_NEAR(got.z, pt.view.z, 1e-5);
    }
    EndMode3D();
    Matrix after = rlGetMatrixProjection();
    EXPECT_FLOAT_EQ(after.m0, 1);
    EXPECT_FLOAT_EQ(after.m10, 1);
    EXPECT_FLOAT_EQ(after.m14, 0);
  }
}

} // namespace
