// gfx_bench.cpp - Render batch throughput: rectangles and textured quads per frame, on the
// capture backend (batch bookkeeping only) and on headless OpenGL with Mesa's software
// renderer (the whole path to pixels). Counters: quads per second and draw calls per frame.
// Wall-clock time: the software renderer does its work on threads of its own.
// Also glTF loading (a skinned grid as GLB bytes: model and animations) and CPU skinning.
#include <benchmark/benchmark.h>

#include "gfx_test.h"
#include "raylib.h"
#include "skinned_grid.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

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

// Reading a skinned model and its animation from GLB bytes (no GPU upload).
void BM_LoadGltf(benchmark::State &state) {
    SetTraceLogLevel(LOG_WARNING);
    int side = (int)state.range(0);
    std::vector<unsigned char> glb = skinned_grid_glb(side);
    for (auto _ : state) {
        Model m = gfx_load_model_data(".glb", glb.data(), (int)glb.size());
        int count = 0;
        ModelAnimation *a = gfx_load_model_animations_data(".glb", glb.data(), (int)glb.size(), &count);
        if (!IsModelValid(m) || count != 1) {
            state.SkipWithError("the benchmark model did not load");
            break;
        }
        UnloadModelAnimations(a, count);
        UnloadModel(m);
    }
    state.counters["bytes_per_second"] = benchmark::Counter((double)glb.size() * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["vertices_per_second"] = benchmark::Counter((double)side * side * state.iterations(), benchmark::Counter::kIsRate);
}

// CPU skinning of the same grid, one frame per iteration.
void BM_CpuSkinning(benchmark::State &state) {
    SetTraceLogLevel(LOG_WARNING);
    int side = (int)state.range(0);
    std::vector<unsigned char> glb = skinned_grid_glb(side);
    Model m = gfx_load_model_data(".glb", glb.data(), (int)glb.size());
    int count = 0;
    ModelAnimation *a = gfx_load_model_animations_data(".glb", glb.data(), (int)glb.size(), &count);
    if (!IsModelValid(m) || count != 1) {
        state.SkipWithError("the benchmark model did not load");
        return;
    }
    int frame = 0;
    for (auto _ : state) UpdateModelAnimation(m, a[0], frame++);
    state.counters["vertices_per_second"] = benchmark::Counter((double)side * side * state.iterations(), benchmark::Counter::kIsRate);
    UnloadModelAnimations(a, count);
    UnloadModel(m);
}

}  // namespace

// Grid sides: 64 (4096 vertices, a game prop) and 256 (65536 vertices, a detailed character).
BENCHMARK(BM_LoadGltf)->ArgName("side")->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CpuSkinning)->ArgName("side")->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

// Arguments: backend (0 capture, 1 headless software OpenGL), kind (0 rectangles, 1 one
// texture, 2 two alternating textures).
BENCHMARK(BM_Quads)->ArgNames({"gl", "kind"})->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();

BENCHMARK_MAIN();
