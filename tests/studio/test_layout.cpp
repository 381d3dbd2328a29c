// test_layout.cpp - The studio's preference files, its interface scale and its splitters: rows of
// file contents and the values they leave, the exact bytes written, the scale's rounding and
// notice, and splitter drags through scripted mouse input on a capture-only window. Every test
// runs in a fresh working directory, where the files live.
#include "studio.h"

#include "console.h"
#include "gfx_test.h"
#include "gui.h"
#include "raylib.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace {

constexpr float kMonitorScale = 1.5f;  // what the monitor gave before the files are read

std::string slurp(const char *path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return "<missing>";
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void put(const char *path, const std::string &text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

bool exists(const char *path) {
  struct stat st;
  return stat(path, &st) == 0;
}

class StudioLayoutFiles : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    InitWindow(400, 300, "layout");
  }
  static void TearDownTestSuite() { CloseWindow(); }
  void SetUp() override {
    ASSERT_TRUE(IsWindowReady());
    ASSERT_NE(getcwd(home, sizeof home), nullptr);
    snprintf(dir, sizeof dir, "/tmp/vek_layout_XXXXXX");
    ASSERT_NE(mkdtemp(dir), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    defaults();
  }
  void TearDown() override {
    ASSERT_EQ(chdir(home), 0);
    std::string cmd = std::string("rm -rf '") + dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    g_ui_scale = 1;
    SetMouseScale(1, 1);
    g_studio.splitDrag = 0;
    g_studio.mouseTaken = 0;
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
    gfx_input_poll();
  }

  static void defaults() {
    StudioState &s = g_studio;
    s.layoutSideW = 350, s.layoutOutH = 150, s.layoutSplit = 0.45f;
    s.setCamSpeed = s.setLookSens = s.setZoomSpeed = 1, s.setGizmo = 1;
    s.showExplorer = s.showProps = 1;
    s.splitDrag = 0, s.mouseTaken = 0;
    g_ui_scale = kMonitorScale;
  }

  char home[4096];
  char dir[64];
};

// ---- studio_layout.txt ----

TEST_F(StudioLayoutFiles, LayoutLineRows) {
  struct Row {
    const char *file;  // null: no file at all
    int side, out;
    float split, scale;
  } rows[] = {
      {nullptr, 350, 150, 0.45f, kMonitorScale},
      {"300 200 0.5\n", 300, 200, 0.5f, kMonitorScale},    // an older layout keeps the monitor's scale
      {"300 200 0.5 1.25\n", 300, 200, 0.5f, 1.25f},
      {"300 200 0.5 1.3\n", 300, 200, 0.5f, 1.25f},         // the scale in steps of 0.125
      {"100 200 0.5\n", 350, 200, 0.5f, kMonitorScale},     // each value on its own
      {"300 59 0.95 0.5\n", 300, 150, 0.45f, kMonitorScale},
      {"3000 3000 0.1 3\n", 3000, 3000, 0.1f, 3},           // the range ends are inside
      {"200 60 0.9 0.75", 200, 60, 0.9f, 0.75f},
      {"3001 200 0.5 3.1\n", 350, 200, 0.5f, kMonitorScale},
      {"300 200\n", 350, 150, 0.45f, kMonitorScale},        // fewer than three: nothing taken
      {"", 350, 150, 0.45f, kMonitorScale},
      {"wide 200 0.5 1\n", 350, 150, 0.45f, kMonitorScale},
      {"300 200 nan inf\n", 300, 200, 0.45f, kMonitorScale},
      {"300 200 0.5 nan\n", 300, 200, 0.5f, kMonitorScale},
      {"4294967596 200 0.5\n", 350, 200, 0.5f, kMonitorScale},  // 2^32 + 300 is not 300
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.file ? r.file : "(no file)");
    defaults();
    remove("studio_layout.txt");
    if (r.file) put("studio_layout.txt", r.file);
    int lines = con_count();
    read_layout();
    EXPECT_EQ(g_studio.layoutSideW, r.side);
    EXPECT_EQ(g_studio.layoutOutH, r.out);
    EXPECT_FLOAT_EQ(g_studio.layoutSplit, r.split);
    EXPECT_FLOAT_EQ(g_ui_scale, r.scale);
    EXPECT_EQ(con_count(), lines);  // a scale from the file is set without a notice
  }
}

// ---- studio_settings.txt ----

TEST_F(StudioLayoutFiles, SettingsRows) {
  struct Row {
    const char *file;
    float cam, look, zoom;
    int gizmo;
  } rows[] = {
      {"camera_speed 0\n", 1, 1, 1, 1},
      {"axis_gizmo 0\n", 1, 1, 1, 0},
      {"zoom_speed 0.5\nlook_sensitivity 3\naxis_gizmo 7\ncamera_speed 2.5\n", 2.5f, 3, 0.5f, 1},
      {"camera_speed 2\ncamera_speed 3\n", 3, 1, 1, 1},           // the last accepted one wins
      {"camera_speed 2\ncamera_speed -1\n", 2, 1, 1, 1},          // a rejected one does not count
      {"colour 5 camera_speed 2\n", 2, 1, 1, 1},                  // unknown words are skipped
      {"camera_speed fast\nzoom_speed 2\n", 1, 1, 1, 1},          // reading stops at a bad pair
      {"camera_speed inf\nlook_sensitivity nan\nzoom_speed 1e39\n", 1, 1, 1, 1},
      {"axis_gizmo 0\naxis_gizmo nan\naxis_gizmo inf\n", 1, 1, 1, 0},
      {"", 1, 1, 1, 1},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.file);
    defaults();
    put("studio_settings.txt", r.file);
    read_studio_settings();
    EXPECT_FLOAT_EQ(g_studio.setCamSpeed, r.cam);
    EXPECT_FLOAT_EQ(g_studio.setLookSens, r.look);
    EXPECT_FLOAT_EQ(g_studio.setZoomSpeed, r.zoom);
    EXPECT_EQ(g_studio.setGizmo, r.gizmo);
  }
  // No file: the defaults stay.
  defaults();
  remove("studio_settings.txt");
  read_studio_settings();
  EXPECT_FLOAT_EQ(g_studio.setCamSpeed, 1);
}

TEST_F(StudioLayoutFiles, FilesAreWrittenByteExact) {
  save_layout();
  EXPECT_EQ(slurp("studio_layout.txt"), "350 150 0.450 1.500\n");
  save_studio_settings();
  EXPECT_EQ(slurp("studio_settings.txt"), "camera_speed 1.000\nlook_sensitivity 1.000\nzoom_speed 1.000\naxis_gizmo 1\n");

  g_studio.layoutSideW = 420, g_studio.layoutOutH = 90, g_studio.layoutSplit = 0.3333f, g_ui_scale = 2.125f;
  g_studio.setCamSpeed = 2.5f, g_studio.setLookSens = 0.25f, g_studio.setZoomSpeed = 10, g_studio.setGizmo = 0;
  save_layout();
  save_studio_settings();
  EXPECT_EQ(slurp("studio_layout.txt"), "420 90 0.333 2.125\n");
  EXPECT_EQ(slurp("studio_settings.txt"), "camera_speed 2.500\nlook_sensitivity 0.250\nzoom_speed 10.000\naxis_gizmo 0\n");
  EXPECT_FALSE(exists("studio_layout.txt.tmp"));
  EXPECT_FALSE(exists("studio_settings.txt.tmp"));

  // What was written reads back.
  defaults();
  read_layout();
  read_studio_settings();
  EXPECT_EQ(g_studio.layoutSideW, 420);
  EXPECT_EQ(g_studio.layoutOutH, 90);
  EXPECT_FLOAT_EQ(g_ui_scale, 2.125f);
  EXPECT_FLOAT_EQ(g_studio.setLookSens, 0.25f);
  EXPECT_EQ(g_studio.setGizmo, 0);
}

TEST_F(StudioLayoutFiles, FailedWriteKeepsTheOldFile) {
  put("studio_layout.txt", "300 200 0.5 1\n");
  // A file-size limit below the new line's length makes the write stop part-way.
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = 8;
  void (*prev)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  save_layout();
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, prev);
  EXPECT_EQ(slurp("studio_layout.txt"), "300 200 0.5 1\n");
}

// ---- Interface scale ----

TEST_F(StudioLayoutFiles, SetUiScaleRoundsClampsAndAnnounces) {
  struct Row {
    float value;
    int announce;
    float want;
    const char *notice;  // null: no notice
  } rows[] = {
      {1.3f, 1, 1.25f, "UI size: 125%  (View menu, or Ctrl+= / Ctrl+- / Ctrl+0)"},
      {5, 1, 3, "UI size: 300%  (View menu, or Ctrl+= / Ctrl+- / Ctrl+0)"},
      {0.8f, 1, 0.75f, "UI size: 75%  (View menu, or Ctrl+= / Ctrl+- / Ctrl+0)"},
      {1.1875f, 1, 1.25f, "UI size: 125%  (View menu, or Ctrl+= / Ctrl+- / Ctrl+0)"},  // a half step rounds up
      {0.1f, 0, 0.75f, nullptr},
      {2, 0, 2, nullptr},
  };
  // What each change says (the console itself keeps only its last 200 lines).
  static std::vector<std::pair<int, std::string>> said;
  g_con_hook = [](int level, const char *text) { said.emplace_back(level, text); };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.value);
    remove("studio_layout.txt");
    g_ui_scale = kMonitorScale;
    said.clear();
    set_ui_scale(r.value, r.announce);
    EXPECT_FLOAT_EQ(g_ui_scale, r.want);
    if (r.notice) {
      ASSERT_EQ(said.size(), 1u);
      EXPECT_EQ(said[0].second, r.notice);
      EXPECT_EQ(said[0].first, CON_INFO);
      char want[64];
      snprintf(want, sizeof want, "350 150 0.450 %.3f\n", r.want);
      EXPECT_EQ(slurp("studio_layout.txt"), want);  // an announced change is kept
    } else {
      EXPECT_TRUE(said.empty());
      EXPECT_FALSE(exists("studio_layout.txt"));
    }
  }
  g_con_hook = nullptr;
  // The mouse is read in interface units.
  set_ui_scale(2, 0);
  gfx_input_mouse_move(300, 100);
  gfx_input_poll();
  EXPECT_FLOAT_EQ(GetMousePosition().x, 150);
  EXPECT_FLOAT_EQ(GetMousePosition().y, 50);
  // Not a number: nothing changes.
  set_ui_scale(NAN, 1);
  set_ui_scale(INFINITY, 1);
  EXPECT_FLOAT_EQ(g_ui_scale, 2);
}

// ---- Splitters ----
// A window of 1000 x 700 units, panels from y 130: the side edge at x 650, the explorer's bottom
// at 130 + 0.45 x 570 = 386.5, the bottom panel's top edge at 550.

constexpr float W = 1000, H = 700, kTop = 130;

class StudioSplitters : public StudioLayoutFiles {
protected:
  void SetUp() override {
    StudioLayoutFiles::SetUp();
    g_ui_scale = 1;
    SetMouseScale(1, 1);
  }
  // One frame: the mouse at (x, y) with the left button down or up.
  int frame(float x, float y, bool down, float side = 350, float bottom = 150) {
    gfx_input_mouse_move(x, y);
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, down);
    gfx_input_poll();
    return splitters(W, H, kTop, side, bottom);
  }
};

TEST_F(StudioSplitters, ZonesAndCursors) {
  struct Row {
    const char *name;
    float x, y, side, bottom;
    int explorer, props;
    int want, cursor;
  } rows[] = {
      {"side edge", 650, 300, 350, 150, 1, 1, 1, MOUSE_CURSOR_RESIZE_EW},
      {"side edge, 3 units left", 647, 300, 350, 150, 1, 1, 1, MOUSE_CURSOR_RESIZE_EW},
      {"explorer/properties edge", 800, 388, 350, 150, 1, 1, 2, MOUSE_CURSOR_RESIZE_NS},
      {"explorer/properties edge without properties", 800, 388, 350, 150, 1, 0, 0, -1},
      {"bottom edge", 100, 550, 350, 150, 1, 1, 3, MOUSE_CURSOR_RESIZE_NS},
      {"bottom edge while the panel is hidden", 100, 550, 350, 0, 1, 1, 0, -1},
      {"side edge while the column is hidden", 650, 300, 0, 150, 1, 1, 0, -1},
      {"the view", 300, 300, 350, 150, 1, 1, 0, -1},
      {"side edge wins where it meets the bottom edge", 649, 550, 350, 150, 1, 1, 1, MOUSE_CURSOR_RESIZE_EW},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    g_studio.showExplorer = r.explorer, g_studio.showProps = r.props;
    SetMouseCursor(MOUSE_CURSOR_DEFAULT);
    EXPECT_EQ(frame(r.x, r.y, false, r.side, r.bottom), r.want);
    EXPECT_EQ(gfx_mouse_cursor(), r.cursor < 0 ? MOUSE_CURSOR_DEFAULT : r.cursor);
    EXPECT_EQ(g_studio.splitDrag, 0);
  }
  // A mouse already taken finds no splitter.
  g_studio.mouseTaken = 1;
  EXPECT_EQ(frame(650, 300, false), 0);
}

TEST_F(StudioSplitters, DragsKeepTheirLimitsAndSaveOncePerRelease) {
  struct Move {
    float x, y;
    int side, out;
    float split;
  };
  struct Row {
    const char *name;
    float px, py;  // the press
    std::vector<Move> moves;
  } rows[] = {
      {"side edge", 650, 300,
       {{500, 300, 500, 150, 0.45f}, {900, 300, 220, 150, 0.45f}, {100, 300, 640, 150, 0.45f}}},
      {"explorer/properties edge", 800, 388,
       {{800, 415, 350, 150, 0.5f}, {800, 100, 350, 150, 0.12f}, {800, 699, 350, 150, 0.88f}}},
      {"bottom edge", 100, 550,
       {{100, 500, 350, 200, 0.45f}, {100, 100, 350, 450, 0.45f}, {100, 690, 350, 70, 0.45f}}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    defaults();
    g_ui_scale = 1;
    remove("studio_layout.txt");
    int zone = frame(r.px, r.py, true);
    ASSERT_NE(zone, 0);
    EXPECT_EQ(g_studio.splitDrag, zone);
    for (const Move &m : r.moves) {
      g_studio.mouseTaken = 1;  // a drag goes on whoever else saw the mouse
      EXPECT_EQ(frame(m.x, m.y, true), zone);
      EXPECT_EQ(g_studio.layoutSideW, m.side);
      EXPECT_EQ(g_studio.layoutOutH, m.out);
      EXPECT_FLOAT_EQ(g_studio.layoutSplit, m.split);
    }
    EXPECT_FALSE(exists("studio_layout.txt"));  // nothing written while dragging
    g_studio.mouseTaken = 0;
    EXPECT_EQ(frame(r.moves.back().x, r.moves.back().y, false), zone);  // the release frame still answers
    EXPECT_EQ(g_studio.splitDrag, 0);
    char want[64];
    snprintf(want, sizeof want, "%d %d %.3f 1.000\n", r.moves.back().side, r.moves.back().out, r.moves.back().split);
    EXPECT_EQ(slurp("studio_layout.txt"), want);
    // One write per release: later frames without a drag write nothing.
    remove("studio_layout.txt");
    frame(300, 300, false);
    frame(300, 300, false);
    EXPECT_FALSE(exists("studio_layout.txt"));
  }
}

} // namespace
