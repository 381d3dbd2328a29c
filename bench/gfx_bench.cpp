// gfx_bench.cpp - Render batch throughput: rectangles and textured quads per frame, on the
// capture backend (batch bookkeeping only) and on headless OpenGL with Mesa's software
// renderer (the whole path to pixels). Counters: quads per second and draw calls per frame.
// Wall-clock time: the software renderer does its work on threads of its own.
#include <benchmark/benchmark.h>

#include "gfx_test.h"
#include "raylib.h"

namespace {

constexpr int kQuadsPerFrame = 20000;

bool open_window(benchmark::State &state, GfxBackend backend) {
    gfx_set_backend(backend);
    SetTraceLogLevel(LOG_WARNING);
    InitWindow(640, 480, "gfx_bench");
    if (!IsWindowReady()) {
        state.SkipWithError("the window could not be opened");
        return false;
    }
    return true;
}

// kind 0: plain rectangles; 1: quads of one texture; 2: quads alternating between two
// textures, one draw call each.
void draw_frame(int kind, Texture2D a, Texture2D b) {
    BeginDrawing();
    ClearBackground(BLACK);
    for (int i = 0; i < kQuadsPerFrame; i++) {
        float x = (float)(i * 7 % 620), y = (float)(i * 13 % 460);
        if (kind == 0) DrawRectangle((int)x, (int)y, 16, 16, Color{(unsigned char)i, 128, 200, 255});
        else DrawTexture(kind == 2 && (i & 1) ? b : a, (int)x, (int)y, WHITE);
    }
    EndDrawing();
}

void BM_Quads(benchmark::State &state) {
    GfxBackend backend = state.range(0) ? GFX_BACKEND_HEADLESS : GFX_BACKEND_CAPTURE;
    int kind = (int)state.range(1);
    if (!open_window(state, backend)) return;
    Image im = GenImageChecked(16, 16, 4, 4, RED, BLUE);
    Texture2D a = LoadTextureFromImage(im), b = LoadTextureFromImage(im);
    UnloadImage(im);
    gfx_capture_begin(false);
    draw_frame(kind, a, b);
    gfx_capture_end();
    double calls = (double)gfx_capture().draws.size();
    for (auto _ : state) draw_frame(kind, a, b);
    state.counters["quads_per_second"] = benchmark::Counter((double)kQuadsPerFrame * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["draw_calls_per_frame"] = calls;
    UnloadTexture(a);
    UnloadTexture(b);
    CloseWindow();
}

}  // namespace

// Arguments: backend (0 capture, 1 headless software OpenGL), kind (0 rectangles, 1 one
// texture, 2 two alternating textures).
BENCHMARK(BM_Quads)->ArgNames({"gl", "kind"})->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();

BENCHMARK_MAIN();
