// The engine functions for world queries, the camera, humanoids, the interface and notices, on
// small worlds built by each test; the native table N carries them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "api.h"
#include "api_camera.h"
#include "api_humanoid.h"
#include "api_interface.h"
#include "enginetest.h"
#include "lauxlib.h"
#include "natives.h"
#include "props.h"
#include "scratchgame.h"
#include "sim.h"
#include "startup.h"
#include "state.h"

namespace {

// What engine shutdown empties of the areas these tests use (the online areas aside).
void reset_areas() {
  api_reset_anchors();
  api_reset_humanoid();
  api_reset_interface();
  api_reset_character();
}

struct ApiQueryTest : EngineTest {
  void SetUp() override {
    EngineTest::SetUp();
    lua_getglobal(L, "N");
    api_open(L);
    engine_set_natives(L, -1, NATIVE_ALL);
    lua_pop(L, 1);
    make_game();
    g_viewW = 1280;
    g_viewH = 720;
  }
  void TearDown() override {
    EngineTest::TearDown();
    reset_areas();
    g_engine.editmode = 0;
  }
  // Gives a camera a CFrame: position then the rotation row by row.
  void set_cframe(Instance *cam, const std::vector<float> &m) {
    int slot = prop_slot(cam, prop_id("CFrame"));
    ASSERT_GE(slot, 0);
    prop_set_floats(cam, slot, m.data(), (int)m.size());
  }
};

// ---- Raycasts ----

// Two walls on the -Z axis: A faces the origin at z = -9, B at z = -19.
constexpr const char *two_walls =
    "A = Instance.new('Part') A.Name = 'A' A.Size = Vector3.new(4, 4, 2) A.Position = Vector3.new(0, 0, -10)"
    " holder = Instance.new('Model') holder.Parent = world A.Parent = holder"
    " B = Instance.new('Part') B.Name = 'B' B.Size = Vector3.new(4, 4, 2) B.Position = Vector3.new(0, 0, -20)"
    " B.Parent = world"
    " o = Vector3.new(0, 0, 0) far = Vector3.new(0, 0, -100)"
    " function hit(...) local p, pos, n, d = N.raycast(...)"
    "   if p == nil then return 'none' end"
    "   return string.format('%s %g,%g,%g %g,%g,%g %g', p.Name, pos.X, pos.Y, pos.Z, n.X, n.Y, n.Z, d) end";

TEST_F(ApiQueryTest, RaycastTakesTheNearestKeptPart) {
  ok(two_walls);
  struct Case {
    const char *setup, *call, *want;
  } cases[] = {
      {"", "hit(o, far)", "A 0,0,-9 0,0,1 9"},
      // The reach is the direction's length: 5 studs stop short of A.
      {"", "hit(o, Vector3.new(0, 0, -5))", "none"},
      {"A.CanQuery = false", "hit(o, far)", "B 0,0,-19 0,0,1 19"},
      {"A.CanCollide = false", "hit(o, far, nil, 0, true)", "B 0,0,-19 0,0,1 19"},
      {"A.CanCollide = false", "hit(o, far, nil, 0, false)", "A 0,0,-9 0,0,1 9"},
      // Listing an ancestor filters what lies below it.
      {"", "hit(o, far, {holder}, 0)", "B 0,0,-19 0,0,1 19"},
      {"", "hit(o, far, {B, 'not an instance'}, 1)", "B 0,0,-19 0,0,1 19"},
      {"", "hit(o, far, nil, 1)", "none"},
      {"", "hit(o, far, {}, 1)", "none"},
      {"", "hit(o, far, {}, 0)", "A 0,0,-9 0,0,1 9"},
  };
  for (const Case &c : cases) {
    ok("A.CanQuery = true A.CanCollide = true");
    ok(c.setup);
    EXPECT_EQ(val(std::string("return ") + c.call), c.want) << c.setup << " / " << c.call;
  }
}

TEST_F(ApiQueryTest, RaycastWithAZeroDirectionReturnsNothingAtAll) {
  ok(two_walls);
  EXPECT_EQ(num("return select('#', N.raycast(o, Vector3.new(0, 0, 0)))"), 0);
  EXPECT_EQ(num("return select('#', N.raycast(o, Vector3.new(0, 1e-10, 0)))"), 0);
  EXPECT_EQ(val("return (pcall(N.raycast, o, 5))"), "false"); // argument errors still raise
}

TEST_F(ApiQueryTest, TheLocalCharacterAnswersAsABoxAroundItsRoot) {
  ok(two_walls);
  // The character stands where its root part stands; the root part's own box (2 deep, not
  // queryable) does not answer: only the proxy box around it counts.
  ok("char = Instance.new('Model') char.Parent = world root = Instance.new('Part') root.Name = 'Root'"
     " root.Position = Vector3.new(0, 0, -5) root.CanQuery = false root.Parent = char");
  g_engine.character.model = inst("return char");
  g_engine.character.root = inst("return root");
  g_engine.character.alive = 1;
  // Facing -Z the box is 1 deep: its near face is at z = -4.5.
  EXPECT_EQ(val("return hit(o, far)"), "Root 0,0,-4.5 0,0,1 4.5");
  // Turned a quarter (yaw in radians) the 2-stud width lies along Z: near face at z = -4.
  g_engine.character.yaw = (float)(M_PI / 2);
  std::string turned = val("return hit(o, far)");
  EXPECT_EQ(turned.substr(0, 5), "Root ");
  EXPECT_NEAR(num("local _, _, _, d = N.raycast(o, far) return d"), 4.0, 1e-4);
  EXPECT_EQ(val("return hit(o, far, {char}, 0)"), "A 0,0,-9 0,0,1 9");
  EXPECT_EQ(val("return hit(o, far, nil, 1)"), "none");
  // The root part's record is the character's place: moved there, the box answers there at once.
  g_engine.character.yaw = 0;
  g_engine.character.root->position[2] = -7;
  EXPECT_EQ(val("return hit(o, far)"), "Root 0,0,-6.5 0,0,1 6.5");
  g_engine.character.alive = 0;
  EXPECT_EQ(val("return hit(o, far)"), "A 0,0,-9 0,0,1 9");
}

// ---- Region queries ----

TEST_F(ApiQueryTest, PartsInBoxCountsTouchingBoundsAndHonoursTheRadius) {
  // P1 spans -1..1 on every axis; P2 2..4 on X; P4's box is 2..3 on X and Y; Far is away.
  ok("function part(name, x, y, s) local p = Instance.new('Part') p.Name = name"
     " p.Size = Vector3.new(s, s, s) p.Position = Vector3.new(x, y, 0) p.Parent = world return p end"
     " P1 = part('P1', 0, 0, 2) P2 = part('P2', 3, 0, 2) P4 = part('P4', 2.5, 2.5, 1) Far = part('Far', 10, 0, 2)"
     " Hidden = part('Hidden', 0, 0, 1) Hidden.CanQuery = false"
     " function names(t) local out = {} for i, p in ipairs(t) do out[i] = p.Name end"
     "   return table.concat(out, ' ') end"
     " c = Vector3.new(0, 0, 0)");
  struct Case {
    const char *call, *want;
  } cases[] = {
      // The box -2..2 touches P2 at x = 2 and P4 at x = 2, y = 2.
      {"N.partsInBox(c, Vector3.new(4, 4, 4))", "P1 P2 P4"},
      {"N.partsInBox(c, Vector3.new(4, 4, 4), nil, 0, 0)", "P1 P2 P4"},
      // P2 is 2 studs from the centre; P4's nearest corner is sqrt(8) = 2.83.
      {"N.partsInBox(c, Vector3.new(6, 6, 6), nil, 0, 2.5)", "P1 P2"},
      {"N.partsInBox(c, Vector3.new(6, 6, 6), {P2}, 1)", "P2"},
      {"N.partsInBox(c, Vector3.new(6, 6, 6), {P2}, 0)", "P1 P4"},
      {"N.partsInBox(c, Vector3.new(6, 6, 6), nil, 1)", ""},
      {"N.partsInBox(Vector3.new(50, 0, 0), Vector3.new(1, 1, 1))", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(val(std::string("return names(") + c.call + ")"), c.want) << c.call;
}

TEST_F(ApiQueryTest, PartBoundsAndAngularImpulse) {
  // Size 2 x 4 x 6 turned 90 degrees about Y spans 6 along X and 2 along Z.
  ok("p = Instance.new('Part') p.Size = Vector3.new(2, 4, 6) p.Position = Vector3.new(1, 2, 3)"
     " p.Orientation = Vector3.new(0, 90, 0) lo, hi = N.partBounds(p)");
  const double want_lo[3] = {-2, 0, 2}, want_hi[3] = {4, 4, 4};
  const char *axes[3] = {"X", "Y", "Z"};
  for (int a = 0; a < 3; a++) {
    EXPECT_NEAR(num(std::string("return lo.") + axes[a]), want_lo[a], 1e-4) << axes[a];
    EXPECT_NEAR(num(std::string("return hi.") + axes[a]), want_hi[a], 1e-4) << axes[a];
  }
  EXPECT_EQ(val("local lo, hi = N.partBounds(Instance.new('Model')) return tostring(lo) .. ' ' .. tostring(hi)"),
            val("return tostring(Vector3.new(0, 0, 0)) .. ' ' .. tostring(Vector3.new(0, 0, 0))"));
  // Mass 2 * 1 * 1 * 0.7 = 1.4; a tiny part counts as 0.01.
  ok("q = Instance.new('Part') q.Size = Vector3.new(2, 1, 1) N.angularImpulse(q, Vector3.new(1.4, 0, 2.8))"
     " t = Instance.new('Part') t.Size = Vector3.new(0.05, 0.05, 0.05) N.angularImpulse(t, Vector3.new(0.01, 0, 0))");
  Instance *q = inst("return q");
  Instance *t = inst("return t");
  EXPECT_NEAR(q->angular_velocity[0], 1, 1e-5);
  EXPECT_NEAR(q->angular_velocity[2], 2, 1e-5);
  EXPECT_NEAR(t->angular_velocity[0], 1, 1e-5);
}

TEST_F(ApiQueryTest, JointsAndConnectedPartsFollowTreeOrder) {
  ok("function part(n) local p = Instance.new('Part') p.Name = n p.Parent = world return p end"
     " A, B, C = part('A'), part('B'), part('C')"
     " m = Instance.new('Model') m.Parent = world"
     " w1 = Instance.new('WeldConstraint') w1.Name = 'w1' w1.Part0 = A w1.Part1 = B w1.Parent = m"
     " w2 = Instance.new('Weld') w2.Name = 'w2' w2.Part0 = C w2.Part1 = A w2.Parent = world"
     " h = Instance.new('HingeConstraint') h.Name = 'h' h.Parent = world"
     " m6 = Instance.new('Motor6D') m6.Name = 'm6' m6.Part0 = B m6.Part1 = A m6.Parent = world"
     " w3 = Instance.new('Weld') w3.Name = 'w3' w3.Part0 = A w3.Parent = B"
     " function names(t) local out = {} for i, p in ipairs(t) do out[i] = p.Name end"
     "   return table.concat(out, ' ') end");
  // World holds A, B (with w3), C, m (with w1), w2, h, m6. w3's other end is empty; a hinge is
  // no joint of parts.
  EXPECT_EQ(val("return names(N.joints(A))"), "w3 w1 w2 m6");
  EXPECT_EQ(val("return names(N.connectedParts(A))"), "B C B");
  EXPECT_EQ(val("return names(N.connectedParts(B))"), "A A");
  EXPECT_EQ(val("return names(N.joints(C))"), "w2");
}

TEST_F(ApiQueryTest, DescendantsOfClassMatchExactlyInTreeOrder) {
  ok("r = Instance.new('Part') a = Instance.new('Part') a.Name = 'a' a.Parent = r"
     " b = Instance.new('Part') b.Name = 'b' b.Parent = a"
     " m = Instance.new('Model') m.Parent = r d = Instance.new('Part') d.Name = 'd' d.Parent = m"
     " w = Instance.new('WedgePart') w.Parent = r"
     " function names(t) local out = {} for i, p in ipairs(t) do out[i] = p.Name end"
     "   return table.concat(out, ' ') end");
  EXPECT_EQ(val("return names(N.descendantsOfClass(r, 'Part'))"), "a b d");
  EXPECT_EQ(val("return names(N.descendantsOfClass(r, 'BasePart'))"), "");
}

// classInWorld answers every class asked from one walk of root and what lies below it: per class,
// root first and then the descendants in tree order (depth first, children in order), or nil for a
// class with none; nothing at all outside World or when no class matches. Under f: a, m (b, c), d.
TEST_F(ApiQueryTest, ClassInWorldAnswersEachClassAskedFromOneWalk) {
  ok("f = Instance.new('Folder') a = Instance.new('Explosion') a.Name = 'a' a.Parent = f"
     " m = Instance.new('Model') m.Name = 'm' m.Parent = f"
     " b = Instance.new('AnimationStateMachine') b.Name = 'b' b.Parent = m"
     " c = Instance.new('Explosion') c.Name = 'c' c.Parent = m"
     " d = Instance.new('Explosion') d.Name = 'd' d.Parent = f"
     " function names(t) if t == nil then return 'nil' end local out = {}"
     "   for i, p in ipairs(t) do out[i] = p.Name end return table.concat(out, ' ') end"
     " function answers(...) local out = {} for i = 1, select('#', ...) do out[i] = names((select(i, ...))) end"
     "   return select('#', ...) .. ': ' .. table.concat(out, ' | ') end");
  // Outside World: nothing, whatever matches; World itself is not below World.
  EXPECT_EQ(val("return answers(N.classInWorld(f, 'Explosion', 'AnimationStateMachine'))"), "0: ");
  EXPECT_EQ(val("return answers(N.classInWorld(world, 'Explosion'))"), "0: ");
  ok("f.Parent = world");
  struct Case {
    const char *call, *want;
  } cases[] = {
      {"N.classInWorld(f, 'Explosion', 'AnimationStateMachine')", "2: a c d | b"},
      {"N.classInWorld(f, 'Explosion')", "1: a c d"},
      {"N.classInWorld(f, 'Sound', 'AnimationStateMachine', 'Model')", "3: nil | b | m"},
      {"N.classInWorld(f, 'Sound', 'Part')", "0: "},
      {"N.classInWorld(a, 'Explosion', 'Model')", "2: a | nil"}, // a lone root answers for itself
  };
  for (const Case &c : cases) EXPECT_EQ(val(std::string("return answers(") + c.call + ")"), c.want) << c.call;
  EXPECT_NE(val("return select(2, pcall(N.classInWorld, f, 'A', 'B', 'C', 'D', 'E'))").find("too many class names"),
            std::string::npos);
}

// ---- Game files ----

struct GameFileTest : ::testing::Test, ScratchGame {
  void SetUp() override {
    make("vek_gamefile_test_");
    std::filesystem::create_directory(game + "/data");
    scratch_write(game + "/data/level.txt", "three\nlines\n");
    scratch_write(root + "/secret.txt", "outside");
    scratch_write(game + "/World.json", "good");
    testing::internal::CaptureStdout();
    int started = engine_init(game.c_str(), (std::string(VEK_ENGINE_TEST_DIR) + "/host/runtime").c_str());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(started, 1);
  }
  void TearDown() override {
    engine_shutdown();
    remove();
  }
  // readGameFile's answer: its text, or "(nothing)" when it returns no value.
  std::string read(const std::string &path) {
    lua_State *L = engine_state();
    int top = lua_gettop(L);
    lua_newtable(L);
    engine_set_natives(L, -1, NATIVE_ALL);
    lua_getfield(L, -1, "readGameFile");
    lua_pushlstring(L, path.data(), path.size());
    EXPECT_EQ(lua_pcall(L, 1, LUA_MULTRET, 0), LUA_OK);
    std::string out = lua_gettop(L) == top + 1 ? "(nothing)" : lua_tostring(L, -1);
    lua_settop(L, top);
    return out;
  }
};

TEST_F(GameFileTest, ReadsInsideTheGameFolderOnly) {
  struct Case {
    std::string path, want;
  } cases[] = {
      {"data/level.txt", "three\nlines\n"},
      {"data/missing.txt", "(nothing)"},
      {"data", "(nothing)"}, // a folder
      {"../x", "(nothing)"},
      {"../secret.txt", "(nothing)"},
      {"data/../../secret.txt", "(nothing)"},
      {"/etc/passwd", "(nothing)"},
      {"\\etc\\passwd", "(nothing)"},
      {"c:x", "(nothing)"},
      {"data\\..\\..\\secret.txt", "(nothing)"},
      {std::string("data/level.txt\0../../secret.txt", 31), "(nothing)"},
      {"", "(nothing)"},
  };
  for (const Case &c : cases) EXPECT_EQ(read(c.path), c.want) << c.path;
}

// ---- Camera ----

TEST_F(ApiQueryTest, WorldToScreenProjectsThroughTheCameraFrame) {
  ok("cam = Instance.new('Camera')");
  Instance *cam = inst("return cam");
  // Position (0, 10, 0) looking down +X: right (0, 0, 1), up (0, 1, 0), back (-1, 0, 0).
  set_cframe(cam, {0, 10, 0, 0, 0, -1, 0, 1, 0, 1, 0, 0});
  // View 1280 x 720. FieldOfView 90: t = tan 45 = 1, focal = 360. FieldOfView 150 uses 120:
  // focal = 360 / tan 60 = 207.846. FieldOfView 0 uses half a degree: focal = 41251.80.
  struct Case {
    double fov;
    float px, py, pz;
    double x, y, depth;
    bool on;
  } cases[] = {
      // d = (10, 2, 3): depth 10, x = 3 * 36 + 640, y = 360 - 2 * 36.
      {90, 10, 12, 3, 748, 288, 10, true},
      // Straight ahead lands in the centre.
      {90, 5, 10, 0, 640, 360, 5, true},
      // x = 20 * 36 + 640 = 1360 is past the right edge.
      {90, 10, 10, 20, 1360, 360, 10, false},
      // Behind the camera, and a point at the camera itself.
      {90, -10, 10, 0, -1000000, -1000000, -10, false},
      {90, 0, 10, 0, -1000000, -1000000, 0, false},
      {150, 10, 10, 10, 640 + 207.846, 360, 10, true},
      // 0.001 * 41251.80 / 10 = 4.12518 right of the centre.
      {0, 10, 10, 0.001f, 644.12518, 360, 10, true},
  };
  for (const Case &c : cases) {
    lua_pushnumber(L, c.fov);
    lua_setglobal(L, "fov");
    ok("cam.FieldOfView = fov");
    char code[200];
    snprintf(code, sizeof code, "x, y, depth, on = N.worldToScreen(cam, Vector3.new(%g, %g, %g))", c.px, c.py, c.pz);
    ok(code);
    EXPECT_NEAR(num("return x"), c.x, 1e-3) << code << " fov " << c.fov;
    EXPECT_NEAR(num("return y"), c.y, 1e-3) << code;
    EXPECT_NEAR(num("return depth"), c.depth, 1e-4) << code;
    EXPECT_EQ(val("return on"), c.on ? "true" : "false") << code;
    float x, y, depth, point[3] = {c.px, c.py, c.pz};
    EXPECT_EQ(engine_world_to_screen(cam, point, &x, &y, &depth), c.on ? 1 : 0);
    EXPECT_NEAR(x, c.x, 1e-3);
  }
}

TEST_F(ApiQueryTest, ScreenRayGoesBackThroughTheProjectedPixel) {
  ok("cam = Instance.new('Camera') cam.FieldOfView = 90");
  Instance *cam = inst("return cam");
  set_cframe(cam, {0, 10, 0, 0, 0, -1, 0, 1, 0, 1, 0, 0});
  // Pixel (748, 288): a = 0.3, b = 0.2; F + aR + bU = (1, 0.2, 0.3), length sqrt(1.13).
  ok("o, d = N.screenRay(cam, 748, 288)");
  const double len = std::sqrt(1.13);
  EXPECT_NEAR(num("return o.Y"), 10, 1e-6);
  EXPECT_NEAR(num("return d.X"), 1 / len, 1e-5);
  EXPECT_NEAR(num("return d.Y"), 0.2 / len, 1e-5);
  EXPECT_NEAR(num("return d.Z"), 0.3 / len, 1e-5);
  // Without a CFrame slot (a Part) the identity frame looks down -Z with half a degree.
  ok("o2, d2 = N.screenRay(Instance.new('Part'), 640, 360)");
  EXPECT_NEAR(num("return d2.Z"), -1, 1e-6);
  // The native form with no camera uses the current Camera.
  g_engine.camera = cam;
  float origin[3], dir[3];
  engine_screen_ray(nullptr, 748, 288, origin, dir);
  EXPECT_NEAR(dir[0], 1 / len, 1e-5);
  g_engine.camera = nullptr;
  g_viewW = 800;
  g_viewH = 600;
  EXPECT_EQ(val("local v = N.viewport() return v[1] .. 'x' .. v[2]"), "800.0x600.0");
}

// ---- Humanoids ----

TEST_F(ApiQueryTest, TheLocalHumanoidWritesTheCharacterRecord) {
  ok("h = Instance.new('Humanoid') goal = Instance.new('Part') goal.Position = Vector3.new(4, 0, 1)");
  g_engine.character.humanoid = inst("return h");
  ok("N.humanoidMoveTo(h, Vector3.new(10, 0, 5), goal)");
  EXPECT_EQ(g_engine.character.move_to_active, 1);
  EXPECT_EQ(g_engine.character.move_to_part, inst("return goal"));
  EXPECT_FLOAT_EQ(g_engine.character.move_to_target[0], 10);
  EXPECT_FLOAT_EQ(g_engine.character.move_to_offset[0], 6); // 10 - 4
  EXPECT_FLOAT_EQ(g_engine.character.move_to_offset[2], 4); // 5 - 1
  EXPECT_FLOAT_EQ(g_engine.character.move_to_timeout, 8);
  ok("N.humanoidMoveTo(h, Vector3.new(1, 2, 3))");
  EXPECT_EQ(g_engine.character.move_to_part, nullptr);
  ok("N.humanoidMove(h, Vector3.new(0, 0, -1), true)");
  EXPECT_FLOAT_EQ(g_engine.character.move_dir[2], -1);
  EXPECT_EQ(g_engine.character.move_relative, 1);
  // Another humanoid goes to the non-player code and leaves the record alone.
  ok("other = Instance.new('Humanoid') N.humanoidMove(other, Vector3.new(1, 0, 0), false)");
  EXPECT_FLOAT_EQ(g_engine.character.move_dir[0], 0);
}

TEST_F(ApiQueryTest, HumanoidStateAndMotion) {
  ok("h = Instance.new('Humanoid')");
  g_engine.character.humanoid = inst("return h");
  Instance seat{};
  struct Case {
    float health;
    Instance *seat;
    int climbing, grounded;
    float vy;
    const char *want;
  } cases[] = {
      {0, &seat, 0, 1, 0, "Dead"},       {100, &seat, 1, 1, 0, "Seated"}, {100, nullptr, 1, 1, 0, "Climbing"},
      {100, nullptr, 0, 1, 5, "Running"}, {100, nullptr, 0, 0, 5, "Jumping"}, {100, nullptr, 0, 0, -1, "Freefall"},
  };
  for (const Case &c : cases) {
    g_engine.character.humanoid->health = c.health;
    g_engine.character.seat = c.seat;
    g_engine.character.climbing = c.climbing;
    g_engine.character.grounded = c.grounded;
    g_engine.character.vel[1] = c.vy;
    EXPECT_EQ(val("return N.humanoidState(h)"), c.want) << c.want;
  }
  g_engine.character.seat = nullptr;
  // Horizontal speed of (3, -2, 4) is 5.
  g_engine.character.vel[0] = 3;
  g_engine.character.vel[1] = -2;
  g_engine.character.vel[2] = 4;
  g_engine.character.grounded = 0;
  EXPECT_EQ(val("local s, v, g = N.humanoidMotion(h) return s .. ' ' .. v .. ' ' .. tostring(g)"), "5.0 -2.0 false");
  // A humanoid the non-player code has no record of stands still on the ground.
  EXPECT_EQ(val("local s, v, g = N.humanoidMotion(Instance.new('Humanoid')) return s .. ' ' .. v .. ' ' .. tostring(g)"),
            "0.0 0.0 true");
  EXPECT_EQ(val("return N.humanoidState(Instance.new('Humanoid'))"), "Running");
}

// ---- Commands, notices, focus and the HUD ----

TEST_F(ApiQueryTest, TheCommandQueueHolds256AndKeepsItsInstancesAlive) {
  ok("s = Instance.new('Sound') for i = 1, 256 do N.soundCommand(s, 'play') end"
     " do local late = Instance.new('Sound') N.soundCommand(late, 'play') weak = setmetatable({late}, {__mode = 'v'}) end");
  const EngineCommand *list = nullptr;
  ASSERT_EQ(engine_take_cmds(&list), 256);
  Instance *s = inst("return s");
  EXPECT_EQ(list[255].instance, s);
  full_gc();
  EXPECT_EQ(val("return weak[1]"), "nil"); // the dropped command held nothing
  engine_cmds_done();
  EXPECT_EQ(engine_take_cmds(&list), 0);
  ok("do local e = Instance.new('ParticleEmitter') N.effectCommand(e, 'emitTheWholeLotNow', 2.5)"
     " N.effectCommand(e, 'clear') N.promptCommand(Instance.new('ProximityPrompt'), 'show', 9)"
     " weak = setmetatable({e}, {__mode = 'v'}) end");
  full_gc();
  EXPECT_NE(val("return weak[1]"), "nil"); // queued: alive
  ASSERT_EQ(engine_take_cmds(&list), 3);
  EXPECT_EQ(list[0].kind, 1);
  EXPECT_STREQ(list[0].command, "emitTheWholeLot"); // 15 bytes
  EXPECT_EQ(list[0].value, 2.5);
  EXPECT_EQ(list[1].value, 0);
  EXPECT_EQ(list[2].kind, 2);
  EXPECT_EQ(list[2].value, 0); // only effects carry a number
  engine_cmds_done();
  full_gc();
  EXPECT_EQ(val("return weak[1]"), "nil");
}

TEST_F(ApiQueryTest, NoticesAreCutAndTheNinthIsDropped) {
  ok("N.notify(string.rep('t', 150), string.rep('x', 400)) N.notify('two', 'b', 2.5)");
  EngineNotice buf[8];
  ASSERT_EQ(engine_take_notices(buf, 8), 2);
  EXPECT_EQ(strlen(buf[0].title), 99u);
  EXPECT_EQ(strlen(buf[0].text), 299u);
  EXPECT_FLOAT_EQ(buf[0].seconds, 5);
  EXPECT_FLOAT_EQ(buf[1].seconds, 2.5f);
  EXPECT_EQ(engine_take_notices(buf, 8), 0);
  ok("for i = 1, 9 do N.notify('n' .. i, '') end");
  ASSERT_EQ(engine_take_notices(buf, 8), 8);
  EXPECT_STREQ(buf[7].title, "n8");
  ok("for i = 1, 5 do N.notify('m' .. i, '') end");
  EXPECT_EQ(engine_take_notices(buf, 3), 3);
  EXPECT_EQ(engine_take_notices(buf, 8), 0); // the two beyond max went with the queue
}

TEST_F(ApiQueryTest, FocusMovesBetweenBoxesWithTheirEvents) {
  // A folder named Input stands in for the Input service.
  ok("input = Instance.new('Folder') input.Name = 'Input'"
     " tb = Instance.new('TextBox') tb.Name = 'tb' tb.Text = 'hello'"
     " keep = Instance.new('TextBox') keep.Name = 'keep' keep.Text = 'stays' keep.ClearTextOnFocus = false"
     " frame = Instance.new('Frame')");
  g_engine.svc.uis = inst("return input");
  ok("P.clear() N.setFocus(tb, false)");
  EXPECT_EQ(inst("return N.getFocus()"), inst("return tb"));
  EXPECT_EQ(g_textfocus, inst("return tb"));
  EXPECT_EQ(val("return tb.Text"), "");
  EXPECT_EQ(val("return P.joined()"), "fireNamed tb Focused; fireNamed Input TextBoxFocused tb");
  ok("P.clear() N.setFocus(tb, true)");
  EXPECT_EQ(val("return P.joined()"), ""); // already focused
  ok("P.clear() N.setFocus(keep, true)");
  EXPECT_EQ(val("return keep.Text"), "stays");
  EXPECT_EQ(val("return P.joined()"),
            "fireNamed tb FocusLost true; fireNamed Input TextBoxFocusReleased tb; "
            "fireNamed keep Focused; fireNamed Input TextBoxFocused keep");
  ok("P.clear() N.setFocus(frame, false)");
  EXPECT_EQ(val("return P.joined()"), "fireNamed keep FocusLost false; fireNamed Input TextBoxFocusReleased keep");
  EXPECT_EQ(val("return N.getFocus()"), "nil");
  // The focused box stays alive while nothing else holds it.
  ok("do local b = Instance.new('TextBox') N.setFocus(b) weak = setmetatable({b}, {__mode = 'v'}) end");
  full_gc();
  EXPECT_NE(val("return weak[1]"), "nil");
  ok("N.setFocus(nil)");
  full_gc();
  EXPECT_EQ(val("return weak[1]"), "nil");
  g_engine.svc.uis = nullptr;
}

TEST_F(ApiQueryTest, CoreGuiMouseKickKeysAndGuiHits) {
  struct Case {
    const char *code, *flags; // flags: g_coregui afterwards
  } cases[] = {
      {"N.setCoreGui(4, false)", "00000"},
      {"N.setCoreGui(2, true)", "00100"},
      {"N.setCoreGui(5, true) N.setCoreGui(-1, true)", "00100"},
      {"N.setCoreGui(4, true) N.setCoreGui(0, false)", "01111"},
  };
  for (const Case &c : cases) {
    ok(c.code);
    std::string flags;
    for (int32_t f : g_coregui) flags += f ? '1' : '0';
    EXPECT_EQ(flags, c.flags) << c.code;
  }
  EXPECT_EQ(val("return tostring(N.getCoreGui(0)) .. tostring(N.getCoreGui(1)) .. tostring(N.getCoreGui(7))"),
            "falsetruetrue");
  ok("N.setMouseLock(1) N.setMouseIcon(false)");
  EXPECT_EQ(g_mouse_lock, 1);
  EXPECT_EQ(g_mouse_icon, 0);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  ok("N.kick(string.rep('k', 300))");
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(strlen(g_engine.kick_msg), 255u);
  EXPECT_EQ(val("return N.keyName(13) .. ' ' .. N.keyName(32) .. ' ' .. N.keyName(99999)"), "Return Space Unknown");
  EXPECT_EQ(val("return #N.guiAt(1, 2)"), "0"); // no GUI layer installed
  static Instance *under[2];
  under[0] = inst("g1 = Instance.new('Frame') g1.Name = 'g1' return g1");
  under[1] = inst("g2 = Instance.new('Frame') g2.Name = 'g2' return g2");
  g_gui_at = [](float x, float y, Instance **out, int cap) {
    if (x != 5 || y != 6 || cap != 64) return 0;
    out[0] = under[1];
    out[1] = under[0];
    return 2;
  };
  EXPECT_EQ(val("local t = N.guiAt(5, 6) return t[1].Name .. t[2].Name"), "g2g1");
  g_gui_at = nullptr;
  reset_areas();
  EXPECT_EQ(g_coregui[0] + g_coregui[1] + g_coregui[2] + g_coregui[3] + g_coregui[4], 5);
  EXPECT_EQ(g_mouse_lock, 0);
  EXPECT_EQ(g_mouse_icon, 1);
  EXPECT_STREQ(g_engine.kick_msg, "");
}

TEST_F(ApiQueryTest, PosesAreReadForThePresentation) {
  ok("m = Instance.new('Model') other = Instance.new('Model')"
     " N.setPoses({[m] = {Arm = {10, 20, 30, 1}, Leg = 'x', Odd = {1, 'a'}, __skin = {'walk', 0.5, 1}},"
     "             [other] = {__skin = {42, 2, 3}}})");
  Instance *m = inst("return m");
  Instance *other = inst("return other");
  float out[4] = {-1, -1, -1, -1};
  ASSERT_EQ(engine_pose(m, "Arm", out), 1);
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(out[3], 1);
  ASSERT_EQ(engine_pose(m, "Odd", out), 1);
  EXPECT_EQ(out[1], 0); // not a number
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(engine_pose(m, "Leg", out), 0);
  EXPECT_EQ(engine_pose(m, "Head", out), 0);
  EXPECT_EQ(engine_pose(other, "Arm", out), 0);
  EXPECT_EQ(engine_pose(nullptr, "Arm", out), 0);
  const char *name = nullptr;
  float time = 0, weight = 0;
  ASSERT_EQ(engine_skin_track(m, &name, &time, &weight), 1);
  EXPECT_STREQ(name, "walk");
  EXPECT_EQ(time, 0.5f);
  EXPECT_EQ(weight, 1);
  ASSERT_EQ(engine_skin_track(other, &name, &time, &weight), 1);
  EXPECT_STREQ(name, "");
  // A new table replaces the old one.
  ok("N.setPoses({})");
  EXPECT_EQ(engine_pose(m, "Arm", out), 0);
}

TEST_F(ApiQueryTest, LastSpawnAndIsRunning) {
  ok("spawn = Instance.new('SpawnLocation') spawn.Parent = world loose = Instance.new('SpawnLocation')");
  struct Case {
    const char *spawn, *want;
  } cases[] = {{"spawn", "SpawnLocation"}, {"loose", "nil"}, {"nil", "nil"}};
  for (const Case &c : cases) {
    g_engine.last_spawn = inst(std::string("return ") + c.spawn);
    EXPECT_EQ(val("return N.lastSpawn()"), c.want) << c.spawn;
  }
  g_engine.last_spawn = nullptr;
  EXPECT_EQ(val("return N.isRunning()"), "true");
  g_engine.editmode = 1;
  EXPECT_EQ(val("return N.isRunning()"), "false");
}

} // namespace
