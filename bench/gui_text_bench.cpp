// gui_text_bench.cpp - One frame of 100 TextScaled labels in a started engine: each label's
// style read from its properties and its text laid out (the scaled size searched by ten
// measuring layouts) and drawn on the capture backend (every glyph goes through the render
// batch; no GPU), as the GUI drawing does for a text object. The labels mix one to nine words,
// some wrapping onto several lines, some rich, a quarter outlined, in boxes from 60 x 16 to
// 260 x 88. Goal: within 2 ms a frame. Counter: labels per second.
#include <benchmark/benchmark.h>

#include "present_start.h"

#include "gui.h"
#include "instance.h"
#include "lua.h"
#include "props.h"
#include "raylib.h"
#include "rlgl.h"
#include "state.h"

#include <cstring>
#include <vector>

namespace {

constexpr int kLabels = 100;

const char *const kTexts[] = {
    "Play",
    "Score: 12345",
    "Level 7 - The Crystal Caves",
    "Press E to open the door",
    "<b>Warning:</b> low <font color=\"#FF4040\">health</font>",
    "Collect all nine gems before the timer runs out to unlock the bonus stage",
    "Settings",
    "Coins 250 <font size=\"30\">+</font>",
};

void BM_ScaledLabels(benchmark::State &state) {
  char dir[] = "/tmp/vek_gui_text_bench_XXXXXX";
  lua_State *L = bench_present_start(state, dir, "gui_text_bench");
  if (!L) return;
  std::vector<Instance *> labels;
  std::vector<Rectangle> boxes;
  for (int i = 0; i < kLabels; i++) {
    Instance *label = bench_make(L, "TextLabel", g_engine.workspace);
    const char *text = kTexts[i % (sizeof kTexts / sizeof kTexts[0])];
    prop_set_string(label, prop_slot(label, prop_intern("Text")), text);
    prop_edit(label, prop_intern("TextScaled"))->v[0] = 1;
    prop_edit(label, prop_intern("RichText"))->v[0] = std::strchr(text, '<') != nullptr;
    prop_edit(label, prop_intern("TextStrokeTransparency"))->v[0] = i % 4 == 0 ? 0.5 : 1;
    labels.push_back(label);
    boxes.push_back(Rectangle{(float)(i % 5) * 260, (float)(i / 5) * 90, 60.0f + (float)(i % 6) * 40,
                              16.0f + (float)(i % 7) * 12});
  }
  for (auto _ : state) {
    for (int i = 0; i < kLabels; i++) {
      TextStyle style;
      text_style(labels[i], &style, 1, 1, 0);
      Vector2 size = text_box(&style, boxes[i], 0, 1);
      benchmark::DoNotOptimize(size);
    }
    rlDrawRenderBatchActive();
  }
  state.counters["labels_per_second"] =
      benchmark::Counter((double)kLabels * (double)state.iterations(), benchmark::Counter::kIsRate);
  bench_present_stop(dir);
}

BENCHMARK(BM_ScaledLabels)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
