// test_anim_golden.cpp - The Animation tab with named keys and the States tab's default machine
// with a transition selected, drawn on headless OpenGL (or, with VEK_GFX=window, in a window
// under Xvfb) and compared with the committed pictures. VEK_WRITE_GOLDEN=1 writes them anew.
#include "anim.h"

#include "studio.h"
#include "view.h"

#include "assets.h"
#include "bridge.h"
#include "gfx_test.h"
#include "instance.h"
#include "present_engine.h"
#include "rlgl.h"
#include "scratchgame.h"
#include "smoke_scene.h"
#include "startup.h"
#include "state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr Rectangle kPanel = {0, 0, 900, 300};

struct AnimGolden : ::testing::Test {
  inline static ScratchGame game;
  static void SetUpTestSuite() {
    game.make("vek_anim_golden_");
    scratch_write(game.game + "/World.json", R"({"format": "vek-world", "version": 1})");
    ASSERT_TRUE(present_start_engine(game.game.c_str(), true));
    const char *backend = std::getenv("VEK_GFX");
    gfx_set_backend(backend && strcmp(backend, "window") == 0 ? GFX_BACKEND_WINDOW : GFX_BACKEND_HEADLESS);
    SetTraceLogLevel(LOG_WARNING);
    InitWindow((int)kPanel.width, (int)kPanel.height, "anim golden");
    ASSERT_TRUE(IsWindowReady() && gfx_has_gl()) << "no OpenGL window or headless context";
    smoke_keep_driver_loaded();
    g_studio.font = LoadFontEx("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 36, nullptr, 0);
    SetTextureFilter(g_studio.font.texture, TEXTURE_FILTER_BILINEAR);
    gfx_clock_set(50.25);
    g_pick.heldRun = g_engine.game->serial;
    snprintf(g_studio.gamedir, sizeof g_studio.gamedir, "%s", game.game.c_str());
  }
  static void TearDownTestSuite() {
    anim_forget_rig();
    state_drop_refs();
    sel_clear();
    expand_clear();
    free_stacks();
    engine_shutdown();
    UnloadFont(g_studio.font);
    g_studio.font = Font{};
    g_studio.gamedir[0] = 0;
    CloseWindow();
    gfx_clock_release();
    game.remove();
  }

  static Instance *part(const char *name, Instance *parent, Vector3 p, Vector3 s) {
    Instance *x = studio_new("Part", parent, name);
    x->position[0] = p.x, x->position[1] = p.y, x->position[2] = p.z;
    x->size[0] = s.x, x->size[1] = s.y, x->size[2] = s.z;
    return x;
  }
  static Instance *rig() {
    Instance *m = studio_new("Model", g_engine.workspace, "Hero");
    studio_new("Humanoid", m, "Humanoid");
    part("Torso", m, {0, 3, 0}, {2, 2, 1});
    part("Head", m, {0, 4.5f, 0}, {2, 1, 1});
    part("Right Arm", m, {1.5f, 3, 0}, {1, 2, 1});
    part("Left Arm", m, {-1.5f, 3, 0}, {1, 2, 1});
    part("Right Leg", m, {0.5f, 1, 0}, {1, 2, 1});
    part("Left Leg", m, {-0.5f, 1, 0}, {1, 2, 1});
    return m;
  }

  // One frame of the tab, the mouse away from it; compared with (or written as) name.
  static void check(const char *name, void (*tab)(Rectangle)) {
    gfx_input_mouse_move(-50, -50);
    gfx_input_poll();
    BeginDrawing();
    ClearBackground(UI_PANEL);
    g_studio.mouseTaken = 0;
    tab(kPanel);
    rlDrawRenderBatchActive();
    Image shot = LoadImageFromScreen();
    EndDrawing();
    std::string ref = std::string(VEK_STUDIO_TEST_DIR) + "/anim/" + name + ".png";
    const char *write = std::getenv("VEK_WRITE_GOLDEN");
    if (write && *write) ExportImage(shot, ref.c_str());
    std::string why;
    EXPECT_TRUE(smoke_matches_reference(shot, ref.c_str(), (std::string(name) + "_actual.png").c_str(), &why)) << why;
    UnloadImage(shot);
  }
};

// Four keys, three of them named, the second selected; the Right Arm's row highlighted; the time
// between the second and third keys.
TEST_F(AnimGolden, AnimationTabWithNamedKeys) {
  Instance *hero = rig();
  select_inst(inst_find_child(hero, "Right Arm"));
  anim_new();
  snprintf(g_anim.animName, sizeof g_anim.animName, "Wave");
  const struct {
    float t;
    const char *name;
    float arm[3];
  } keys[] = {{0, "Start", {0, 0, 0}}, {0.5f, "Lift", {-90, 0, 30}}, {1, "", {-120, 20, 45}}, {1.5f, "Land", {0, 0, 0}}};
  for (const auto &k : keys) {
    AnimKey &a = g_anim.akeys[g_anim.nAKeys++];
    a = AnimKey{};
    a.time = k.t;
    snprintf(a.name, sizeof a.name, "%s", k.name);
    memcpy(a.pose[2], k.arm, sizeof k.arm);
  }
  g_anim.animLoop = 1;
  g_anim.animSelKey = 1;
  g_anim.animTime = 0.75f;
  check("animation_keys", draw_animation);
  anim_forget_rig();
  anim_new();
  studio_destroy(hero);
}

// The default machine under a character, its Idle -> Walk transition selected.
TEST_F(AnimGolden, StatesTabDefaultMachine) {
  Instance *hero = studio_new("Model", g_engine.workspace, "Hero");
  studio_new("Humanoid", hero, "Humanoid");
  Instance *m = add_state_machine(hero);
  ASSERT_NE(m, nullptr);
  select_inst(inst_find_child(inst_find_child(m, "Idle"), "ToWalk"));
  check("states_default", draw_states);
  sel_clear();
  studio_destroy(hero);
}

} // namespace
