// test_frame.cpp - The studio's frame: the layout arithmetic and the monitor's scale, then whole
// frames of the started program on the capture backend (the window title while the game has
// unsaved changes, Escape, the polling with the bottom panel hidden, the view texture and its
// copy into the window).
#include "studio.h"

#include "gfx_test.h"
#include "gui.h"
#include "startup.h"
#include "state.h" // g_engine
#include "api_camera.h" // g_viewW, g_viewH
#include "bridge.h"     // engine_command
#include "instance.h"   // inst_find_child
#include "props.h"      // prop_get, PROP_STYLED
#include "view.h"       // select_inst, sel_clear
#include "scratchgame.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifndef VEK_RUNTIME_DIR
#define VEK_RUNTIME_DIR "runtime"
#endif
#ifndef VEK_STUDIO_TEST_DIR
#define VEK_STUDIO_TEST_DIR "tests/studio"
#endif

namespace {

// The layout rows: the menu bar is 24 units, so the panels start at top 130 and P = H - 130.
// The side column keeps the view at least 360 wide: at W 700 the 350 column is cut to 340; below
// a window of 580 it stays 220. The bottom panel leaves the view at least 120: 250 in P 300 is
// cut to 180; in P 150, max(150, 190) - 120 = 70.
TEST(StudioLayout, ColumnAndBottomPanelAreCutToTheWindow) {
  struct Case {
    const char *what;
    float W, H;
    int side, out;            // layoutSideW, layoutOutH before the frame
    int explorer, props, output;
    float sideW, outH, viewW, viewH;
  };
  const Case cases[] = {
      {"wide window keeps both", 1500, 880, 350, 150, 1, 1, 1, 350, 150, 1150, 600},
      {"700 wide cuts the column to 340", 700, 880, 350, 150, 1, 1, 1, 340, 150, 360, 600},
      {"500 wide: the column stays 220", 500, 880, 350, 150, 1, 1, 1, 220, 150, 280, 600},
      {"a column just short of the cut stays", 1000, 880, 640, 150, 1, 1, 1, 640, 150, 360, 600},
      {"a column at the cut is cut", 1000, 880, 641, 150, 1, 1, 1, 640, 150, 360, 600},
      {"bottom 250 in P 300 is cut to 180", 1500, 430, 350, 250, 1, 1, 1, 350, 180, 1150, 120},
      {"bottom 250 in P 150 is cut to 70", 1500, 280, 350, 250, 1, 1, 1, 350, 70, 1150, 80},
      {"no explorer or properties: the view is the window's width", 1500, 880, 350, 150, 0, 0, 1, 350, 150, 1500,
       600},
      {"properties alone keep the column", 1500, 880, 350, 150, 0, 1, 1, 350, 150, 1150, 600},
      {"no bottom panel: the view is P high", 1500, 880, 350, 150, 1, 1, 0, 350, 150, 1150, 750},
      {"fractional units are cut to whole ones", 1500.9f, 880.7f, 350, 150, 1, 1, 1, 350, 150, 1150, 600},
  };
  // A bar of its own, as where the window keeps its system caption.
  g_studio.menuH = 24;
  StudioState saved = g_studio;
  for (const Case &c : cases) {
    g_studio.layoutSideW = c.side, g_studio.layoutOutH = c.out;
    g_studio.showExplorer = c.explorer, g_studio.showProps = c.props, g_studio.showOutput = c.output;
    StudioLayout l = studio_layout(c.W, c.H);
    EXPECT_EQ(l.top, 130) << c.what;
    EXPECT_EQ(l.sideW, c.sideW) << c.what;
    EXPECT_EQ(l.outH, c.outH) << c.what;
    EXPECT_EQ(l.viewW, c.viewW) << c.what;
    EXPECT_EQ(l.viewH, c.viewH) << c.what;
    // The arithmetic is pure: the preferences are the frame's to change.
    EXPECT_EQ(g_studio.layoutSideW, c.side) << c.what;
  }
  g_studio = saved;
}

// A monitor scale of 1.05 or less is 1; above it the nearest multiple of 0.125, halves away
// from zero, within 0.75..3.
TEST(StudioLayout, MonitorScaleRoundsToEighths) {
  const float cases[][2] = {{1.0f, 1.0f},   {1.05f, 1.0f}, {1.06f, 1.0f},   {1.3f, 1.25f},   {1.5f, 1.5f},
                            {1.5625f, 1.625f}, {2.2f, 2.25f}, {4.0f, 3.0f}, {0.5f, 1.0f}, {NAN, 1.0f}};
  for (const auto &c : cases) EXPECT_EQ(studio_monitor_scale(c[0]), c[1]) << c[0];
}

// Where a vertex lands in the window, in pixels from the top left: the drawing matrix (the
// interface scale among it) and the screen's projection applied.
Vector3 window_pixel(Vector3 p, const Matrix &m) {
  float x = m.m0 * p.x + m.m4 * p.y + m.m8 * p.z + m.m12, y = m.m1 * p.x + m.m5 * p.y + m.m9 * p.z + m.m13;
  float w = m.m3 * p.x + m.m7 * p.y + m.m11 * p.z + m.m15;
  return {(x / w + 1) / 2 * GetScreenWidth(), (1 - y / w) / 2 * GetScreenHeight(), 0};
}

// The command line's first argument: nothing or an empty text shows the game library, a folder
// opens that game, "--selftest" neither opens a game nor shows the library. Further arguments
// are ignored.
TEST(StudioStart, FirstArgumentChoosesLibraryGameOrSelfTest) {
  struct Case {
    const char *what;
    std::vector<std::string> args;
    int selftest, library;
    const char *game;  // the open game's folder, "" for none
  };
  const std::string tiny = VEK_STUDIO_TEST_DIR "/cases/games/Tiny";
  const Case cases[] = {
      {"no argument", {}, 0, 1, ""},
      {"an empty argument", {""}, 0, 1, ""},
      {"--selftest", {"--selftest"}, 1, 0, ""},
      {"a game folder, and more ignored", {tiny, "--selftest"}, 0, 0, tiny.c_str()},
  };
  std::string home = std::filesystem::current_path().string();
  std::string dir = (std::filesystem::temp_directory_path() / ("vek_studio_start_" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir + "/user");
  ASSERT_EQ(chdir(dir.c_str()), 0);
  setenv("VEK_USER_DIR", (dir + "/user").c_str(), 1);
  unsetenv("VEK_STUDIO_SCRIPT");
  gfx_set_backend(GFX_BACKEND_CAPTURE);
  for (const Case &c : cases) {
    g_studio = StudioState{};
    std::vector<char *> argv = {const_cast<char *>("vekstudio")};
    for (const std::string &a : c.args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    ASSERT_EQ(studio_start((int)c.args.size() + 1, argv.data()), 1) << c.what;
    EXPECT_EQ(g_studio.selftest, c.selftest) << c.what;
    EXPECT_EQ(g_studio.openDialog, c.library) << c.what;
    EXPECT_STREQ(g_studio.gamedir, c.game) << c.what;
    studio_shutdown();
  }
  g_studio = StudioState{};
  (void)chdir(home.c_str());
  std::filesystem::remove_all(dir);
}

// The studio started on a capture-only window in a working folder of its own, with no game.
class StudioFrame : public ::testing::Test {
protected:
  static std::string dir, home;
  static void SetUpTestSuite() {
    home = std::filesystem::current_path().string();
    dir = (std::filesystem::temp_directory_path() / ("vek_studio_frame_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir + "/user");
    ASSERT_EQ(chdir(dir.c_str()), 0);
    setenv("VEK_USER_DIR", (dir + "/user").c_str(), 1);
    unsetenv("VEK_STUDIO_SCRIPT");
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    char prog[] = "vekstudio";
    char *argv[] = {prog, nullptr};
    ASSERT_EQ(studio_start(1, argv), 1);
  }
  static void TearDownTestSuite() {
    studio_shutdown();
    gfx_clock_release();
    (void)chdir(home.c_str());
    std::filesystem::remove_all(dir);
  }
  void TearDown() override {
    g_studio.dirty = 0;
    g_studio.showOutput = g_studio.showExplorer = g_studio.showProps = 1;
    g_studio.quitRequested = 0;
    gfx_clock_release();
  }
};
std::string StudioFrame::dir, StudioFrame::home;

TEST_F(StudioFrame, TitleHasTheStarExactlyWhileDirty) {
  ASSERT_EQ(engine_init_edit(VEK_STUDIO_TEST_DIR "/cases/games/Tiny", VEK_RUNTIME_DIR), 1);
  const struct {
    int dirty;
    const char *title;
  } steps[] = {{0, "Vek Studio - Tiny"}, {1, "Vek Studio - Tiny *"}, {1, "Vek Studio - Tiny *"},
               {0, "Vek Studio - Tiny"}};
  for (const auto &s : steps) {
    g_studio.dirty = s.dirty;
    ASSERT_EQ(studio_frame(), 1);
    EXPECT_STREQ(gfx_window_title(), s.title);
  }
  engine_shutdown();
}

// The edit view shows a ScreenGui as the game will: the frame runs the style pass before it lays
// the GUI out, and in edit mode a styled value fires no Changed.
TEST_F(StudioFrame, TheEditViewDrawsAScreenGuiStyled) {
  ASSERT_EQ(engine_init_edit(VEK_STUDIO_TEST_DIR "/cases/games/Tiny", VEK_RUNTIME_DIR), 1);
  g_studio.openDialog = 0;
  g_studio.showGui = 1;
  // A red rule for Frames, linked under G; F's Changed would write into Log.
  ASSERT_EQ(engine_command("local g = Instance.new('ScreenGui') g.Name = 'G' "
                           "local sheet = Instance.new('StyleSheet', g) "
                           "local r = Instance.new('StyleRule', sheet) r.Selector = 'Frame' "
                           "r.PropertiesJson = '{\"BackgroundColor3\":\"Color3.fromRGB(255, 0, 0)\"}' "
                           "local link = Instance.new('StyleLink', g) link.StyleSheet = sheet "
                           "local f = Instance.new('Frame', g) f.Name = 'F' f.Size = UDim2.new(0, 100, 0, 50) "
                           "local log = Instance.new('StringValue', g) log.Name = 'Log' "
                           "f.Changed:Connect(function(p) log.Value = log.Value .. p end) "
                           "g.Parent = game:GetService('Screens')"),
            1);
  Instance *g = inst_find_child(engine_service("Screens"), "G");
  ASSERT_NE(g, nullptr);
  Instance *f = inst_find_child(g, "F");
  ASSERT_NE(f, nullptr);
  const PropSlot *colour = prop_get(f, prop_id("BackgroundColor3"));
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(colour->v[1], 1.0) << "white until a frame styled it";

  ASSERT_EQ(studio_frame(), 1);
  EXPECT_EQ(colour->v[0], 1.0);
  EXPECT_EQ(colour->v[1], 0.0);
  EXPECT_EQ(colour->v[2], 0.0);
  EXPECT_EQ(colour->flags, PROP_STYLED);
  Rectangle rect;
  EXPECT_EQ(gui_rect_of(f, &rect), 1) << "laid out in the same frame";
  EXPECT_EQ(rect.width, 100);
  Instance *log = inst_find_child(g, "Log");
  ASSERT_NE(log, nullptr);
  EXPECT_STREQ(log->str_value ? log->str_value : "", "") << "no Changed in edit mode";

  engine_shutdown();
}

TEST_F(StudioFrame, EscapeNeverClosesTheWindowAndQuitEndsTheLoop) {
  gfx_input_key(KEY_ESCAPE, true);
  ASSERT_EQ(studio_frame(), 1);
  gfx_input_key(KEY_ESCAPE, false);
  ASSERT_EQ(studio_frame(), 1);
  EXPECT_FALSE(WindowShouldClose());
  g_studio.quitRequested = 1;
  EXPECT_EQ(studio_frame(), 0);
}

// A close that would lose edits (the game can't be saved and the per-user folder can't keep them
// in recovered/) leaves the window open, the close request withdrawn; once the game can be
// saved, the close goes through.
TEST_F(StudioFrame, CloseThatWouldLoseEditsKeepsTheWindowOpen) {
  new_game("Stuck", 0);
  ASSERT_STREQ(g_studio.gamedir, "games/Stuck");
  ASSERT_EQ(engine_command("world.Baseplate.Name = \"OnlyHere\""), 1);
  g_studio.dirty = 1;
  // World.json becomes a folder holding a file, so no new world can be renamed over it (a mode of
  // 0555 alone stops nobody running as root); the per-user folder becomes a file.
  namespace fs = std::filesystem;
  fs::remove("games/Stuck/World.json");
  fs::create_directories("games/Stuck/World.json/keep");
  fs::remove_all(dir + "/user");
  { FILE *f = fopen((dir + "/user").c_str(), "w"); fclose(f); }

  SetExitKey(KEY_Q);  // a key that asks to close, as the window's close button does
  gfx_input_key(KEY_Q, true);
  gfx_input_key(KEY_Q, false);
  ASSERT_EQ(studio_frame(), 1);
  EXPECT_TRUE(WindowShouldClose());
  EXPECT_EQ(studio_frame(), 1) << "the window closed with edits kept nowhere";
  EXPECT_FALSE(WindowShouldClose()) << "the refused close is withdrawn";
  SetExitKey(KEY_NULL);
  g_studio.quitRequested = 1;
  EXPECT_EQ(studio_frame(), 1);
  EXPECT_EQ(g_studio.quitRequested, 0);
  EXPECT_EQ(g_studio.dirty, 1);

  fs::remove_all("games/Stuck/World.json");
  g_studio.quitRequested = 1;
  EXPECT_EQ(studio_frame(), 0);
  EXPECT_NE(scratch_read("games/Stuck/World.json").find("OnlyHere"), std::string::npos);
  fs::remove(dir + "/user");
  fs::create_directories(dir + "/user");
}

// The test run's statistics are read every 0.5 s of the clock whether the bottom panel shows or
// not.
TEST_F(StudioFrame, PollingRunsWithTheBottomPanelHidden) {
  for (int shown : {1, 0}) {
    g_studio.showOutput = shown;
    g_studio.statsReadAt = 0;
    gfx_clock_set(100);
    ASSERT_EQ(studio_frame(), 1);
    EXPECT_EQ(g_studio.statsReadAt, 100.5) << "bottom panel shown " << shown;
    gfx_clock_set(100.25);
    ASSERT_EQ(studio_frame(), 1);
    EXPECT_EQ(g_studio.statsReadAt, 100.5) << "not yet due, shown " << shown;
  }
}

// The view is rendered into a texture of the view's size times the interface scale, made again
// only when that changes, and copied into the window at the view's place, upside down (the
// texture's rows run bottom-up).
TEST_F(StudioFrame, ViewTextureFollowsSizeAndScaleAndIsCopiedIntoTheView) {
  struct Case {
    const char *what;
    float scale;
    int showProps;
    float viewW, viewH;  // interface units: 1500 / scale wide less the column 350, 880 / scale high less 138 and 150
  };
  // The studio's own title bar is 32 high, so the panels start at 138.
  const Case cases[] = {
      {"scale 1", 1.0f, 1, 1150, 592},
      {"scale 1.5", 1.5f, 1, 650, 298},      // 1000 - 350, 586 - 138 - 150 (586.67 cut)
      {"scale 1.5, no column", 1.5f, 0, 1000, 298},
  };
  for (const Case &c : cases) {
    g_ui_scale = c.scale;
    g_studio.showProps = g_studio.showExplorer = c.showProps;
    g_studio.layoutSideW = 350, g_studio.layoutOutH = 150;
    ASSERT_EQ(studio_frame(), 1);
    unsigned made = g_studio.viewTex.texture.id;
    EXPECT_EQ(g_studio.viewTexW, (int)c.viewW) << c.what;
    EXPECT_EQ(g_studio.viewTexH, (int)c.viewH) << c.what;
    EXPECT_EQ(g_studio.viewTex.texture.width, (int)(c.viewW * c.scale)) << c.what;
    EXPECT_EQ(g_studio.viewTex.texture.height, (int)(c.viewH * c.scale)) << c.what;
    EXPECT_EQ(g_viewW, (int)c.viewW) << c.what;
    EXPECT_EQ(g_viewH, (int)c.viewH) << c.what;

    gfx_capture_begin(true);
    ASSERT_EQ(studio_frame(), 1);
    gfx_capture_end();
    EXPECT_EQ(g_studio.viewTex.texture.id, made) << c.what << ": made again without a change";
    // The copy: the one draw into the window with the view texture, covering the view in pixels.
    int copies = 0;
    for (const GfxDrawCall &d : gfx_capture().draws) {
      if (d.textureId != made || d.framebuffer != 0) continue;
      copies++;
      float minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9, topV = 0, bottomV = 0;
      for (size_t i = 0; i < d.positions.size(); i++) {
        const Vector3 p = window_pixel(d.positions[i], d.mvp);
        minX = std::fmin(minX, p.x), maxX = std::fmax(maxX, p.x);
        if (p.y < minY) minY = p.y, topV = d.texcoords[i].y;
        if (p.y > maxY) maxY = p.y, bottomV = d.texcoords[i].y;
      }
      EXPECT_NEAR(minX, 0, 0.01) << c.what;
      EXPECT_NEAR(maxX, c.viewW * c.scale, 0.01) << c.what;
      EXPECT_NEAR(minY, 138 * c.scale, 0.01) << c.what;
      EXPECT_NEAR(maxY, (138 + c.viewH) * c.scale, 0.01) << c.what;
      EXPECT_GT(topV, bottomV) << c.what << ": the copy must turn the texture the right way up";
    }
    EXPECT_EQ(copies, 1) << c.what;
  }
  g_ui_scale = 1;
}

// The game's default character shows in the view while it or something in it is selected: the
// blocky preview while it has no body, its own parts moved onto the spawn when it has one, and
// those parts are back where they were after the frame. Unselected, or with UseSetAvatar off,
// the view draws what it drew without it.
TEST_F(StudioFrame, DefaultCharacterShowsWhileSelectedAndStaysWhereItWas) {
  ASSERT_EQ(engine_init_edit(VEK_STUDIO_TEST_DIR "/cases/games/Tiny", VEK_RUNTIME_DIR), 1);
  ASSERT_EQ(engine_command("local ps = game:GetService('PlayerSetup') "
                           "local m = Instance.new('Model') m.Name = 'DefaultCharacter' "
                           "local r = Instance.new('Part') r.Name = 'HumanoidRootPart' "
                           "r.Position = Vector3.new(20, 9, 20) r.Transparency = 1 r.Parent = m "
                           "m.Parent = ps ps.UseSetAvatar = true"),
            1);
  Instance *setup = engine_service("PlayerSetup");
  Instance *model = inst_find_child(setup, "DefaultCharacter");
  ASSERT_NE(model, nullptr);
  // Vertices drawn into the view's texture in one frame (not the shadow maps').
  auto view_vertices = [] {
    gfx_capture_begin(false);
    EXPECT_EQ(studio_frame(), 1);
    gfx_capture_end();
    long n = 0;
    for (const GfxDrawCall &d : gfx_capture().draws)
      if (d.framebuffer == g_studio.viewTex.id) n += d.vertexCount;
    return n;
  };
  // The first frames also make the view's texture, and the watcher of UseSetAvatar may give the
  // model a body and select it.
  view_vertices();
  view_vertices();
  sel_clear();
  const long plain = view_vertices();
  ASSERT_EQ(view_vertices(), plain) << "an unchanged view draws the same every frame";
  select_inst(model);
  EXPECT_GT(view_vertices(), plain) << "it is drawn while it is selected";

  ASSERT_EQ(engine_command("local t = Instance.new('Part') t.Name = 'Chest' t.Position = Vector3.new(20, 10, 20) "
                           "t.Parent = game:GetService('PlayerSetup').DefaultCharacter"),
            1);
  Instance *chest = inst_find_child(model, "Chest");
  ASSERT_NE(chest, nullptr);
  select_inst(chest);
  EXPECT_GT(view_vertices(), plain) << "its parts are drawn while one of them is selected";
  EXPECT_EQ(chest->position[0], 20.0f);
  EXPECT_EQ(chest->position[1], 10.0f);
  EXPECT_EQ(chest->position[2], 20.0f);

  sel_clear();
  EXPECT_EQ(view_vertices(), plain) << "nothing more while it is not selected";
  select_inst(chest);
  ASSERT_EQ(engine_command("game:GetService('PlayerSetup').UseSetAvatar = false"), 1);
  EXPECT_EQ(view_vertices(), plain) << "nothing more with UseSetAvatar off";
  sel_clear();
  engine_shutdown();
}

} // namespace

namespace {

// While the modeler is open it takes the view area: the studio's own view is not copied into the
// window, and Done on the modeler's top bar (on the second row below a width of 1306) places the
// new model in the world.
TEST_F(StudioFrame, TheModelerTakesTheViewAreaAndDonePlacesItsModel) {
  new_game("Shapes", 0);
  g_studio.openDialog = 0; // started without a game, the studio showed the game library
  ASSERT_EQ(studio_frame(), 1);
  open_modeler(nullptr);
  ASSERT_EQ(modeler_is_open(), 1);
  gfx_capture_begin(false);
  ASSERT_EQ(studio_frame(), 1);
  gfx_capture_end();
  int copies = 0;
  for (const GfxDrawCall &d : gfx_capture().draws)
    copies += d.textureId == g_studio.viewTex.texture.id && d.framebuffer == 0;
  EXPECT_EQ(copies, 0);
  const Rectangle v = g_studio.viewRect;
  const float rowY = v.width >= 1306 ? v.y + 6 : v.y + 38;
  gfx_input_mouse_move(v.x + v.width - 172 + 40, rowY + 13);
  ASSERT_EQ(studio_frame(), 1);
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
  ASSERT_EQ(studio_frame(), 1);
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
  ASSERT_EQ(studio_frame(), 1);
  EXPECT_EQ(modeler_is_open(), 0);
  Instance *placed = inst_find_child(g_engine.workspace, "Model1");
  ASSERT_NE(placed, nullptr);
  EXPECT_STREQ(placed->class_name, "MeshPart");
  EXPECT_TRUE(std::filesystem::exists("games/Shapes/models/Model1.glb"));
}

} // namespace
