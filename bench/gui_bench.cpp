// gui_bench.cpp - One frame of a game GUI of 1,000 objects in a started engine: 250 list
// buttons in scrolling frames, 250 images in grids, 250 text labels (plain, wrapped and rich) and
// 250 gradient frames in scrolling lists, under rounded, stroked panels. Each iteration lays the
// ScreenGui out and draws it on the capture backend (every box goes through the box shader's
// uniforms and its own draw call; no GPU). Goal: layout and drawing within 4 ms CPU a frame.
// Counters: the nodes laid out (one per object), GUI objects per second.
#include <benchmark/benchmark.h>

#include "present_start.h"

#include "gui.h"
#include "instance.h"
#include "lua.h"
#include "props.h"
#include "raylib.h"
#include "state.h"

#include <string>

namespace {

constexpr int kPanels = 4, kPerPanel = 62; // 4 kinds x 4 panels x 62 + 8 = 1,000 GUI objects

void set(Instance *o, const char *prop, double a, double b = 0, double c = 0, double d = 0) {
  if (PropSlot *s = prop_edit(o, prop_intern(prop))) s->v[0] = a, s->v[1] = b, s->v[2] = c, s->v[3] = d;
}
void text(Instance *o, const char *prop, const char *t) {
  prop_set_string(o, prop_slot(o, prop_intern(prop)), t);
}

// A panel of 300 x 340 at column i of a 1920-pixel screen, row r, with corners and a stroke.
Instance *panel(lua_State *L, Instance *screen, const char *cls, int i, int r) {
  Instance *p = bench_make(L, cls, screen);
  set(p, "Position", 0, 10 + i * 310.0, 0, 10 + r * 350.0);
  set(p, "Size", 0, 300, 0, 340);
  set(p, "BackgroundColor3", 0.15, 0.17, 0.2);
  set(bench_make(L, "UICorner", p), "CornerRadius", 0, 8);
  set(bench_make(L, "UIStroke", p), "Thickness", 2);
  return p;
}

// The four kinds of panel; count is the GUI objects made (modifiers not counted).
int build(lua_State *L, Instance *screen) {
  int count = 0;
  for (int i = 0; i < kPanels; i++) {
    // Buttons in a scrolling list.
    Instance *list = panel(L, screen, "ScrollingFrame", i, 0);
    set(list, "CanvasSize", 0, 0, 0, 0);
    set(list, "AutomaticCanvasSize", 2);
    set(bench_make(L, "UIListLayout", list), "Padding", 0, 4);
    for (int k = 0; k < kPerPanel - 1; k++) {
      Instance *b = bench_make(L, "TextButton", list);
      set(b, "Size", 1, -16, 0, 28);
      text(b, "Text", ("Button " + std::to_string(k)).c_str());
      bench_make(L, "UICorner", b);
    }
    // Images in a grid.
    Instance *grid = panel(L, screen, "Frame", i, 1);
    set(bench_make(L, "UIGridLayout", grid), "CellSize", 0, 32, 0, 32);
    for (int k = 0; k < kPerPanel - 1; k++) {
      Instance *img = bench_make(L, "ImageLabel", grid);
      text(img, "Image", "icon.png");
      set(img, "ScaleType", k % 5);
    }
    // Text labels: plain, wrapped, rich.
    Instance *texts = panel(L, screen, "Frame", i, 2);
    set(bench_make(L, "UIListLayout", texts), "Padding", 0, 2);
    for (int k = 0; k < kPerPanel - 1; k++) {
      Instance *t = bench_make(L, "TextLabel", texts);
      set(t, "Size", 1, 0, 0, 18);
      set(t, "BackgroundTransparency", 1);
      if (k % 3 == 2) {
        set(t, "RichText", 1);
        text(t, "Text", "<b>Rich</b> text with <font color=\"#FF8040\">colour</font>");
      } else {
        set(t, "TextWrapped", k % 3);
        text(t, "Text", "A label that says a little about the game");
      }
    }
    // Gradient frames in a scrolling list.
    Instance *frames = panel(L, screen, "ScrollingFrame", i, 3);
    set(bench_make(L, "UIListLayout", frames), "Padding", 0, 4);
    for (int k = 0; k < kPerPanel - 1; k++) {
      Instance *f = bench_make(L, "Frame", frames);
      set(f, "Size", 1, -16, 0, 20);
      bench_make(L, "UIGradient", f);
    }
    count += 4 * kPerPanel;
  }
  // The rest up to 1,000: a title bar of text buttons.
  for (int k = count; k < 1000; k++) {
    Instance *b = bench_make(L, "TextButton", screen);
    set(b, "Position", 0, 1300 + (k - count) * 70.0, 0, 10);
    set(b, "Size", 0, 64, 0, 24);
    count++;
  }
  return count;
}

void BM_GuiFrame(benchmark::State &state) {
  char dir[] = "/tmp/vek_gui_bench_XXXXXX";
  lua_State *L = bench_present_start(state, dir, "gui_bench");
  if (!L) return;
  Image icon = GenImageChecked(32, 32, 8, 8, WHITE, GRAY);
  ExportImage(icon, (std::string(dir) + "/icon.png").c_str());
  UnloadImage(icon);
  gui_init();
  Instance *screens = bench_make(L, "Folder", g_engine.workspace);
  Instance *screen = bench_make(L, "ScreenGui", screens);
  const int objects = build(L, screen);
  const Rectangle view = {0, 0, 1920, 1080};
  for (auto _ : state) {
    gui_begin();
    gui_layout_screen(screens, view);
    gui_draw();
  }
  if (g_gui.nnodes != objects) state.SkipWithError("the layout left objects out");
  state.counters["nodes"] = g_gui.nnodes;
  state.counters["objects_per_second"] =
      benchmark::Counter(static_cast<double>(objects) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  gui_shutdown();
  gui_release_shader();
  bench_present_stop(dir);
}

BENCHMARK(BM_GuiFrame)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
