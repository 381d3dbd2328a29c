// test_link_golden.cpp - The bottom panel's test tabs drawn against committed pictures on headless
// OpenGL, from link files that the fake engine program hands over on cue: the Debugger paused
// with a table opened, the Profiler, the Stats with the frame-rate graph, and the Problems list.
// VEK_WRITE_GOLDEN=1 writes the pictures instead of comparing (look at them before committing).
#include "link/host.h"

#include "smoke_scene.h"

#include <cmath>

namespace {

constexpr int kW = 1000, kH = 260;

const char *const kPaused = "where\tServerScripts.Main\t7\n"
                            "frame\t0\tServerScripts.Main\t7\tupdate\n"
                            "var\t0\tlocal\tscore\tnumber\t42\n"
                            "var\t1\tlocal\tplayer\ttable\t{...}\n"
                            "field\t1\tName\t\"Ada\"\nfield\t1\tHealth\t100\nfield\t1\tAlive\ttrue\n"
                            "var\t2\tlocal\tmessage\tstring\t\"Welcome!\"\n"
                            "var\t3\tupvalue\tdone\tboolean\tfalse\n"
                            "frame\t1\tServerScripts.Main\t12\t(script)\n"
                            "END\n";

struct LinkGolden : LinkHost {
  Font font{};
  void SetUp() override {
    ShellHost::SetUp();
    CloseWindow(); // the shell host's capture window, for a headless one
    const char *backend = std::getenv("VEK_GFX");
    if (!backend || !*backend) gfx_set_backend(GFX_BACKEND_HEADLESS);
    SetTraceLogLevel(LOG_WARNING);
    InitWindow(kW, kH, "link golden");
    ASSERT_TRUE(IsWindowReady()) << "no OpenGL window or headless context";
    ASSERT_TRUE(gfx_has_gl());
    smoke_keep_driver_loaded();
    font = LoadFontEx("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 36, nullptr, 0);
    SetTextureFilter(font.texture, TEXTURE_FILTER_BILINEAR);
    g_studio.font = font;
    gfx_clock_set(clock);
    link_reset();
    editor_bp_clear();
    setenv("VEK_ENGINE", (std::string(VEK_STUDIO_TEST_DIR) + "/../standins/fake_engine.py").c_str(), 1);
  }
  void TearDown() override {
    g_studio.font = Font{};
    UnloadFont(font);
    LinkHost::TearDown();
  }
  // Hands a link file to the fake engine, which moves it into place, and waits for it.
  void cue(const char *name, const std::string &text) {
    put_file(std::string("studio_link/cue/") + name + ".tmp", text);
    std::filesystem::rename(std::string("studio_link/cue/") + name + ".tmp", std::string("studio_link/cue/") + name);
    for (int i = 0; i < 1000 && std::filesystem::exists(std::string("studio_link/cue/") + name); i++) usleep(10000);
    ASSERT_TRUE(std::filesystem::exists(std::string("studio_link/") + name));
  }
  Image shot(int tab) {
    g_studio.bottomTab = tab;
    gfx_input_mouse_move(-50, -50);
    gfx_input_poll();
    BeginDrawing();
    ClearBackground(UI_WINDOW);
    g_studio.mouseTaken = 0;
    draw_bottom_panel({0, 0, (float)kW, (float)kH});
    Image img = LoadImageFromScreen();
    EndDrawing();
    return img;
  }
  void compare(Image img, const char *name) {
    std::string ref = std::string(VEK_STUDIO_TEST_DIR "/link/") + name + ".png";
    const char *write = std::getenv("VEK_WRITE_GOLDEN");
    if (write && *write) ExportImage(img, ref.c_str());
    std::string why;
    EXPECT_TRUE(smoke_matches_reference(img, ref.c_str(), (std::string(name) + "_actual.png").c_str(), &why))
        << name << ": " << why;
    UnloadImage(img);
  }
};

TEST_F(LinkGolden, TestTabsMatchTheirPictures) {
  open_scripts_game("Golden", {{"Main.vek", "local score = 42\nprint(score)\n"}, {"Broken.vek", "local = 1\n"},
                               {"Helper.vek", "return {}\n"}});
  editor_bp_toggle("games/Golden/ServerScripts/Main.vek", 7);
  editor_bp_toggle("games/Golden/lib/unused.vek", 3);
  start_fake();
  // Stats first: sixty values of history, one every half second.
  for (int i = 0; i < 60; i++) {
    char text[200];
    snprintf(text, sizeof text, "fps %d\nframe %.1f\nstep 3.2\ndraw 6.1\nlua 3584\ninstances 412\nparts 96\ntime %d\nEND\n",
             i < 30 ? 60 : 45 + i % 7, i < 30 ? 16.6 : 21.0, i / 2);
    put_link("stats.txt", text);
    read_live_stats();
  }
  cue("profile.txt", "scripts 4.25\nphysics 2.5\nsamples 400\nhit 120 7 ServerScripts.Main\nhit 60 3 ServerScripts.Helper\n"
                     "hit 40 9 ServerScripts.Main\nhit 20 1 (native)\nEND\n");
  link_read_profile();
  cue("problems.txt", "2\tServerScripts.Main:7: attempt to index nil\nstack traceback:\x1e"
                      "2\tServerScripts.Main:7: attempt to index nil\x1e" "1\tslow frame\x1e");
  check_problems();
  cue("paused.txt", kPaused);
  advance(0.2);
  read_paused();
  ASSERT_EQ(g_studio.debugPaused, 1);
  g_link.dVars[1].expanded = 1; // the player table opened

  compare(shot(TAB_DEBUGGER), "debugger_paused");
  compare(shot(TAB_PROFILER), "profiler");
  compare(shot(TAB_STATS), "stats");
  compare(shot(TAB_PROBLEMS), "problems");
}

} // namespace
