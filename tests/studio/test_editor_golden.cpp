// test_editor_golden.cpp - The script editor drawn against committed pictures at interface scale 1
// and 1.5, on headless OpenGL and (a test of its own) in a window under Xvfb: every token class, a
// breakpoint disc, the execution arrow and highlight, an error line, a selection over both, the
// status line of a modified tab, the tab strip with a dirty dot and a hovered close box; the find
// bar with its hint; the go-to bar.
// VEK_WRITE_GOLDEN=1 writes the pictures instead of comparing (look at them before committing).
#include "editor.h"

#include "assets.h"
#include "gfx_test.h"
#include "gui.h"
#include "rlgl.h"
#include "scratchgame.h"
#include "smoke_scene.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

constexpr int kW = 640, kH = 360; // interface units

const char *const kScript = "-- every token class\n"
                            "local count = 0x1F + 3.14\n"
                            "function greet(name)\n"
                            "    print(\"hi \" .. name, [[long]])\n"
                            "    self.go(true) x\n"
                            "end\n";

struct Shot {
  const char *name;
  float scale;
  int bar; // 0 none, 1 find, 2 go to
};

const Shot kShots[] = {{"editor_1x", 1, 0},   {"editor_find_1x", 1, 1},   {"editor_goto_1x", 1, 2},
                       {"editor_1_5x", 1.5f, 0}, {"editor_find_1_5x", 1.5f, 1}, {"editor_goto_1_5x", 1.5f, 2}};

// One window of the largest shot's size for every shot (a window system connection is made
// once); a shot at scale 1 is the window's top left 640 x 360 pixels.
class EditorGolden : public ::testing::Test {
protected:
  void SetUp() override {
    // VEK_GFX=window draws the same pictures in a window (the test under Xvfb); else headless.
    const char *backend = std::getenv("VEK_GFX");
    if (!backend || !*backend) gfx_set_backend(GFX_BACKEND_HEADLESS);
    SetTraceLogLevel(LOG_WARNING);
    InitWindow((int)std::lround(kW * 1.5), (int)std::lround(kH * 1.5), "editor golden");
    ASSERT_TRUE(IsWindowReady()) << "no OpenGL window or headless context";
    ASSERT_TRUE(gfx_has_gl());
    smoke_keep_driver_loaded();
    asset_unload_fonts();
    font = LoadFontEx("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 36, nullptr, 0);
    SetTextureFilter(font.texture, TEXTURE_FILTER_BILINEAR);
    gfx_clock_set(50.25);
  }
  void TearDown() override {
    reset();
    asset_unload_fonts();
    UnloadFont(font);
    gfx_clock_release();
    CloseWindow();
  }
  void reset() {
    for (int i = 0; i < editor_count(); i++) editor_doc(i)->modified = 0;
    editor_close_all();
    g_editor = EditorState();
    g_ui_scale = 1;
    g_ui_scaling = 0;
    SetMouseScale(1, 1);
    scratch.remove();
  }

  ScriptDoc *open(const char *name, const std::string &text) {
    std::string path = scratch.root + "/" + name + ".vek";
    std::ofstream(path) << text;
    editor_open(path.c_str(), name, 0);
    ScriptDoc *d = editor_shown();
    d->checkAt = 0; // no compile check: the error line below is set by hand
    return d;
  }

  Image frame(float s) {
    BeginDrawing();
    ClearBackground(UI_WINDOW);
    if (s != 1) {
      rlDrawRenderBatchActive();
      rlLoadIdentity();
      rlScalef(s, s, 1);
    }
    editor_tabs({0, 0, kW, 28}, 1);
    editor_draw({0, 28, kW, kH - 28}, 1, 1);
    rlDrawRenderBatchActive();
    Image shot = LoadImageFromScreen();
    EndDrawing();
    ImageCrop(&shot, {0, 0, std::round(kW * s), std::round(kH * s)});
    return shot;
  }

  // Draws one shot's editor and answers the picture.
  Image draw_shot(const Shot &s) {
    scratch.make("vek_editor_golden_");
    editor_set_ui_font(font);
    g_ui_scale = s.scale;
    g_ui_scaling = s.scale != 1;
    SetMouseScale(1 / s.scale, 1 / s.scale);
    if (s.bar == 2) {
      std::string forty;
      for (int i = 1; i <= 40; i++) forty += "print(" + std::to_string(i) + ")\n";
      forty.pop_back();
      open("Lines", forty);
      g_editor.gotoOpen = 1;
      strcpy(g_editor.gotoBuf, "12");
      gfx_input_mouse_move(-50, -50);
      gfx_input_poll();
      return frame(s.scale);
    }
    open("Helper", "return {}\n");
    ScriptDoc *d = open("Main", kScript);
    editor_bp_toggle(d->path, 3);
    editor_set_exec(d->path, 4);
    d->checkLine = 5;
    strcpy(d->checkMsg, "syntax error near 'x'");
    d->ancLine = 4, d->ancCol = 6;
    d->curLine = 2, d->curCol = 4; // "Ln 3, Col 5"
    d->modified = 1;
    d->lastEditTime = 50.0; // the caret shows
    if (s.bar == 1) {
      g_editor.findOpen = 1;
      strcpy(g_editor.findBuf, "greet");
    }
    // The mouse over the Helper tab's close box.
    float x = ed_ui_textw("Place", 15) + 24 + ed_ui_textw("Helper", 15) + 46 - 17;
    gfx_input_mouse_move(x * s.scale, 14 * s.scale);
    gfx_input_poll();
    return frame(s.scale);
  }

  Font font{};
  ScratchGame scratch;
};

TEST_F(EditorGolden, EveryShotMatchesItsPicture) {
  for (const Shot &s : kShots) {
    Image shot = draw_shot(s);
    reset();
    std::string ref = std::string(VEK_STUDIO_TEST_DIR "/editor/") + s.name + ".png";
    const char *write = std::getenv("VEK_WRITE_GOLDEN");
    if (write && *write) ExportImage(shot, ref.c_str());
    std::string why;
    EXPECT_TRUE(smoke_matches_reference(shot, ref.c_str(), (std::string(s.name) + "_actual.png").c_str(), &why))
        << s.name << ": " << why;
    UnloadImage(shot);
  }
}

} // namespace
