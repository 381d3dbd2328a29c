// test_skin.cpp - Skinned-model animation: clips chosen by a character's movement with their
// rates and cross-fades, script tracks blended over them, retargeting by bone name, clip names
// and lengths, skinned vertices worked out by hand, the animation states when more parts are on
// screen than the table holds, and script track times that are not numbers.
//
// The fixtures are described in make_skin_glbs.py (clips.glb, nojump.glb, lone.glb, other.glb)
// and ../gfx/make_skinned_glb.py (skinned.glb). In the first four every clip moves one joint in
// a straight line, so vertex 0 of the column, which follows the lower joint alone, stands at
// (-0.25 + c, t, -0.25): c is the playing clip's code (Idle 1, Walk 2, Run 3, Jump 4, Death 5,
// Wave 6, other.glb's Wave 7) and t the time into it. Clips last 60 frames of 0.017 s: 1.02 s
// around a loop, and a clip that does not loop holds frame 59, t = 1.003.
#include "skin.h"

#include "api_humanoid.h"
#include "assets.h"
#include "gfx_test.h"
#include "instance.h"
#include "lauxlib.h"
#include "lua.h"
#include "parts.h"
#include "props.h"
#include "startup.h"
#include "state.h"
#include "testinst.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

const float kS45 = std::sqrt(0.5f);
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

Instance *make(const char *cls, const char *name, Instance *parent) {
  return test_make_inst(g_engine.L, cls, name, parent);
}

void set_mesh(Instance *part, const char *mesh) {
  prop_set_string(part, prop_slot(part, prop_intern("MeshId")), mesh);
}

// A character model with a Humanoid, a root part and one skinned MeshPart.
struct Rig {
  Instance *model, *humanoid, *root, *body;
  const char *mesh;
};

Rig rig(const char *mesh) {
  Rig r;
  r.mesh = mesh;
  r.model = make("Model", "Rig", g_engine.workspace);
  r.humanoid = make("Humanoid", "Humanoid", r.model);
  r.humanoid->health = 100;
  r.root = make("Part", "HumanoidRootPart", r.model);
  r.body = make("MeshPart", "Body", r.model);
  set_mesh(r.body, mesh);
  return r;
}

void set_velocity(Rig &r, float x, float y, float z) {
  r.root->linear_velocity[0] = x;
  r.root->linear_velocity[1] = y;
  r.root->linear_velocity[2] = z;
}

Vector3 vertex(const float *v, int i) { return {v[i * 3], v[i * 3 + 1], v[i * 3 + 2]}; }

// Draws the part once (skin_apply) and answers where a vertex of its column went.
Vector3 draw(Instance *part, const char *mesh, int index = 0) {
  Model *m = asset_model(mesh);
  EXPECT_TRUE(skin_is_skinned(m)) << mesh;
  if (!m) return {};
  skin_apply(part, mesh, m);
  return vertex(m->meshes[0].animVertices, index);
}

// Vertex 0 showing clip code c at time t.
Vector3 shows(float c, float t) { return {-0.25f + c, t, -0.25f}; }

void expect_near(Vector3 got, Vector3 want, const std::string &what, float tol = 1e-4f) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
}

// Gives the engine a pose table holding a clip track {reference, time, weight} for key, as the
// animation scripts do through setPoses.
void set_track(Instance *key, const char *reference, double time, double weight) {
  lua_State *L = g_engine.L;
  lua_pushcfunction(L, l_setPoses);
  lua_newtable(L);
  inst_push(L, key);
  lua_newtable(L);
  lua_newtable(L);
  lua_pushstring(L, reference);
  lua_rawseti(L, -2, 1);
  lua_pushnumber(L, time);
  lua_rawseti(L, -2, 2);
  lua_pushnumber(L, weight);
  lua_rawseti(L, -2, 3);
  lua_setfield(L, -2, "__skin");
  lua_settable(L, -3);
  ASSERT_EQ(lua_pcall(L, 1, 0, 0), LUA_OK);
}

// A running engine with an empty game, the capture backend, the fixtures as the game folder and
// a set clock.
class Skin : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    InitWindow(64, 64, "skin");
  }
  static void TearDownTestSuite() {
    asset_unload_all();
    CloseWindow();
  }
  void SetUp() override {
    testing::internal::CaptureStdout();
    int ok = engine_init(VEK_ENGINE_HOST "/Empty", VEK_ENGINE_HOST "/runtime");
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(ok, 1);
    asset_test_set_gamedir(VEK_SKIN_FIXTURES);
    asset_unload_all();
    skin_test_reset();
    gfx_clock_set(100);
  }
  void TearDown() override {
    engine_shutdown();
    asset_unload_all();
    asset_test_set_gamedir(nullptr);
    gfx_clock_release();
    g_engine.skin_length = nullptr;
  }
  // One frame later: the clock moves on by dt and the layer counts a frame.
  static void next_frame(double dt) {
    BeginDrawing();
    EndDrawing();
    gfx_clock_advance(dt);
  }
};

// The automatic clips. Each case draws the part once (a new state: nothing has played yet),
// then `steps` more times, 0.1 s apart, with the character moving as given, and looks at
// vertex 0.
TEST_F(Skin, MovementChoosesTheClipItsRateAndLooping) {
  struct Case {
    const char *mesh;
    float vx, vy, health;
    int steps;
    Vector3 want;
    const char *what;
  } cases[] = {
      // 12 steps: 1.2 s into a 1.02 s loop is 0.18 s into its second round.
      {"clips.glb", 0, 0, 100, 12, shows(1, 0.18f), "standing plays Idle, looping"},
      // Walk at speed 8 plays at 0.125 x 8 = 1: 0.4 s in after 0.4 s.
      {"clips.glb", 8, 0, 100, 4, shows(2, 0.4f), "speed 8 walks at rate 1"},
      // Run at speed 20 plays at 0.0625 x 20 = 1.25: 0.5 s in after 0.4 s.
      {"clips.glb", 20, 0, 100, 4, shows(3, 0.5f), "speed 20 runs at rate 1.25"},
      // Speed 4 would walk at 0.5; speed 30 would run at 1.875; speed 40 is held at rate 2.
      {"clips.glb", 4, 0, 100, 4, shows(2, 0.2f), "slow walk at the lowest rate 0.5"},
      {"clips.glb", 40, 0, 100, 4, shows(3, 0.8f), "fast run held at rate 2"},
      {"clips.glb", 0, 4, 100, 4, shows(4, 0.4f), "rising plays Jump"},
      {"clips.glb", 0, -7, 100, 12, shows(4, 0.18f), "falling without a Fall clip loops Jump"},
      // Death plays once and holds its last frame (59, t = 1.003) long after.
      {"clips.glb", 0, 0, 0, 20, shows(5, 1.003f), "dead holds the last frame of Death"},
      {"clips.glb", 8, 0, -5, 20, shows(5, 1.003f), "moving but dead is still dead"},
      // No idle or stand clip: clip 0 plays at rate 1 (0.3 s in after 0.3 s).
      {"lone.glb", 0, 0, 100, 3, shows(2, 0.3f), "a lone Armature|Walk plays as clip 0"},
      // No jump clip: the idle clip, but once: held at its end, not 0.48 s into a second round.
      {"nojump.glb", 0, 4, 100, 15, shows(1, 1.003f), "rising without Jump plays Idle once"},
      // No run clip: the walk clip at the run rate 1.25.
      {"nojump.glb", 20, 0, 100, 4, shows(2, 0.5f), "running without Run walks at the run rate"},
  };
  for (const Case &c : cases) {
    skin_test_reset();
    Rig r = rig(c.mesh);
    set_velocity(r, c.vx, c.vy, 0);
    r.humanoid->health = c.health;
    draw(r.body, c.mesh);
    for (int i = 0; i < c.steps; i++) {
      gfx_clock_advance(0.1);
      draw(r.body, c.mesh);
    }
    expect_near(draw(r.body, c.mesh), c.want, c.what);  // a second draw in the frame: no time passes
  }
}

// A part outside a character, or in a model without a Humanoid or root part, stands idle.
TEST_F(Skin, WithoutACharacterThePartIdles) {
  Rig r = rig("clips.glb");
  set_velocity(r, 20, 0, 0);
  Instance *loose = make("MeshPart", "Loose", g_engine.workspace);
  set_mesh(loose, "clips.glb");
  Instance *noHumanoid = make("Model", "Statue", g_engine.workspace);
  Instance *statue = make("MeshPart", "Body", noHumanoid);
  set_mesh(statue, "clips.glb");
  Instance *rootless = make("Model", "Ghost", g_engine.workspace);
  make("Humanoid", "Humanoid", rootless)->health = 100;
  make("Model", "HumanoidRootPart", rootless);  // not a part
  Instance *ghost = make("MeshPart", "Body", rootless);
  set_mesh(ghost, "clips.glb");
  for (Instance *p : {loose, statue, ghost}) {
    draw(p, "clips.glb");
    gfx_clock_advance(0.2);
    expect_near(draw(p, "clips.glb"), shows(1, 0.2f), p->parent->name);
  }
}

// A change of clip fades the old one out over 0.2 s, and a gap of more than 0.25 s between two
// draws counts as no time.
TEST_F(Skin, ClipChangesCrossFadeAndLongGapsCountNothing) {
  Rig r = rig("clips.glb");
  draw(r.body, "clips.glb");
  for (int i = 0; i < 5; i++) {
    gfx_clock_advance(0.1);
    draw(r.body, "clips.glb");
  }
  // Idle is 0.5 s in. Starting to walk: Walk from 0, Idle fading out from 0.5.
  set_velocity(r, 8, 0, 0);
  struct Step {
    double dt;
    Vector3 want;
    const char *what;
  } steps[] = {
      // fade 0.1 / 0.2 = 0.5: halfway between Idle at 0.6 (1, 0.6) and Walk at 0.1 (2, 0.1).
      {0.1, shows(1.5f, 0.35f), "halfway through the fade"},
      // fade 1: Walk alone at 0.2.
      {0.1, shows(2, 0.2f), "the fade is over"},
      // 0.3 s without a draw: nothing passes.
      {0.3, shows(2, 0.2f), "a long gap counts as no time"},
      {0.1, shows(2, 0.3f), "and time runs on after it"},
      // Exactly 0.25 s still counts.
      {0.25, shows(2, 0.55f), "a gap of 0.25 s counts"},
  };
  for (const Step &s : steps) {
    gfx_clock_advance(s.dt);
    expect_near(draw(r.body, "clips.glb"), s.want, s.what);
  }
  // Stopping fades back: fade 0.05 / 0.2 = 0.25 from Walk at 0.6 (2, 0.6) to Idle at 0.05.
  set_velocity(r, 0, 0, 0);
  gfx_clock_advance(0.05);
  expect_near(draw(r.body, "clips.glb"), shows(1.75f, 0.6f * 0.75f + 0.05f * 0.25f), "fading back to Idle");
}

// Script tracks: the clip of the reference, at the track's time, blended by its weight over
// the idle clip of the standing character (Idle at 0 on the first draw).
TEST_F(Skin, ScriptTracksBlendOverTheChosenClip) {
  struct Case {
    bool onModel;  // set on the character model instead of the part
    const char *reference;
    float time, weight;
    Vector3 want;
    const char *what;
  } cases[] = {
      // Wave at 0.3 (6, 0.3) and Idle at 0 (1, 0), half and half.
      {false, "#Wave", 0.3f, 0.5f, shows(3.5f, 0.15f), "#Wave at weight 0.5 mixes half and half"},
      {false, "#Wave", 0.3f, 1, shows(6, 0.3f), "#Wave at weight 1 shows only Wave"},
      {false, "#Wave", 0.3f, 0.995f, shows(6, 0.3f), "from weight 0.99 only the track shows"},
      {true, "#Wave", 0.3f, 1, shows(6, 0.3f), "a track on the character model"},
      {false, "clips.glb#wav", 0.3f, 1, shows(6, 0.3f), "a named model and a clip found by part of its name"},
      // 1.2 s of a 1.02 s loop is 0.18 s.
      {false, "#Wave", 1.2f, 1, shows(6, 0.18f), "track times loop"},
      {false, "#Wave", -0.1f, 1, shows(6, 0.92f), "a negative time counts back from the end"},
      {false, "#Wave", 0.3f, 0.01f, shows(1, 0), "weight 0.01 is ignored"},
      {false, "Wave", 0.3f, 1, shows(1, 0), "a reference without # is ignored"},
      {false, "#Nothing", 0.3f, 1, shows(1, 0), "a clip that does not exist is ignored"},
      {false, "missing.glb#Wave", 0.3f, 1, shows(1, 0), "a model that does not load is ignored"},
      {false, "", 0.3f, 1, shows(1, 0), "an empty reference is ignored"},
  };
  for (const Case &c : cases) {
    skin_test_reset();
    Rig r = rig("clips.glb");
    set_track(c.onModel ? r.model : r.body, c.reference, c.time, c.weight);
    expect_near(draw(r.body, "clips.glb"), c.want, c.what);
  }
}

// The track's base clip runs on the part's own time while the track plays, and the walk clip
// is the base of a moving character.
TEST_F(Skin, TrackBaseClipFollowsTheMovement) {
  Rig r = rig("clips.glb");
  set_velocity(r, 8, 0, 0);
  set_track(r.body, "#Wave", 0.3, 0.5);
  // The base clip is sampled at the part's time before this draw's time is added to it.
  draw(r.body, "clips.glb");
  gfx_clock_advance(0.2);
  // Walk at 0 (2, 0) and Wave at 0.3 (6, 0.3), half and half.
  expect_near(draw(r.body, "clips.glb"), shows(4, 0.15f), "walk under the track");
  gfx_clock_advance(0.2);
  // Walk at 0.2 (2, 0.2) and Wave at 0.3.
  expect_near(draw(r.body, "clips.glb"), shows(4, 0.25f), "walk under the track, 0.2 s on");
}

// A clip of another skeleton moves the model's bones of the same name: root takes other.glb's
// root (7, t, 0); tip, which other.glb lacks, keeps its bind pose, so the top ring stays and
// the middle ring moves half.
TEST_F(Skin, RetargetingMatchesBonesByName) {
  Rig r = rig("clips.glb");
  set_track(r.body, "other.glb#Wave", 0.3, 1);
  struct Case {
    int vertex;
    Vector3 want;
    const char *what;
  } cases[] = {
      {0, shows(7, 0.3f), "bottom ring on root"},
      {4, {-0.25f + 3.5f, 1.15f, -0.25f}, "middle ring half on root, half on tip"},
      {8, {-0.25f, 2, -0.25f}, "top ring on tip, at rest"},
  };
  for (const Case &c : cases) expect_near(draw(r.body, "clips.glb", c.vertex), c.want, c.what);
  // The same clip on a second part, then the model's own clip and back: the map follows.
  Rig r2 = rig("clips.glb");
  set_track(r2.body, "#Wave", 0.3, 1);
  expect_near(draw(r2.body, "clips.glb"), shows(6, 0.3f), "own clip after a retargeted one");
  set_track(r.body, "other.glb#Wave", 0.5, 1);
  expect_near(draw(r.body, "clips.glb", 4), {3.25f, 1.25f, -0.25f}, "retargeted again");
}

// Skinned vertices of the two-bone column against positions worked out by hand. Turning the tip
// by angle a about +z around (0, 1, 0) takes (x, y, z) to (x cos a - (y - 1) sin a,
// 1 + x sin a + (y - 1) cos a, z); "bend" turns it by 90 degrees x t for t up to 1 s.
TEST_F(Skin, VerticesOfTheTwoBoneColumn) {
  asset_test_set_gamedir(VEK_GFX_FIXTURES);
  asset_unload_all();
  Rig r = rig("skinned.glb");
  auto turned = [](float x, float y, float z, float t) {
    float a = t * PI / 2;
    return Vector3{x * std::cos(a) - (y - 1) * std::sin(a), 1 + x * std::sin(a) + (y - 1) * std::cos(a), z};
  };
  struct Case {
    float time;
    int vertex;
    Vector3 want;
    const char *what;
  } cases[] = {
      // Frame 59 (t = 1.003) holds the end key: 90 degrees.
      {1.003f, 8, {-1, 0.75f, -0.25f}, "top corner at 90 degrees"},
      {1.003f, 10, {-1, 1.25f, 0.25f}, "other top corner at 90 degrees"},
      // Half on root (stays) and half on tip ((0, 1.25, -0.25) at 90 degrees).
      {1.003f, 5, {0.125f, 1.125f, -0.25f}, "middle ring blends both bones"},
      {1.003f, 0, {-0.25f, 0, -0.25f}, "bottom ring follows the still root"},
      // Between frames 17 and 18: the frames' poses interpolated, 27 degrees.
      {0.3f, 10, turned(0.25f, 2, 0.25f, 0.3f), "top corner at 27 degrees"},
      {0.51f, 9, turned(0.25f, 2, -0.25f, 0.51f), "top corner at frame 30"},
      {0, 10, {0.25f, 2, 0.25f}, "rest pose at time 0"},
  };
  Model *m = asset_model("skinned.glb");
  ASSERT_NE(m, nullptr);
  for (const Case &c : cases) {
    set_track(r.body, "#bend", c.time, 1);
    expect_near(draw(r.body, "skinned.glb", c.vertex), c.want, c.what);
    expect_near(vertex(m->meshes[0].vertices, c.vertex), vertex(m->meshes[0].vertices, c.vertex), "rest untouched");
  }
  // Normals turn with their bone and are not renormalised: vertex 10's (s45, 0, s45) becomes
  // (0, s45, s45) at 90 degrees; vertex 5's, half on each bone, is the mean (s45/2, s45/2, -s45).
  set_track(r.body, "#bend", 1.003, 1);
  draw(r.body, "skinned.glb");
  expect_near(vertex(m->meshes[0].animNormals, 10), {0, kS45, kS45}, "top normal");
  expect_near(vertex(m->meshes[0].animNormals, 5), {kS45 / 2, kS45 / 2, -kS45}, "middle normal");
}

TEST_F(Skin, ClipNamesAndLengths) {
  struct Names {
    const char *mesh;
    int size, count;
    const char *want;
  } names[] = {
      {"nojump.glb", 10, 2, "Idle, Wal"},
      {"nojump.glb", 64, 2, "Idle, Walk"},
      {"nojump.glb", 5, 2, "Idle"},
      {"nojump.glb", 6, 2, "Idle,"},
      {"nojump.glb", 1, 2, ""},
      {"clips.glb", 64, 6, "Idle, Walk, Run, Jump, Death, Wave"},
      {"missing.glb", 64, 0, ""},
  };
  for (const Names &n : names) {
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(skin_clip_names(n.mesh, buffer, n.size), n.count) << n.mesh << " " << n.size;
    EXPECT_STREQ(buffer, n.want) << n.mesh << " " << n.size;
  }

  Rig r = rig("clips.glb");
  Instance *bare = make("Model", "Bare", g_engine.workspace);
  make("Part", "Box", bare);
  Instance *notSkinned = make("Model", "Flat", g_engine.workspace);
  set_mesh(make("MeshPart", "Body", notSkinned), "missing.glb");
  set_mesh(make("MeshPart", "Other", notSkinned), "lone.glb");  // the first skinned MeshPart decides
  struct Length {
    Instance *model;
    const char *reference;
    double want;
    const char *what;
  } lengths[] = {
      {r.model, "#Wave", 1.02, "60 frames are 1.02 s"},
      {r.model, "#wave", 1.02, "by part of the name"},
      {r.model, "other.glb#Wave", 1.02, "a named model"},
      {r.model, "#Nope", 0, "no such clip"},
      {r.model, "Wave", 0, "no #"},
      {bare, "#Wave", 0, "no skinned MeshPart and a reference starting with #"},
      {nullptr, "#Wave", 0, "no model and a reference starting with #"},
      {nullptr, "clips.glb#Death", 1.02, "no model and a named model"},
      {bare, "lone.glb#Walk", 1.02, "no skinned MeshPart and a named model"},
      {notSkinned, "#Walk", 1.02, "the first MeshPart that loads skinned"},
  };
  skin_install();
  ASSERT_NE(g_engine.skin_length, nullptr);
  for (const Length &l : lengths) {
    EXPECT_NEAR(skin_length(l.model, l.reference), l.want, 1e-6) << l.what;
    EXPECT_NEAR(g_engine.skin_length(l.model, l.reference), l.want, 1e-6) << l.what << " (hook)";
  }
}

// More skinned parts on screen than the table's 64 states: every part keeps its own clip time
// (none is evicted while it is drawn this frame), and a part not drawn for a while gives its
// state to a new one instead of the table growing.
// Drawing a skinned MeshPart poses it for the frame: the part drawer skins before it draws.
TEST_F(Skin, PartDrawingPosesTheModel) {
  asset_test_set_gamedir(VEK_GFX_FIXTURES);
  asset_unload_all();
  Rig r = rig("skinned.glb");
  r.body->size[0] = r.body->size[1] = r.body->size[2] = 2;
  set_track(r.body, "#bend", 1.003, 1);
  Model *m = asset_model("skinned.glb");
  ASSERT_NE(m, nullptr);
  BeginDrawing();
  draw_part(r.body);
  EndDrawing();
  EXPECT_EQ(skin_test_state_count(), 1);
  expect_near(vertex(m->meshes[0].animVertices, 8), {-1, 0.75f, -0.25f}, "top corner at 90 degrees");
}

TEST_F(Skin, SixtyFivePartsKeepTheirClips) {
  Rig r = rig("clips.glb");
  std::vector<Instance *> parts{r.body};
  for (int i = 1; i < 65; i++) {
    Instance *p = make("MeshPart", "Body", r.model);
    set_mesh(p, "clips.glb");
    parts.push_back(p);
  }
  for (int frame = 0; frame < 4; frame++) {
    for (size_t i = 0; i < parts.size(); i++) {
      // Frames 0.1 s apart: Idle is 0.1 s further in every frame, for every part.
      Vector3 v = draw(parts[i], "clips.glb");
      ASSERT_NEAR(v.y, 0.1f * frame, 1e-4f) << "part " << i << " frame " << frame;
    }
    next_frame(0.1);
  }
  EXPECT_EQ(skin_test_state_count(), 65);
  // The first part is not drawn this frame: a new part takes its state and the table stays at 65.
  for (size_t i = 1; i < parts.size(); i++) draw(parts[i], "clips.glb");
  next_frame(0.1);
  Instance *late = make("MeshPart", "Late", r.model);
  set_mesh(late, "clips.glb");
  expect_near(draw(late, "clips.glb"), shows(1, 0), "a new part starts at 0");
  EXPECT_EQ(skin_test_state_count(), 65);
  expect_near(draw(parts[1], "clips.glb"), shows(1, 0.5f), "the second part keeps its time");
}

// Track times that are not numbers, or too large for the frame arithmetic of single precision,
// never index outside the clip: not a number and infinity count as 0, a huge time wraps.
TEST_F(Skin, TrackTimesThatAreNotNumbersStayInTheClip) {
  struct Case {
    float time;
    bool exact;
    const char *what;
  } cases[] = {
      {kNaN, true, "not a number"},
      {kInf, true, "infinity"},
      {-kInf, true, "minus infinity"},
      {3e38f, false, "huge"},
      {-3e38f, false, "huge and negative"},
      {5e9f, false, "past the range of an integer frame"},
  };
  for (const Case &c : cases) {
    skin_test_reset();
    Rig r = rig("clips.glb");
    set_track(r.body, "#Wave", c.time, 1);
    Vector3 v = draw(r.body, "clips.glb");
    if (c.exact) {
      expect_near(v, shows(6, 0), c.what);
    } else {
      // Some time of the clip: Wave's code, a time within its 1.02 s loop.
      EXPECT_NEAR(v.x, -0.25f + 6, 1e-4f) << c.what;
      EXPECT_TRUE(v.y >= 0 && v.y <= 1.003f + 1e-4f) << c.what << ": " << v.y;
    }
  }
}

}  // namespace
