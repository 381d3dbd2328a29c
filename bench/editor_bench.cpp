// editor_bench.cpp - The script editor on a 20,000-line, 1 MB script, on the capture backend with
// an engine in edit mode for the compile check: an idle editor frame; a character typed at line
// 10,000 inside a run of typing (no snapshot) and as the first of a run (a whole-text snapshot);
// Enter after "then" at line 10,000 with its compile check; and the memory of 200 undo snapshots.
// Goals: idle frame 0.3 ms CPU, a typed character 2 ms, Enter with its check 30 ms.
#include <benchmark/benchmark.h>

#include "editor.h"

#include "gfx_test.h"
#include "raylib.h"
#include "startup.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr Rectangle kRect = {0, 28, 1140, 700};

// 20,000 lines in blocks of three ("if ... then", an assignment, "end"), about 1 MB.
std::string big_script() {
  std::string s;
  char line[160];
  for (int i = 0; i < 20000 / 3 + 1; i++) {
    snprintf(line, sizeof line, "if flag_%05d then\n", i);
    s += line;
    snprintf(line, sizeof line, "    value_%05d = compute(%d, \"some text for this line of the script\", 0x1F, 3.5) -- a note on what this line does, and why it does it\n", i, i);
    s += line;
    s += "end\n";
  }
  return s;
}

struct Bench {
  char dir[64] = "/tmp/vek_editor_bench_XXXXXX";
  ScriptDoc *doc = nullptr;

  bool start(benchmark::State &state) {
    SetTraceLogLevel(LOG_WARNING);
    if (!mkdtemp(dir) || !engine_init_edit(dir, VEK_RUNTIME_DIR)) {
      state.SkipWithError("the engine did not start");
      return false;
    }
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    InitWindow(1500, 880, "editor_bench");
    std::string path = std::string(dir) + "/Big.vek";
    std::ofstream(path) << big_script();
    gfx_clock_set(1000);
    editor_open(path.c_str(), "Big", 10000);
    doc = editor_shown();
    frame(); // the first check and the line states
    return true;
  }
  void stop() {
    doc->modified = 0;
    editor_close_all();
    gfx_clock_release();
    CloseWindow();
    engine_shutdown();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  static void frame() {
    BeginDrawing();
    editor_draw(kRect, 1, 1);
    EndDrawing();
  }
  // Cursor and anchor at the end of 1-based line n.
  void at_end(int n) {
    doc->curLine = doc->ancLine = n - 1;
    doc->curCol = doc->ancCol = (int)doc->lines[(size_t)n - 1].size();
  }
};

void BM_IdleFrame(benchmark::State &state) {
  Bench b;
  if (!b.start(state)) return;
  for (auto _ : state) {
    gfx_clock_advance(1.0 / 60);
    Bench::frame();
  }
  b.stop();
}

// A character typed at line 10,000: gap 0.1 s keeps the run going (no snapshot), 1.1 s starts a
// new run each time (a snapshot of the whole text).
void BM_TypeAtLine10000(benchmark::State &state) {
  Bench b;
  if (!b.start(state)) return;
  double gap = state.range(0) / 10.0;
  for (auto _ : state) {
    gfx_clock_advance(gap);
    b.at_end(10001); // the assignment inside the block
    gfx_input_char('a');
    gfx_input_poll();
    Bench::frame();
  }
  state.counters["undo_snapshots"] = (double)b.doc->undo.size();
  state.counters["script_MB"] = (double)ed_get_text(b.doc).size() / 1e6;
  state.counters["lines"] = (double)b.doc->nLines();
  b.stop();
}

void BM_EnterWithCheck(benchmark::State &state) {
  Bench b;
  if (!b.start(state)) return;
  for (auto _ : state) {
    gfx_clock_advance(0.2);
    b.at_end(10000); // "if flag_03333 then", closed below: the check passes
    gfx_input_key(KEY_ENTER, true);
    gfx_input_poll();
    Bench::frame();
    gfx_input_key(KEY_ENTER, false);
    gfx_input_poll();
  }
  b.stop();
}

// 200 snapshots of the 1 MB text: the bytes they hold.
void BM_SnapshotMemory(benchmark::State &state) {
  Bench b;
  if (!b.start(state)) return;
  for (auto _ : state) {
    for (int i = 0; i < 200; i++) {
      ed_before_edit(b.doc, ED_KIND_NONE);
      ed_insert_text(b.doc, "x");
    }
  }
  double bytes = 0;
  for (const EdSnapshot &s : b.doc->undo) bytes += (double)s.text.capacity();
  state.counters["snapshots"] = (double)b.doc->undo.size();
  state.counters["snapshot_MB"] = bytes / 1e6;
  b.stop();
}

BENCHMARK(BM_IdleFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeAtLine10000)->Arg(1)->Arg(11)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnterWithCheck)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
