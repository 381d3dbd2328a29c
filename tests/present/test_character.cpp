// test_character.cpp - The character renderer on the graphics layer's capture backend: where the
// limbs hang in each pose (limb centres worked out by hand from the joint, the swing about X and
// the side angle about Z), colours, translucency and depth writes, held tools, NPC views, the
// head mesh with its face, the head tests and the clothing rectangles; and a golden picture of
// avatars in every clothing style on headless OpenGL.
#include "avatars.h"

#include "drawcapture.h"
#include "api_humanoid.h"
#include "assets.h"
#include "clothing.h"
#include "gfx_test.h"
#include "instance.h"
#include "lua.h"
#include "parts.h"
#include "props.h"
#include "render.h"
#include "rlgl.h"
#include "scratchgame.h"
#include "sim.h"
#include "simstate.h"
#include "smoke_scene.h"
#include "startup.h"
#include "state.h"
#include "testinst.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// A colour as the capture records it, for grouping vertices.
uint32_t key(Color c) { return c.r | c.g << 8 | c.b << 16 | (uint32_t)c.a << 24; }

// The bytes draw calls carry for a 0..1 colour at alpha a while shade passes colours through
// (a 2D game), where each limb is told apart by its BodyColors colour.
uint32_t plain(const float rgb[3], float a = 1) { return shade(rgb[0], rgb[1], rgb[2], a, Vector3{0, 1, 0}); }

struct Group {
  int count = 0;
  float sum[3] = {0, 0, 0};
  float centre(int i) const { return sum[i] / count; }
};

// Vertices of the recorded triangle draws by colour: a box's 36 vertices average to its centre.
using Draws = std::vector<GfxDrawCall>;

std::map<uint32_t, Group> triangles_by_colour(const Draws &draws) {
  std::map<uint32_t, Group> out;
  for (const GfxDrawCall &d : draws) {
    if (d.mode != RL_TRIANGLES) continue;
    for (size_t i = 0; i < d.positions.size(); i++) {
      Group &g = out[key(d.colors[i])];
      g.count++;
      g.sum[0] += d.positions[i].x, g.sum[1] += d.positions[i].y, g.sum[2] += d.positions[i].z;
    }
  }
  return out;
}

// Vertices of every kind of primitive.
int all_vertices(const Draws &draws) {
  return count_vertices(draws, RL_TRIANGLES) + count_vertices(draws, RL_QUADS) + count_vertices(draws, RL_LINES);
}

struct CharacterTest : ::testing::Test, ScratchGame {
  lua_State *L = nullptr;

  virtual void open_window() {
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    InitWindow(64, 64, "character");
  }
  void SetUp() override {
    make("vek_character_test_");
    testing::internal::CaptureStdout();
    int ok = engine_init_edit(game.c_str(), VEK_RUNTIME_DIR);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(ok, 1);
    L = engine_state();
    open_window();
    render_default_light(&g_wl);
    flat2d = 1;  // plain colours: each limb is found by its own
    g_engine.time = 0;  // no idle sway: sin(2 x 0) = 0
    g_char_alpha = 1;
    g_air = 0;
  }
  void TearDown() override {
    gfx_capture_end();
    asset_unload_all();
    CloseWindow();
    flat2d = fullbright = 0;
    g_char_alpha = 1;
    g_air = 0;
    g_engine.character = CharacterState{};
    g_sim.npcs.nviews = 0;
    engine_shutdown();
    remove();
  }

  Instance *make_inst(const char *cls, const char *name, Instance *parent) {
    return test_make_inst(L, cls, name, parent);
  }
  void set_color(Instance *inst, const char *prop, const float rgb[3]) {
    PropSlot *s = prop_edit(inst, prop_intern(prop));
    ASSERT_NE(s, nullptr) << prop;
    for (int i = 0; i < 3; i++) s->v[i] = rgb[i];
  }
  void set_text(Instance *inst, const char *prop, const char *text) {
    int slot = prop_slot(inst, prop_intern(prop));
    ASSERT_GE(slot, 0) << prop;
    prop_set_string(inst, slot, text);
  }
  // A character model in World with a Humanoid and BodyColors of distinct colours.
  Instance *avatar(const char *name) {
    Instance *m = make_inst("Model", name, g_engine.workspace);
    make_inst("Humanoid", nullptr, m);
    Instance *bc = make_inst("BodyColors", nullptr, m);
    for (int i = 0; i < 6; i++) set_color(bc, kProps[i], kColors[i]);
    return m;
  }
  // A Tool with a Handle part in the model; the Handle is returned.
  Instance *give_tool(Instance *model) {
    Instance *tool = make_inst("Tool", nullptr, model);
    Instance *handle = make_inst("Part", "Handle", tool);
    handle->size[0] = 0.2f, handle->size[1] = 0.2f, handle->size[2] = 2;
    return handle;
  }
  // The scripts' pose table: limb poses (x, y, z, weight) of one model.
  void set_poses(Instance *model, const std::vector<std::pair<const char *, std::vector<double>>> &limbs) {
    lua_pushcfunction(L, l_setPoses);
    lua_newtable(L);
    inst_push(L, model);
    lua_newtable(L);
    for (const auto &[limb, v] : limbs) {
      lua_newtable(L);
      for (size_t i = 0; i < v.size(); i++) {
        lua_pushnumber(L, v[i]);
        lua_rawseti(L, -2, (lua_Integer)i + 1);
      }
      lua_setfield(L, -2, limb);
    }
    lua_rawset(L, -3);
    ASSERT_EQ(lua_pcall(L, 1, 0, 0), LUA_OK);
  }
  // The model becomes the local character, alive, its torso centre at its root part.
  void make_local(Instance *model, const float pos[3], float yaw) {
    Instance *rootPart = make_inst("Part", "HumanoidRootPart", model);
    std::memcpy(rootPart->position, pos, sizeof rootPart->position);
    rootPart->transparency = 1;
    CharacterState &c = g_engine.character;
    c = CharacterState{};
    c.model = model, c.root = rootPart, c.humanoid = inst_find_class(model, "Humanoid");
    c.alive = 1, c.yaw = yaw;
  }

  static constexpr const char *kProps[6] = {"HeadColor3",    "TorsoColor3",    "RightArmColor3",
                                            "LeftArmColor3", "RightLegColor3", "LeftLegColor3"};
  static constexpr float kColors[6][3] = {{1, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {1, 0, 1}, {0, 1, 1}};
};

// Limb centres of one body, by the limb colours of avatar().
struct Limbs {
  float c[4][3];  // right arm, left arm, right leg, left leg
};

Limbs limbs_of(const Draws &draws) {
  auto groups = triangles_by_colour(draws);
  Limbs out{};
  for (int i = 0; i < 4; i++) {
    const Group &g = groups[plain(CharacterTest::kColors[2 + i])];
    EXPECT_EQ(g.count, 36) << "limb " << i;
    for (int k = 0; k < 3; k++) out.c[i][k] = g.count ? g.centre(k) : NAN;
  }
  return out;
}

TEST_F(CharacterTest, PosesPlaceTheLimbs) {
  // A limb's centre is its joint minus R x (0, 1, 0), R = Rx(swing) Rz(side):
  // Rx(a) (0, 1, 0) = (0, cos a, sin a). Joints: arms (-+1.5, 1, 0), legs (-+0.5, -1, 0).
  const float c29 = std::cos(-2.9f), s29 = std::sin(-2.9f), c157 = std::cos(-1.57f), s157 = std::sin(-1.57f);
  const float c03 = std::cos(-0.3f), s03 = std::sin(-0.3f), c09 = std::cos(0.9f), s09 = std::sin(0.9f);
  const float c26 = std::cos(-2.6f), s26 = std::sin(-2.6f), c06 = std::cos(-0.6f), s06 = std::sin(-0.6f);
  struct Case {
    const char *what;
    float air, walkPhase, walkBlend;
    int seated, climbing, tool;
    std::vector<std::pair<const char *, std::vector<double>>> poses;
    float yaw;
    float want[4][3];
    double time = 0;  // game time, for the idle sway 0.06 sin(2 t) x (1 - walk blend)
  } cases[] = {
      {"standing still: every limb hangs straight down", 0, 0, 0, 0, 0, 0, {}, 0,
       {{-1.5f, 0, 0}, {1.5f, 0, 0}, {-0.5f, -2, 0}, {0.5f, -2, 0}}},
      // air 1: arms -2.9 (raised, a little forward), right leg -0.35, left leg 0.25
      {"airborne", 1, 0, 0, 0, 0, 0, {}, 0,
       {{-1.5f, 1 - c29, -s29},
        {1.5f, 1 - c29, -s29},
        {-0.5f, -1 - std::cos(-0.35f), -std::sin(-0.35f)},
        {0.5f, -1 - std::cos(0.25f), -std::sin(0.25f)}}},
      // walk phase pi/2 at full blend: h = 0.9; right arm -0.9, left arm 0.9, right leg 0.9, left leg -0.9
      {"mid-stride", 0, 1.5707964f, 1, 0, 0, 0, {}, 0,
       {{-1.5f, 1 - c09, s09}, {1.5f, 1 - c09, -s09}, {-0.5f, -1 - c09, -s09}, {0.5f, -1 - c09, s09}}},
      // seated: legs -1.57 (forward), arms -0.3; the seated pose replaces the airborne one
      {"seated", 1, 0, 0, 1, 0, 0, {}, 0,
       {{-1.5f, 1 - c03, -s03}, {1.5f, 1 - c03, -s03}, {-0.5f, -1 - c157, -s157}, {0.5f, -1 - c157, -s157}}},
      // climbing without vertical speed: arms -2.6, legs -0.6
      {"climbing", 0, 0, 0, 0, 1, 0, {}, 0,
       {{-1.5f, 1 - c26, -s26}, {1.5f, 1 - c26, -s26}, {-0.5f, -1 - c06, -s06}, {0.5f, -1 - c06, -s06}}},
      // a tool keeps the right arm forward (-1.57) even mid-stride
      {"holding a tool while walking", 0, 1.5707964f, 1, 0, 0, 1, {}, 0,
       {{-1.5f, 1 - c157, -s157}, {1.5f, 1 - c09, -s09}, {-0.5f, -1 - c09, -s09}, {0.5f, -1 - c09, s09}}},
      // script x = 90 at weight 1: swing -pi/2, the arm points forward
      {"script pose x = 90", 0, 0, 0, 0, 0, 0, {{"Right Arm", {90, 0, 0, 1}}}, 0,
       {{-1.5f, 1, 1}, {1.5f, 0, 0}, {-0.5f, -2, 0}, {0.5f, -2, 0}}},
      // z = 90 on both arms: right side -pi/2, Rz(-pi/2) (0, 1, 0) = (1, 0, 0); the left arm's
      // side is negated, so both rise outward
      {"script pose z = 90 on both arms", 0, 0, 0, 0, 0, 0, {{"Right Arm", {0, 0, 90, 1}}, {"Left Arm", {0, 0, 90, 1}}}, 0,
       {{-2.5f, 1, 0}, {2.5f, 1, 0}, {-0.5f, -2, 0}, {0.5f, -2, 0}}},
      // weight 0.5 goes half way: swing -pi/4
      {"half-weight script pose", 0, 0, 0, 0, 0, 0, {{"Right Leg", {90, 0, 0, 0.5}}}, 0,
       {{-1.5f, 0, 0}, {1.5f, 0, 0}, {-0.5f, -1 - std::cos(0.7853982f), std::sin(0.7853982f)}, {0.5f, -2, 0}}},
      // a weight-1 script pose overrides the tool pose; weight 0 leaves the rest alone
      {"script pose over the tool", 0, 0, 0, 0, 0, 1, {{"Right Arm", {0, 0, 0, 1}}, {"Left Arm", {90, 0, 0, 0}}}, 0,
       {{-1.5f, 0, 0}, {1.5f, 0, 0}, {-0.5f, -2, 0}, {0.5f, -2, 0}}},
      // at t = pi/4 the sway is 0.06: both arms swing -0.06, the legs stay
      {"idle sway", 0, 0, 0, 0, 0, 0, {}, 0,
       {{-1.5f, 1 - std::cos(0.06f), std::sin(0.06f)}, {1.5f, 1 - std::cos(0.06f), std::sin(0.06f)}, {-0.5f, -2, 0},
        {0.5f, -2, 0}},
       0.7853981633974483},
      // yaw pi/2: the body frame turns (x, y, z) into (z, y, -x)
      {"turned a quarter", 0, 0, 0, 0, 0, 0, {}, 1.5707964f,
       {{0, 0, 1.5f}, {0, 0, -1.5f}, {0, -2, 0.5f}, {0, -2, -0.5f}}},
  };
  for (const Case &c : cases) {
    Instance *m = avatar("Dummy");
    if (c.tool) give_tool(m);
    set_poses(m, c.poses);
    const float pos[3] = {0, 0, 0};
    make_local(m, pos, c.yaw);
    g_engine.character.walk_phase = c.walkPhase;
    g_engine.character.walk_blend = c.walkBlend;
    g_engine.character.climbing = c.climbing;
    g_air = c.air;
    g_engine.time = c.time;
    if (c.seated) g_engine.character.seat = make_inst("Seat", nullptr, g_engine.workspace);
    Limbs got = limbs_of(capture_draws([] { draw_character(0); }));
    for (int i = 0; i < 4; i++)
      for (int k = 0; k < 3; k++) EXPECT_NEAR(got.c[i][k], c.want[i][k], 2e-3) << c.what << ", limb " << i << " axis " << k;
    set_parent_raw(L, m, nullptr);
  }
}

TEST_F(CharacterTest, HumanoidSitSeatsTheLocalCharacterWithoutASeatPart) {
  Instance *m = avatar("Sitter");
  const float pos[3] = {0, 0, 0};
  make_local(m, pos, 0);
  prop_edit(g_engine.character.humanoid, prop_intern("Sit"))->v[0] = 1;
  Limbs got = limbs_of(capture_draws([] { draw_character(0); }));
  EXPECT_NEAR(got.c[2][2], 1, 2e-3) << "legs point forward";
  EXPECT_NEAR(got.c[2][1], -1, 2e-3);
}

TEST_F(CharacterTest, DefaultColoursWithoutBodyColors) {
  Instance *m = make_inst("Model", "Plain", g_engine.workspace);
  const float pos[3] = {0, 5, 0};
  auto groups = triangles_by_colour(capture_draws([&] { draw_character_preview(m, pos, 0); }));
  const float grey[3] = {242 / 255.0f, 242 / 255.0f, 242 / 255.0f}, dark[3] = {27 / 255.0f, 27 / 255.0f, 30 / 255.0f};
  EXPECT_EQ(groups[plain(dark)].count, 36) << "the torso";
  EXPECT_EQ(groups[plain(grey)].count, 4 * 36 + 3120) << "four limbs and the head";
  EXPECT_NEAR(groups[plain(dark)].centre(1), 5, 1e-4);
  EXPECT_EQ(groups.size(), 2u);
}

TEST_F(CharacterTest, TranslucentLocalBodyDrawsNoClothingAndWritesNoDepth) {
  struct Case {
    float alpha;
    int hide;
    int wantBody;        // box and head vertices
    int wantQuads;       // clothing and face vertices
    bool wantDepthMask;  // of the body's draws
  } cases[] = {
      // 5 boxes and the head; 24 vertices on each of 5 clothed boxes (the shirt on the torso and
      // arms, the pants on the legs) and the 12 face quads
      {1, 0, 5 * 36 + 3120, 5 * 24 + 48, true},
      {0.5f, 0, 5 * 36 + 3120, 48, false},
      {0.011f, 0, 5 * 36 + 3120, 48, false},
      {0.01f, 0, 0, 0, false},
      {1, 1, 0, 0, false},
  };
  for (const Case &c : cases) {
    Instance *m = avatar("Ghost");
    set_text(make_inst("Shirt", nullptr, m), "ShirtTemplate", "vek:shirt:1:ff0000");
    set_text(make_inst("Pants", nullptr, m), "PantsTemplate", "vek:pants:1:0000ff");
    const float pos[3] = {0, 0, 0};
    make_local(m, pos, 0);
    g_char_alpha = c.alpha;
    const Draws cap = capture_draws([&] { draw_character(c.hide); });
    EXPECT_EQ(count_vertices(cap, RL_TRIANGLES), c.wantBody) << c.alpha;
    EXPECT_EQ(count_vertices(cap, RL_QUADS), c.wantQuads) << c.alpha;
    for (const GfxDrawCall &d : cap) {
      EXPECT_EQ(d.depthMask, c.wantDepthMask) << c.alpha;
      for (Color col : d.colors)
        if (d.mode == RL_TRIANGLES) {
          EXPECT_EQ(col.a, (unsigned char)(c.alpha * 255)) << c.alpha;
        }
    }
    EXPECT_EQ(bodyA, 1.0f);
    // Depth writes are on again for whatever is drawn next.
    const Draws after = capture_draws([] {
      rlBegin(RL_TRIANGLES);
      for (int i = 0; i < 3; i++) rlVertex3f((float)i, 0, 0);
      rlEnd();
    });
    ASSERT_EQ(after.size(), 1u);
    EXPECT_TRUE(after[0].depthMask);
    set_parent_raw(L, m, nullptr);
  }
}

TEST_F(CharacterTest, HeldToolFollowsTheHandEvenWhenTheBodyIsHidden) {
  // Tool pose: right arm swing -1.57 about X; hand = arm centre + R (0, -1, 0)
  // = joint - 2 R (0, 1, 0) = (-1.5, 1 - 2 cos(-1.57), -2 sin(-1.57)) from the torso centre.
  // The handle turns with H = R Rx(-90 deg) = Rx(-1.57 - pi/2), and the grip's offset p moves it
  // by -H p: for p = (0, 0, -1), H p = (0, sin(a), -cos(a)) with a = -1.57 - pi/2, about one
  // stud forward, so the handle sits one stud back towards the body.
  const float a = -1.57f - 1.5707964f;
  struct Case {
    const char *what;
    int hide;
    int grip;
    float yaw;
    float want[3];  // relative to the torso centre (10, 3, -4)
  } cases[] = {
      {"visible body", 0, 0, 0, {-1.5f, 1 - 2 * std::cos(-1.57f), -2 * std::sin(-1.57f)}},
      {"hidden body", 1, 0, 0, {-1.5f, 1 - 2 * std::cos(-1.57f), -2 * std::sin(-1.57f)}},
      {"grip one stud along the handle", 1, 1, 0,
       {-1.5f, 1 - 2 * std::cos(-1.57f) - std::sin(a), -2 * std::sin(-1.57f) + std::cos(a)}},
      // yaw pi: the body frame turns (x, y, z) into (-x, y, -z)
      {"facing back", 1, 0, 3.1415927f, {1.5f, 1 - 2 * std::cos(-1.57f), 2 * std::sin(-1.57f)}},
  };
  for (const Case &c : cases) {
    Instance *m = avatar("Holder");
    Instance *handle = give_tool(m);
    if (c.grip) {
      const float grip[12] = {0, 0, -1, 1, 0, 0, 0, 1, 0, 0, 0, 1};
      Instance *tool = handle->parent;
      prop_set_floats(tool, prop_slot(tool, prop_intern("Grip")), grip, 12);
    }
    const float pos[3] = {10, 3, -4};
    make_local(m, pos, c.yaw);
    const Draws cap = capture_draws([&] { draw_character(c.hide); });
    if (c.hide) {
      EXPECT_EQ(all_vertices(cap), 0) << c.what;
    }
    for (int k = 0; k < 3; k++) EXPECT_NEAR(handle->position[k], pos[k] + c.want[k], 2e-3) << c.what << " axis " << k;
    set_parent_raw(L, m, nullptr);
  }
}

TEST_F(CharacterTest, PartBuiltLocalCharacterOnlyPlacesItsTool) {
  Instance *m = avatar("Built");
  Instance *handle = give_tool(m);
  Instance *arm = make_inst("Part", "Right Arm", m);
  arm->position[0] = 4, arm->position[1] = 2, arm->position[2] = 1;
  const float pos[3] = {0, 0, 0};
  make_local(m, pos, 0);
  sim_char_rig_reset(m);  // the rig is the local character's: its limb parts count
  ASSERT_EQ(sim_char_part_body(), 1);
  const Draws cap = capture_draws([] { draw_character(0); });
  EXPECT_EQ(all_vertices(cap), 0);
  // Unrotated arm part: the hand is one stud below its centre.
  EXPECT_NEAR(handle->position[0], 4, 1e-4);
  EXPECT_NEAR(handle->position[1], 1, 1e-4);
  EXPECT_NEAR(handle->position[2], 1, 1e-4);
  sim_char_rig_reset(nullptr);
}

TEST_F(CharacterTest, NonPlayerBodiesAndForceFields) {
  struct Case {
    const char *what;
    int alive, forceField, visible;
    int wantBody, wantBall;
  } cases[] = {
      {"alive", 1, 0, 0, 5 * 36 + 3120, 0},
      {"alive in a force field", 1, 1, 1, 5 * 36 + 3120, 1440},
      {"an invisible force field", 1, 1, 0, 5 * 36 + 3120, 0},
      {"dead", 0, 1, 1, 0, 0},
  };
  for (const Case &c : cases) {
    Instance *m = avatar("Npc");
    Instance *rootPart = make_inst("Part", "HumanoidRootPart", m);
    rootPart->position[0] = 20, rootPart->position[1] = 3;
    if (c.forceField) prop_edit(make_inst("ForceField", nullptr, m), prop_intern("Visible"))->v[0] = c.visible;
    sim_npc_views_still();
    ASSERT_EQ(g_sim.npcs.nviews, 1) << c.what;
    ASSERT_EQ(g_sim.npcs.views[0].needs_body, 1) << c.what;
    g_sim.npcs.views[0].alive = c.alive;
    const Draws cap = capture_draws([] { draw_character(0); });
    const float ff[3] = {0.45f, 0.7f, 1.0f};
    int ball = 0, body = 0;
    for (const GfxDrawCall &d : cap)
      for (size_t i = 0; i < d.colors.size(); i++) {
        Color col = d.colors[i];
        uint32_t want = plain(ff, 0.16f);
        if ((key(col) & 0xffffff) == (want & 0xffffff) && d.mode == RL_TRIANGLES) {
          ball++;
          EXPECT_FALSE(d.depthMask) << c.what;
          EXPECT_NEAR(d.positions[i].y, 3 - 0.4f, 3.4f + 1e-3) << c.what;
        } else if (d.mode == RL_TRIANGLES) {
          body++;
        }
      }
    EXPECT_EQ(body, c.wantBody) << c.what;
    EXPECT_EQ(ball, c.wantBall) << c.what;
    EXPECT_EQ(fullbright, 0);
    set_parent_raw(L, m, nullptr);
  }
}

TEST_F(CharacterTest, HeadIsA3120VertexRoundedBlockWithItsFace) {
  flat2d = 0;
  Texture2D *face = render_face_texture();
  const float centre[3] = {1, 2, 3};
  const float I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const Draws cap = capture_draws([&] { draw_head(centre, I, 0.5f, 0.5f, 0.5f, face); });
  ASSERT_EQ(cap.size(), 2u);
  const GfxDrawCall &head = cap[0], &strip = cap[1];
  EXPECT_EQ(head.mode, RL_TRIANGLES);
  EXPECT_EQ(head.vertexCount, 3120);
  float lo = 1e9f, hi = -1e9f, rmax = 0;
  for (Vector3 p : head.positions) {
    lo = std::fmin(lo, p.y - 2), hi = std::fmax(hi, p.y - 2);
    rmax = std::fmax(rmax, std::hypot(p.x - 1, p.z - 3));
  }
  EXPECT_NEAR(lo, -0.575f, 1e-5);
  EXPECT_NEAR(hi, 0.575f, 1e-5);
  EXPECT_NEAR(rmax, 0.62f, 1e-5);
  // The top is lit by the sun straight from above, the bottom from below only by the ambient
  // light: 0.5 x (0.62 + 0.38 x 0.82) x 255 = 118 and 0.5 x (0.62 - 0.12) x 255 = 63.
  EXPECT_EQ(head.colors[0].r, 63) << "the first band is the flat bottom";
  EXPECT_EQ(head.colors.back().r, 118) << "the last band is the flat top";

  EXPECT_EQ(strip.mode, RL_QUADS);
  EXPECT_EQ(strip.vertexCount, 48);
  EXPECT_EQ(strip.textureId, face->id);
  // Quad 0 starts at angle -0.575 at the top with texture coordinate (1, 0); quad 11 ends at
  // 0.575 with (0, 0); everything on the cylinder of radius 0.624.
  EXPECT_NEAR(strip.positions[0].x - 1, 0.624f * std::sin(-0.575f), 1e-5);
  EXPECT_NEAR(strip.positions[0].y - 2, 0.42f, 1e-5);
  EXPECT_NEAR(strip.texcoords[0].x, 1, 1e-6);
  EXPECT_NEAR(strip.texcoords[1].y, 1, 1e-6);
  EXPECT_NEAR(strip.positions[1].y - 2, -0.46f, 1e-5);
  EXPECT_NEAR(strip.positions[47].x - 1, 0.624f * std::sin(0.575f), 1e-5);
  EXPECT_NEAR(strip.texcoords[47].x, 0, 1e-6);
  for (Vector3 p : strip.positions) EXPECT_NEAR(std::hypot(p.x - 1, p.z - 3), 0.624f, 1e-5);
  // White lit for the front normal (0, 0, 1): 0.62 + 0.38 x 0.38 = 0.7644 -> 194.
  EXPECT_EQ(strip.colors[0].r, 194);

  // At bodyA 0.01 nothing; without a face only the head.
  bodyA = 0.01f;
  EXPECT_EQ(capture_draws([&] { draw_head(centre, I, 1, 1, 1, face); }).size(), 0u);
  bodyA = 1;
  EXPECT_EQ(all_vertices(capture_draws([&] { draw_head(centre, I, 1, 1, 1, nullptr); })), 3120);
}

TEST_F(CharacterTest, AvatarHeadCarriesTheModelsFaceDecal) {
  Instance *m = avatar("Faced");
  Instance *decal = make_inst("Decal", "face", m);
  set_text(decal, "Texture", "vek:shirt:0:00ff00");  // any loadable texture
  Texture2D *want = asset_texture("vek:shirt:0:00ff00");
  ASSERT_NE(want, nullptr);
  const float pos[3] = {0, 0, 0};
  const Draws cap = capture_draws([&] { draw_character_preview(m, pos, 0); });
  std::vector<unsigned int> quadTextures;
  for (const GfxDrawCall &d : cap)
    if (d.mode == RL_QUADS && d.vertexCount) quadTextures.push_back(d.textureId);
  ASSERT_EQ(quadTextures.size(), 1u);
  EXPECT_EQ(quadTextures[0], want->id);
  // Without the decal, the default face.
  set_parent_raw(L, decal, nullptr);
  const Draws plainCap = capture_draws([&] { draw_character_preview(m, pos, 0); });
  unsigned int got = 0;
  for (const GfxDrawCall &d : plainCap)
    if (d.mode == RL_QUADS && d.vertexCount) got = d.textureId;
  EXPECT_EQ(got, render_face_texture()->id);
}

TEST_F(CharacterTest, PartBuiltHeadsDrawAsCharacterHeads) {
  Texture2D *faceTex = asset_texture("vek:shirt:0:00ff00");  // any loadable texture
  ASSERT_NE(faceTex, nullptr);
  struct Case {
    const char *what;
    int humanoid, specialMesh;
    float transparency, faceTransparency;
    int wantHead, wantFace;  // 3120 triangle vertices and 48 face vertices, or a 36-vertex box
  } cases[] = {
      {"a character head with its face", 1, 0, 0, 0, 1, 1},
      {"a half transparent head", 1, 0, 0.5f, 0, 1, 1},
      {"a fully transparent face decal", 1, 0, 0, 1, 1, 0},
      {"a head with a SpecialMesh", 1, 1, 0, 0, 0, 0},
      {"a Head outside a character", 0, 0, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    Instance *m = avatar("Built");  // its HeadColor3 is yellow
    if (!c.humanoid) set_parent_raw(L, inst_find_class(m, "Humanoid"), nullptr);
    Instance *head = make_inst("Part", "Head", m);
    head->position[1] = 5;
    head->size[0] = 2, head->size[1] = 1, head->size[2] = 1;
    head->transparency = c.transparency;
    if (c.specialMesh) make_inst("SpecialMesh", nullptr, head);
    Instance *decal = make_inst("Decal", "face", head);
    set_text(decal, "Texture", "vek:shirt:0:00ff00");
    prop_edit(decal, prop_intern("Transparency"))->v[0] = c.faceTransparency;
    bodyA = 1;
    const Draws cap = capture_draws([&] { draw_part(head); });
    EXPECT_EQ(bodyA, 1.0f) << c.what;
    EXPECT_EQ(count_vertices(cap, RL_TRIANGLES), c.wantHead ? 3120 : 36) << c.what;
    EXPECT_EQ(count_vertices(cap, RL_QUADS), c.wantFace ? 48 : 0) << c.what;
    auto groups = triangles_by_colour(cap);
    EXPECT_EQ(groups[plain(kColors[0], 1 - c.transparency)].count, c.wantHead ? 3120 : 36) << c.what;
    for (const GfxDrawCall &d : cap) {
      if (d.mode != RL_QUADS || !d.vertexCount) continue;
      EXPECT_EQ(d.textureId, faceTex->id) << c.what;
      // Turned half a turn: the face is on the part's -Z side.
      for (Vector3 p : d.positions) EXPECT_LT(p.z, -0.5f) << c.what;
    }
    set_parent_raw(L, m, nullptr);
  }
}

TEST_F(CharacterTest, HeadAndFaceTests) {
  struct Case {
    const char *what;
    const char *cls, *name;
    int shape, humanoid, specialMesh;
    int want;
  } cases[] = {
      {"a head", "Part", "Head", 0, 1, 0, 1},
      {"a ball head", "Part", "Head", 1, 1, 0, 0},
      {"a meshed head", "Part", "Head", 0, 1, 1, 0},
      {"no Humanoid beside it", "Part", "Head", 0, 0, 0, 0},
      {"another name", "Part", "head", 0, 1, 0, 0},
      {"a wedge", "WedgePart", "Head", 0, 1, 0, 0},
      {"a MeshPart", "MeshPart", "Head", 0, 1, 0, 0},
  };
  for (const Case &c : cases) {
    Instance *m = make_inst("Model", "M", g_engine.workspace);
    if (c.humanoid) make_inst("Humanoid", nullptr, m);
    Instance *head = make_inst(c.cls, c.name, m);
    head->shape = c.shape;
    if (c.specialMesh) make_inst("SpecialMesh", nullptr, head);
    EXPECT_EQ(character_head(head), c.want) << c.what;
    Instance *face = make_inst("Decal", "face", head);
    Instance *other = make_inst("Decal", "Face", head);
    Instance *tex = make_inst("Texture", "face", head);
    EXPECT_EQ(render_is_character_face(face), c.want) << c.what;
    EXPECT_EQ(render_is_character_face(other), 0) << c.what;
    EXPECT_EQ(render_is_character_face(tex), 0) << c.what;
    set_parent_raw(L, m, nullptr);
  }
  EXPECT_EQ(character_head(nullptr), 0);
  EXPECT_EQ(render_is_character_face(nullptr), 0);
}

TEST_F(CharacterTest, ClothesPreviewUsesTheKindsRectangles) {
  Texture2D *tex = asset_texture("vek:shirt:2:336699");
  ASSERT_NE(tex, nullptr);
  struct Case {
    int kind;
    const ClothesRect *rects;
  } cases[] = {{0, T_TORSO}, {1, T_RIGHT}, {2, T_LEFT}, {7, T_LEFT}};
  for (const Case &c : cases) {
    fullbright = 0;
    const Draws cap = capture_draws([&] { render_clothes_preview(tex, c.kind, 10, 0, 0, 2, 2, 1); });
    EXPECT_EQ(fullbright, 0) << "restored";
    ASSERT_EQ(cap.size(), 1u);
    const GfxDrawCall &d = cap[0];
    EXPECT_EQ(d.textureId, tex->id);
    ASSERT_EQ(d.vertexCount, 24);
    for (int f = 0; f < 6; f++) {
      const ClothesRect &r = c.rects[f];
      // Corners (-1, -1), (-1, 1), (1, 1), (1, -1) in (across, down): (s0, t0), (s0, t1), (s1, t1), (s1, t0).
      float s0 = r.x / 585.0f, s1 = (r.x + r.w) / 585.0f, t0 = r.y / 559.0f, t1 = (r.y + r.h) / 559.0f;
      const Vector2 want[4] = {{s0, t0}, {s0, t1}, {s1, t1}, {s1, t0}};
      for (int k = 0; k < 4; k++) {
        EXPECT_NEAR(d.texcoords[f * 4 + k].x, want[k].x, 1e-6) << c.kind << " face " << f;
        EXPECT_NEAR(d.texcoords[f * 4 + k].y, want[k].y, 1e-6) << c.kind << " face " << f;
      }
      // Unlit white: fullbright's 1.12 clamps to 255 on every face.
      EXPECT_EQ(key(d.colors[f * 4]), 0xffffffffu);
    }
    // The +X face lies 0.012 outside the box (half width 1); its first corner is its back top
    // (across -Z, down -Y): (11.012, 1, 0.5).
    EXPECT_NEAR(d.positions[0].x, 11.012f, 1e-5);
    EXPECT_NEAR(d.positions[0].y, 1, 1e-5);
    EXPECT_NEAR(d.positions[0].z, 0.5f, 1e-5);
  }
  EXPECT_EQ(capture_draws([] { render_clothes_preview(nullptr, 0, 0, 0, 0, 2, 2, 1); }).size(), 0u);
}

TEST_F(CharacterTest, ShirtGraphicCoversTheFrontOnly) {
  Instance *m = avatar("Graphic");
  set_text(make_inst("ShirtGraphic", nullptr, m), "Graphic", "vek:pants:4:000000");
  // A face of its own: the default face lives on from an earlier window, whose texture ids the
  // capture backend hands out again.
  set_text(make_inst("Decal", "face", m), "Texture", "vek:shirt:0:000000");
  Texture2D *g = asset_texture("vek:pants:4:000000");
  ASSERT_NE(g, nullptr);
  const float pos[3] = {0, 0, 0};
  const Draws cap = capture_draws([&] { draw_character_preview(m, pos, 0); });
  const GfxDrawCall *graphic = nullptr;
  for (const GfxDrawCall &d : cap)
    if (d.mode == RL_QUADS && d.textureId == g->id) graphic = &d;
  ASSERT_NE(graphic, nullptr);
  ASSERT_EQ(graphic->vertexCount, 4);
  // The front face at z = 0.5 + 0.012, 0.8 of the 2 x 2 front, the whole image.
  const float want[4][4] = {{-0.8f, 0.8f, 0, 0}, {-0.8f, -0.8f, 0, 1}, {0.8f, -0.8f, 1, 1}, {0.8f, 0.8f, 1, 0}};
  for (int k = 0; k < 4; k++) {
    EXPECT_NEAR(graphic->positions[k].x, want[k][0], 1e-5);
    EXPECT_NEAR(graphic->positions[k].y, want[k][1], 1e-5);
    EXPECT_NEAR(graphic->positions[k].z, 0.512f, 1e-5);
    EXPECT_NEAR(graphic->texcoords[k].x, want[k][2], 1e-6);
    EXPECT_NEAR(graphic->texcoords[k].y, want[k][3], 1e-6);
  }
}

// Headless OpenGL: avatars in every shirt style (0 to 6), each pants style (1 to 4) among them,
// against the committed picture, compared as the graphics layer compares its smoke scene.
struct CharacterGl : CharacterTest {
  void open_window() override {
    gfx_set_backend(GFX_BACKEND_HEADLESS);
    InitWindow(kW, kH, "avatars");
    ASSERT_TRUE(IsWindowReady()) << "headless OpenGL (EGL surfaceless, Mesa) is not available";
    smoke_keep_driver_loaded();
  }
  static constexpr int kW = 560, kH = 200;
};

TEST_F(CharacterGl, AvatarsInEveryClothingStyleMatchTheReference) {
  flat2d = 0;
  // The default face is made once per process and would belong to an earlier test's window when
  // the cases run in one process; the same picture as a game image is loaded in this one.
  Image faceImage = render_face_image();
  ASSERT_TRUE(ExportImage(faceImage, (game + "/face.png").c_str()));
  UnloadImage(faceImage);
  asset_test_set_gamedir(game.c_str());
  const char *const colours[7] = {"cc3333", "3366cc", "2f8f4f", "222228", "8a5a2b", "d4a017", "6a3d9a"};
  std::vector<Instance *> models;
  for (int i = 0; i < 7; i++) {
    Instance *m = make_inst("Model", "Avatar", g_engine.workspace);
    Instance *bc = make_inst("BodyColors", nullptr, m);
    const float skin[3] = {0.92f, 0.75f, 0.6f}, torso[3] = {0.85f, 0.85f, 0.82f}, legs[3] = {0.2f, 0.25f, 0.4f};
    for (const char *p : {"HeadColor3", "LeftArmColor3", "RightArmColor3"}) set_color(bc, p, skin);
    set_color(bc, "TorsoColor3", torso);
    for (const char *p : {"LeftLegColor3", "RightLegColor3"}) set_color(bc, p, legs);
    char name[40];
    std::snprintf(name, sizeof name, "vek:shirt:%d:%s", i, colours[i]);
    set_text(make_inst("Shirt", nullptr, m), "ShirtTemplate", name);
    std::snprintf(name, sizeof name, "vek:pants:%d:%s", i % 4 + 1, colours[(i + 3) % 7]);
    set_text(make_inst("Pants", nullptr, m), "PantsTemplate", name);
    set_text(make_inst("Decal", "face", m), "Texture", "face.png");
    models.push_back(m);
  }
  Camera3D cam = {{0, 2, 24}, {0, 0.5f, 0}, {0, 1, 0}, 30, CAMERA_PERSPECTIVE};
  BeginDrawing();
  ClearBackground(Color{40, 44, 52, 255});
  BeginMode3D(cam);
  for (int i = 0; i < 7; i++) {
    // Turned a little towards the light so the sides show; the last two show their backs.
    const float pos[3] = {(float)(i - 3) * 4.6f, 0, 0};
    draw_character_preview(models[i], pos, i < 5 ? 0.35f : 3.14159265f + 0.35f);
  }
  EndMode3D();
  Image shot = LoadImageFromScreen();
  EndDrawing();
  const char *write = std::getenv("VEK_WRITE_GOLDEN");
  if (write && *write) ExportImage(shot, VEK_PRESENT_FIXTURES "/avatars_ref.png");
  std::string why;
  EXPECT_TRUE(smoke_matches_reference(shot, VEK_PRESENT_FIXTURES "/avatars_ref.png", "avatars_actual.png", &why))
      << why;
  Image ref = LoadImage(VEK_PRESENT_FIXTURES "/avatars_ref.png");
  ASSERT_TRUE(IsImageValid(ref));
  // The picture is not an empty background: the middle avatar's torso is there.
  Color mid = GetImageColor(ref, kW / 2, kH / 2);
  EXPECT_FALSE(mid.r == 40 && mid.g == 44 && mid.b == 52);
  UnloadImage(ref);
  UnloadImage(shot);
  asset_test_set_gamedir(nullptr);
}

}  // namespace
