// test_frontend.cpp - The effects front end on a running engine: what the tree scan puts in the
// effect lists (depth bound, first environment object, filtered post effects), where script
// commands go, the chat bubbles on the capture backend (alphas, expiry, the cut text), and the
// shared routines (random source, sequence and range samplers, anchor points, face normals).
#include "frontend.h"
#include "shadow.h"

#include "api_interface.h"
#include "chat.h"
#include "gfx_test.h"
#include "instance.h"
#include "lua.h"
#include "props.h"
#include "render.h"
#include "rlgl.h"
#include "running_game.h"
#include "scratchgame.h"
#include "smoke_scene.h"
#include "startup.h"
#include "state.h"
#include "testinst.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool holds(const InstList &l, const Instance *inst) {
  for (int i = 0; i < l.count; i++)
    if (l.items[i] == inst) return true;
  return false;
}

void set_bool(Instance *inst, const char *prop, bool on) {
  PropSlot *s = prop_edit(inst, prop_intern(prop));
  ASSERT_NE(s, nullptr) << inst->class_name << "." << prop;
  s->v[0] = on ? 1 : 0;
}

void set_vec(Instance *inst, const char *prop, float x, float y, float z) {
  PropSlot *s = prop_edit(inst, prop_intern(prop));
  ASSERT_NE(s, nullptr) << inst->class_name << "." << prop;
  s->v[0] = x, s->v[1] = y, s->v[2] = z;
}

// A running engine on an empty game, with a capture-only window for the bubbles.
struct FrontEnd : ::testing::Test, ScratchGame {
  lua_State *L = nullptr;
  Camera3D cam = {{0, 5, 20}, {0, 5, 0}, {0, 1, 0}, 70, CAMERA_PERSPECTIVE};

  void SetUp() override { running_game_start(*this, &L, "vek_frontend_test_", "front end"); }
  void TearDown() override {
    running_game_stop(*this);
    g_fx_studio = 0;
  }

  Instance *make_inst(const char *cls, Instance *parent, const char *name = nullptr) {
    return test_make_inst(L, cls, name, parent);
  }
  // A chain of Folders below root ending in an instance of cls at the given depth (root is 0).
  Instance *at_depth(Instance *root, int depth, const char *cls) {
    Instance *p = root;
    for (int d = 1; d < depth; d++) p = make_inst("Folder", p);
    return make_inst(cls, p);
  }
  void call(lua_CFunction f, Instance *inst, const char *text) {
    lua_pushcfunction(L, f);
    inst_push(L, inst);
    lua_pushstring(L, text);
    lua_call(L, 2, 0);
  }
};

// ---- The scan ----

TEST_F(FrontEnd, TheScanSeesDepth64AndNothingBelow) {
  struct Case {
    const char *root;
    int depth;
    bool seen;
  } cases[] = {
      {"World", 64, true}, {"World", 65, false}, {"Environment", 64, true}, {"Environment", 65, false},
      {"Audio", 1, true},  {"Audio", 0, false}, // depth 0 stands for "not under any root"
  };
  std::vector<Instance *> lights;
  for (const Case &c : cases) {
    Instance *root = strcmp(c.root, "World") == 0 ? g_engine.workspace : engine_service(c.root);
    ASSERT_NE(root, nullptr) << c.root;
    lights.push_back(c.depth ? at_depth(root, c.depth, "PointLight") : make_inst("PointLight", nullptr));
  }
  frontend_begin(cam);
  for (size_t i = 0; i < lights.size(); i++)
    EXPECT_EQ(holds(g_fx.lights, lights[i]), cases[i].seen) << cases[i].root << " depth " << cases[i].depth;
}

TEST_F(FrontEnd, EachClassLandsInItsOwnList) {
  Instance *part = make_inst("Part", g_engine.workspace);
  struct Case {
    const char *cls;
    InstList EffectLists::*list;
  } cases[] = {
      {"PointLight", &EffectLists::lights},         {"SpotLight", &EffectLists::lights},
      {"SurfaceLight", &EffectLists::lights},       {"ParticleEmitter", &EffectLists::emitters},
      {"Fire", &EffectLists::emitters},             {"Smoke", &EffectLists::emitters},
      {"Sparkles", &EffectLists::emitters},         {"Beam", &EffectLists::beams},
      {"Trail", &EffectLists::trails},              {"Highlight", &EffectLists::highlights},
      {"Decal", &EffectLists::decals},              {"Texture", &EffectLists::decals},
      {"Sound", &EffectLists::sounds},              {"RopeConstraint", &EffectLists::constraints},
      {"RodConstraint", &EffectLists::constraints}, {"SpringConstraint", &EffectLists::constraints},
      {"Attachment", &EffectLists::attachments},
  };
  std::vector<Instance *> made;
  for (const Case &c : cases) made.push_back(make_inst(c.cls, part));
  set_bool(made.back(), "Visible", true);
  Instance *hidden = make_inst("Attachment", part);
  set_bool(hidden, "Visible", false);
  frontend_begin(cam);
  for (size_t i = 0; i < made.size(); i++) {
    const InstList &want = g_fx.*cases[i].list;
    EXPECT_TRUE(holds(want, made[i])) << cases[i].cls;
    // In no other list.
    int lists_holding = 0;
    for (const InstList *l : {&g_fx.lights, &g_fx.emitters, &g_fx.beams, &g_fx.trails, &g_fx.highlights,
                              &g_fx.decals, &g_fx.sounds, &g_fx.posts, &g_fx.spare, &g_fx.constraints,
                              &g_fx.attachments})
      lists_holding += holds(*l, made[i]);
    EXPECT_EQ(lists_holding, 1) << cases[i].cls;
  }
  EXPECT_FALSE(holds(g_fx.attachments, hidden));
  EXPECT_EQ(g_fx.spare.count, 0);
  // A second frame starts the lists afresh: nothing is counted twice.
  int lights = g_fx.lights.count;
  frontend_begin(cam);
  EXPECT_EQ(g_fx.lights.count, lights);
}

TEST_F(FrontEnd, TheFirstSkyAtmosphereAndCloudsWin) {
  Instance *env = engine_service("Environment");
  ASSERT_NE(env, nullptr);
  // Environment is scanned after World, so the World's Sky wins though it was made later.
  Instance *env_sky = make_inst("Sky", env);
  Instance *world_sky = make_inst("Sky", make_inst("Folder", g_engine.workspace));
  Instance *atmo1 = make_inst("Atmosphere", env);
  make_inst("Atmosphere", env);
  Instance *clouds1 = make_inst("Clouds", env);
  make_inst("Clouds", env);
  frontend_begin(cam);
  EXPECT_EQ(g_fx.sky, world_sky);
  EXPECT_NE(g_fx.sky, env_sky);
  EXPECT_EQ(g_fx.atmosphere, atmo1);
  EXPECT_EQ(g_fx.clouds, clouds1);
  // Gone from the tree: the next frame has none.
  set_parent_raw(L, world_sky->parent, nullptr);
  set_parent_raw(L, env_sky, nullptr);
  frontend_begin(cam);
  EXPECT_EQ(g_fx.sky, nullptr);
}

TEST_F(FrontEnd, OnlyEnabledPostEffectsUnderTheEnvironmentOrACameraApply) {
  Instance *env = engine_service("Environment");
  ASSERT_NE(env, nullptr);
  ASSERT_NE(g_engine.camera, nullptr);
  Instance *disabled = make_inst("BloomEffect", env);
  set_bool(disabled, "Enabled", false);
  Instance *blur = make_inst("BlurEffect", env);
  Instance *cc = make_inst("ColorCorrectionEffect", env);
  Instance *under_part = make_inst("BloomEffect", make_inst("Part", g_engine.workspace));
  Instance *under_camera = make_inst("SunRaysEffect", g_engine.camera);
  Instance *dof_in_folder = make_inst("DepthOfFieldEffect", make_inst("Folder", env));
  frontend_begin(cam);
  // World is scanned first: the camera's effect and the part's come before the Environment's.
  // The part's effect is rejected first and the last entry (the colour correction) takes its
  // place; then the disabled bloom and the folder's effect go the same way.
  ASSERT_EQ(g_fx.posts.count, 3);
  EXPECT_EQ(g_fx.posts.items[0], under_camera);
  EXPECT_EQ(g_fx.posts.items[1], cc);
  EXPECT_EQ(g_fx.posts.items[2], blur);
  EXPECT_FALSE(holds(g_fx.posts, disabled));
  EXPECT_FALSE(holds(g_fx.posts, under_part));
  EXPECT_FALSE(holds(g_fx.posts, dof_in_folder));
}

TEST_F(FrontEnd, TheStudioLeavesThePlayerGuiOut) {
  Instance *gui = engine_player_gui();
  ASSERT_NE(gui, nullptr);
  Instance *sound = make_inst("Sound", make_inst("ScreenGui", gui));
  frontend_begin(cam);
  EXPECT_TRUE(holds(g_fx.sounds, sound));
  g_fx_studio = 1;
  frontend_begin(cam);
  EXPECT_FALSE(holds(g_fx.sounds, sound));
}

// The frame's environment update rewrites the light from the Environment: ClockTime 14 on the
// equator puts the sun at (0.47623, 0.82482, 0.30478) of colour 0.38 x the noon tint.
TEST_F(FrontEnd, AFrameLightsTheWorldFromTheEnvironment) {
  g_wl.lightCount = 5;
  g_wl.sunColor[0] = 9;
  frontend_begin(cam);
  EXPECT_EQ(g_wl.lightCount, 0);
  EXPECT_NEAR(g_wl.sunDir[0], 0.47623f, 1e-4);
  EXPECT_NEAR(g_wl.sunDir[1], 0.82482f, 1e-4);
  EXPECT_NEAR(g_wl.sunColor[0], 0.38f, 1e-4);
  frontend_post(cam);
}

// The sun's shadow maps follow the lighting of the same frame: drawn when the Environment asks
// for realistic graphics with shadows, not drawn in the classic look.
TEST_F(FrontEnd, AFrameDrawsTheShadowMapsTheLightingAsksFor) {
  Instance *env = engine_service("Environment");
  ASSERT_NE(env, nullptr);
  PropSlot *real = prop_edit(env, prop_intern("RealisticGraphics")), *shadows = prop_edit(env, prop_intern("GlobalShadows"));
  ASSERT_TRUE(real && shadows);
  for (int realistic = 0; realistic < 2; realistic++) {
    real->v[0] = realistic;
    shadows->v[0] = 1;
    frontend_begin(cam);
    EXPECT_EQ(g_shadow.shadowReady, realistic) << "realistic " << realistic;
    frontend_post(cam);
  }
  render_shutdown();
}

// ---- Commands ----

TEST_F(FrontEnd, EffectCommandsReachDestroyedTargetsSoundAndPromptCommandsDoNot) {
  Instance *sound = make_inst("Sound", g_engine.workspace);
  Instance *gone_sound = make_inst("Sound", g_engine.workspace);
  Instance *emitter = make_inst("ParticleEmitter", g_engine.workspace);
  Instance *gone_emitter = make_inst("ParticleEmitter", g_engine.workspace);
  Instance *prompt = make_inst("ProximityPrompt", g_engine.workspace);
  Instance *gone_prompt = make_inst("ProximityPrompt", g_engine.workspace);
  struct Case {
    lua_CFunction queue;
    Instance *target;
    bool destroy;
    FxRoute want;
  } cases[] = {
      {l_soundCommand, sound, false, FX_ROUTE_SOUND},       {l_soundCommand, gone_sound, true, FX_ROUTE_DROP},
      {l_effectCommand, emitter, false, FX_ROUTE_EFFECT},   {l_effectCommand, gone_emitter, true, FX_ROUTE_EFFECT},
      {l_promptCommand, prompt, false, FX_ROUTE_PROMPT},    {l_promptCommand, gone_prompt, true, FX_ROUTE_DROP},
  };
  for (const Case &c : cases) call(c.queue, c.target, "play");
  for (const Case &c : cases)
    if (c.destroy) inst_destroy(L, c.target);
  const EngineCommand *cmds = nullptr;
  ASSERT_EQ(engine_take_cmds(&cmds), 6);
  for (int i = 0; i < 6; i++) {
    ASSERT_EQ(cmds[i].instance, cases[i].target);
    EXPECT_EQ(cmds[i].instance->destroyed, cases[i].destroy ? 1 : 0);
    EXPECT_EQ(frontend_route(&cmds[i]), cases[i].want) << "command " << i;
  }
  // A kind no handler knows is dropped, live target or not.
  EngineCommand odd = cmds[0];
  odd.kind = 3;
  EXPECT_EQ(frontend_route(&odd), FX_ROUTE_DROP);
  frontend_commands(); // hands them over and leaves the records to the engine
  EXPECT_EQ(engine_take_cmds(&cmds), 6);
}

// ---- Chat bubbles ----

// What one frame of bubbles drew: the vertices of the background colour (rounded box and tail)
// and of the text colour, with their alphas.
struct Drawn {
  std::vector<Vector3> back, text;
  std::vector<int> back_alpha, text_alpha;
};

Drawn draw_bubbles(Camera3D cam) {
  gfx_capture_begin(true);
  BeginDrawing();
  frontend_bubbles(cam);
  EndDrawing();
  gfx_capture_end();
  Drawn d;
  for (const GfxDrawCall &call : gfx_capture().draws)
    for (size_t i = 0; i < call.colors.size(); i++) {
      Color c = call.colors[i];
      if (c.r == 255 && c.g == 255 && c.b == 255) {
        d.back.push_back(call.positions[i]);
        d.back_alpha.push_back(c.a);
      } else if (c.r == 30 && c.g == 30 && c.b == 30) {
        d.text.push_back(call.positions[i]);
        d.text_alpha.push_back(c.a);
      }
    }
  return d;
}

bool all_equal(const std::vector<int> &v, int want) {
  for (int x : v)
    if (x != want) return false;
  return !v.empty();
}

TEST_F(FrontEnd, ScriptBubblesFadeOverTheirLastSecondAndGoAfterEight) {
  Instance *head = make_inst("Part", g_engine.workspace);
  head->position[0] = 0, head->position[1] = 1.4f, head->position[2] = 0; // the bubble at y = 5
  struct Case {
    const char *what;
    double age;
    Vector3 cam_pos;
    bool drawn;
    int text_alpha, back_alpha;
  } cases[] = {
      {"fresh", 3, {0, 5, 20}, true, 255, 242},
      // (8 - 7.5) x 255 = 127.5 -> 127; 127 x 0.95 = 120.65 -> 120
      {"fading", 7.5, {0, 5, 20}, true, 127, 120},
      {"expired", 8.01, {0, 5, 20}, false, 0, 0},
      // The camera looks along -z from z = -20: the bubble at z = 0 is behind it.
      {"behind the camera", 3, {0, 5, -20}, false, 0, 0},
  };
  for (const Case &c : cases) {
    g_engine.time = 100;
    call(l_bubble, head, "hello");
    g_engine.time = 100 + c.age;
    Camera3D view = cam;
    view.position = c.cam_pos;
    view.target = {c.cam_pos.x, c.cam_pos.y, c.cam_pos.z - 20};
    Drawn d = draw_bubbles(view);
    if (!c.drawn) {
      EXPECT_TRUE(d.back.empty() && d.text.empty()) << c.what;
      continue;
    }
    EXPECT_TRUE(all_equal(d.text_alpha, c.text_alpha)) << c.what;
    EXPECT_TRUE(all_equal(d.back_alpha, c.back_alpha)) << c.what;
    // The tail's tip hangs 24 pixels below the projected anchor, straight under it.
    Vector2 s = GetWorldToScreen({0, 5, 0}, view);
    bool tip = false;
    for (const Vector3 &p : d.back) tip |= std::fabs(p.x - s.x) < 0.01f && std::fabs(p.y - (s.y + 24)) < 0.01f;
    EXPECT_TRUE(tip) << c.what;
  }
}

TEST_F(FrontEnd, TheLocalPlayersLineShowsAboveTheLiveCharacter) {
  CharacterState &ch = g_engine.character;
  ASSERT_NE(ch.model, nullptr);
  engine_player_chat("hi");
  const char *said = nullptr;
  double when = chat_bubble(&said);
  ASSERT_STREQ(said, "hi");
  struct Case {
    const char *what;
    double age;
    int alive;
    bool drawn;
  } cases[] = {
      {"said a second ago", 1, 1, true},
      {"the character is dead", 1, 0, false},
      {"said 8.01 seconds ago", 8.01, 1, false},
  };
  for (const Case &c : cases) {
    g_engine.time = when + c.age;
    ch.alive = c.alive;
    EXPECT_EQ(!draw_bubbles(cam).text.empty(), c.drawn) << c.what;
  }
}

TEST(BubbleText, LongLinesAreCutOnACharacterBoundary) {
  const std::string a36(36, 'a'), a37(37, 'a');
  struct Case {
    std::string text, shown;
  } cases[] = {
      {std::string(40, 'x'), std::string(40, 'x')},      // 40 bytes show whole
      {std::string(41, 'x'), std::string(37, 'x') + "..."}, // 41 -> 37 and "..."
      {"", ""},
      // A two-byte character on bytes 36 and 37 would be split at 37: it goes whole.
      {a36 + "\xC3\xA9" + "bbbbbbbbbb", a36 + "..."},
      // Ending right at byte 37 it stays.
      {a36.substr(1) + "\xC3\xA9" + "bbbbbbbbbb", a36.substr(1) + "\xC3\xA9..."},
      // A four-byte character over bytes 35 to 38.
      {std::string(34, 'a') + "\xF0\x9F\x98\x80" + "cccccc", std::string(34, 'a') + "..."},
      {a37 + "\xE2\x82\xAC" + "dddd", a37 + "..."},
  };
  for (const Case &c : cases) {
    char out[64];
    EXPECT_EQ(std::string(frontend_bubble_text(c.text.c_str(), out)), c.shown) << c.text;
  }
}

TEST_F(FrontEnd, ABubbleDrawsTheCutTextGlyphByGlyph) {
  Instance *head = make_inst("Part", g_engine.workspace);
  struct Case {
    std::string text;
    size_t glyphs;
  } cases[] = {
      {std::string(41, 'w'), 40},                                 // 37 + "..."
      {std::string(36, 'w') + "\xC3\xA9" + "wwwwwwwwww", 39},      // 36 + "...", no broken byte
  };
  for (const Case &c : cases) {
    g_engine.time = 50;
    call(l_bubble, head, c.text.c_str());
    g_engine.time = 51;
    Drawn d = draw_bubbles(cam);
    // A glyph is one textured quad: four vertices on quads, six on triangles.
    size_t per = gfx_capture().draws.empty() || gfx_capture().draws.back().mode == RL_QUADS ? 4 : 6;
    EXPECT_EQ(d.text.size(), c.glyphs * per) << c.text;
  }
}

// ---- Shared routines ----

TEST(FxRoutines, TheRandomSourceFollowsItsRecurrenceFrom12345) {
  // state = state x 1664525 + 1013904223 mod 2^32, value = (state >> 8) / 2^24:
  // 12345 x 1664525 + 1013904223 = 21562465348 = 5 x 2^32 + 87628868; 87628868 >> 8 = 342300
  // 87628868 x 1664525 + 1013904223 mod 2^32 = 71072467; >> 8 = 277626
  // 71072467 x 1664525 + 1013904223 mod 2^32 = 2332836374; >> 8 = 9112642
  fx_test_rand_seed(FX_RAND_SEED);
  EXPECT_EQ(fx_rand(), 342300.0f / 16777216.0f);
  EXPECT_EQ(fx_rand(), 277626.0f / 16777216.0f);
  EXPECT_EQ(fx_rand(), 9112642.0f / 16777216.0f);
  // A range takes one draw: 2 + (6 - 2) x the first value.
  fx_test_rand_seed(FX_RAND_SEED);
  PropSlot range = {};
  range.v[0] = 2, range.v[1] = 6;
  EXPECT_FLOAT_EQ(fx_range(&range), static_cast<float>(2 + 4 * (342300.0 / 16777216.0)));
  EXPECT_EQ(fx_range(nullptr), 0.0f);
  EXPECT_EQ(fx_rand(), 277626.0f / 16777216.0f); // the missing range drew nothing
  // Every value stays below 1: the largest state gives (2^24 - 1) / 2^24.
  fx_test_rand_seed(0xFFFFFFFFu);
  for (int i = 0; i < 1000; i++) {
    float r = fx_rand();
    ASSERT_TRUE(r >= 0 && r < 1) << r;
  }
}

PropSlot seq(std::vector<float> &floats) {
  PropSlot s = {};
  s.array = floats.data();
  s.count = static_cast<int32_t>(floats.size());
  return s;
}

TEST(FxRoutines, NumberSequencesInterpolateAndHoldTheirEnds) {
  struct Case {
    const char *what;
    std::vector<float> keys; // time, value, envelope
    float t, want;
  } cases[] = {
      {"between two keys", {0, 0, 0, 1, 10, 0}, 0.25f, 2.5f},
      {"before the first", {0.5f, 4, 0, 1, 10, 0}, 0.1f, 4},
      {"past the last", {0, 0, 0, 1, 10, 0}, 3, 10},
      {"keys sharing a time give the earlier", {0, 0, 0, 0.5f, 4, 0, 0.5f, 8, 0, 1, 10, 0}, 0.5f, 4},
      {"just past a shared time", {0, 0, 0, 0.5f, 4, 0, 0.5f, 8, 0, 1, 10, 0}, 0.75f, 9},
      {"a partial key is not read", {0, 3, 0, 1, 9}, 0.5f, 3},
      {"no key", {1, 2}, 0.5f, 0},
  };
  for (Case &c : cases) {
    PropSlot s = seq(c.keys);
    EXPECT_FLOAT_EQ(fx_seq_num(&s, c.t), c.want) << c.what;
  }
  EXPECT_EQ(fx_seq_num(nullptr, 0.5f), 0.0f);
  PropSlot empty = {};
  EXPECT_EQ(fx_seq_num(&empty, 0.5f), 0.0f);
}

TEST(FxRoutines, ColorSequencesInterpolateEachChannelAndDefaultToWhite) {
  std::vector<float> keys = {0, 1, 0, 0, 1, 0, 0, 1}; // red to blue
  PropSlot s = seq(keys);
  float out[3];
  fx_seq_color(&s, 0.25f, out);
  EXPECT_FLOAT_EQ(out[0], 0.75f);
  EXPECT_FLOAT_EQ(out[1], 0);
  EXPECT_FLOAT_EQ(out[2], 0.25f);
  std::vector<float> short_keys = {0, 0.2f, 0.3f};
  PropSlot partial = seq(short_keys);
  for (const PropSlot *missing : {static_cast<const PropSlot *>(nullptr), static_cast<const PropSlot *>(&partial)}) {
    fx_seq_color(missing, 0.5f, out);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 1.0f);
    EXPECT_EQ(out[2], 1.0f);
  }
}

TEST(FxRoutines, FaceNormals) {
  struct Case {
    int id;
    float n[3];
  } cases[] = {{0, {1, 0, 0}},  {1, {0, 1, 0}},  {2, {0, 0, 1}},  {3, {-1, 0, 0}},
               {4, {0, -1, 0}}, {5, {0, 0, -1}}, {6, {0, 0, -1}}, {-1, {0, 0, -1}}};
  for (const Case &c : cases) {
    float n[3];
    fx_face_normal(c.id, n);
    EXPECT_EQ(std::memcmp(n, c.n, sizeof n), 0) << c.id;
  }
}

TEST(FxRoutines, ListsGrowFrom32ByDoubling) {
  InstList l = {};
  Instance dummy = {};
  EXPECT_EQ(list_add(&l, &dummy), 1);
  EXPECT_EQ(l.cap, 32);
  for (int i = 1; i < 32; i++) list_add(&l, &dummy);
  EXPECT_EQ(l.cap, 32);
  EXPECT_EQ(list_add(&l, &dummy), 33);
  EXPECT_EQ(l.cap, 64);
  free(l.items);
}

TEST_F(FrontEnd, AnchorsArePartsOrAttachmentsOnParts) {
  Instance *part = make_inst("Part", g_engine.workspace);
  part->position[0] = 10, part->position[1] = 20, part->position[2] = 30;
  part->orientation[1] = 90; // Ry(90) turns local +x to world -z
  Instance *att = make_inst("Attachment", part);
  set_vec(att, "Position", 1, 2, 0);
  set_vec(att, "Orientation", 0, 0, 90); // Rz(90) turns local +x to +y
  Instance *loose_att = make_inst("Attachment", make_inst("Folder", g_engine.workspace));
  Instance *folder = make_inst("Folder", g_engine.workspace);
  Instance *on_part = make_inst("Fire", part);
  Instance *on_att = make_inst("ParticleEmitter", att);
  Instance *on_loose = make_inst("ParticleEmitter", loose_att);

  float pos[3], rot[9];
  ASSERT_EQ(fx_world_point(part, pos, rot), 1);
  EXPECT_EQ(pos[0], 10);
  EXPECT_EQ(pos[2], 30);
  ASSERT_EQ(fx_world_point(att, pos, rot), 1);
  // (10, 20, 30) + Ry(90) (1, 2, 0) = (10, 22, 29)
  EXPECT_NEAR(pos[0], 10, 1e-5);
  EXPECT_NEAR(pos[1], 22, 1e-5);
  EXPECT_NEAR(pos[2], 29, 1e-5);
  // Column 0 of Ry(90) Rz(90) is Ry(90) (0, 1, 0) = (0, 1, 0): local +x points up.
  EXPECT_NEAR(rot[0], 0, 1e-6);
  EXPECT_NEAR(rot[3], 1, 1e-6);
  EXPECT_NEAR(rot[6], 0, 1e-6);
  const PropSlot *wp = prop_get(att, prop_intern("WorldPosition"));
  ASSERT_NE(wp, nullptr);
  EXPECT_NEAR(wp->v[1], 22, 1e-5);
  EXPECT_EQ(fx_world_point(att, pos, nullptr), 1); // the rotation is optional
  for (Instance *none : {loose_att, folder, static_cast<Instance *>(nullptr)})
    EXPECT_EQ(fx_world_point(none, pos, rot), 0);

  EXPECT_EQ(fx_part_of(on_part), part);
  EXPECT_EQ(fx_part_of(on_att), part);
  EXPECT_EQ(fx_part_of(on_loose), nullptr);
  EXPECT_EQ(fx_part_of(folder), nullptr); // World is no part
  EXPECT_EQ(fx_part_of(g_engine.game), nullptr);
}

TEST_F(FrontEnd, ShutdownFreesTheListsAndTheSpriteAndRestoresTheLight) {
  make_inst("PointLight", g_engine.workspace);
  frontend_begin(cam);
  ASSERT_GT(g_fx.lights.cap, 0);
  Texture2D soft = fx_soft();
  ASSERT_NE(soft.id, 0u);
  EXPECT_EQ(soft.width, 64);
  EXPECT_EQ(fx_soft().id, soft.id); // made once
  EXPECT_TRUE(gfx_capture_texture_alive(soft.id));
  g_wl.lightCount = 3;
  frontend_shutdown();
  EXPECT_FALSE(gfx_capture_texture_alive(soft.id));
  EffectLists zero = {};
  EXPECT_EQ(std::memcmp(&g_fx, &zero, sizeof zero), 0);
  EXPECT_EQ(g_wl.lightCount, 0);
}

// Headless OpenGL: the soft sprite's pixels, read back from the texture.
TEST(FxSoftSprite, AlphaFallsSmoothlyFromTheMiddleToTheRim) {
  gfx_set_backend(GFX_BACKEND_HEADLESS);
  InitWindow(64, 64, "soft sprite");
  ASSERT_TRUE(gfx_has_gl()) << "headless OpenGL (EGL surfaceless, Mesa) is not available";
  smoke_keep_driver_loaded();
  Texture2D soft = fx_soft();
  ASSERT_EQ(soft.width, 64);
  Image img = LoadImageFromTexture(soft);
  ASSERT_NE(img.data, nullptr);
  struct Case {
    int x, y, alpha;
  } cases[] = {
      // d = sqrt(2) x 0.5 / 32 = 0.0221, c = 0.9779: (3 - 2c) c^2 x 255 = 254.6 -> 254
      {31, 31, 254},
      // d = sqrt(8.5^2 + 0.5^2) / 32 = 0.2661, c = 0.7339: 1.5322 x 0.5386 x 255 = 210.4 -> 210
      {40, 31, 210},
      // d = sqrt(31.5^2 + 0.5^2) / 32 = 0.9845, c = 0.0155: 0.18 -> 0
      {0, 31, 0},
      // the corner lies outside the disc
      {0, 0, 0},
  };
  for (const Case &c : cases) {
    Color px = GetImageColor(img, c.x, c.y);
    EXPECT_EQ(px.a, c.alpha) << c.x << ", " << c.y;
    EXPECT_EQ(px.r, 255);
  }
  UnloadImage(img);
  fx_soft_release();
  CloseWindow();
}

} // namespace
