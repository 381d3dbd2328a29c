// gfx_bench.cpp - Render batch throughput: rectangles and textured quads per frame, on the
// capture backend (batch bookkeeping only) and on headless OpenGL with Mesa's software
// renderer (the whole path to pixels). Counters: quads per second and draw calls per frame.
// Wall-clock time: the software renderer does its work on threads of its own.
// Also glTF loading (a skinned grid as GLB bytes: model and animations) and CPU skinning.
#include <benchmark/benchmark.h>

#include "gfx_test.h"
#include "raylib.h"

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

// A GLB of a grid of side x side vertices in the XY plane (positions, normals, texture
// coordinates, joints and weights, 32-bit indices) bound to a chain of kBones joints up the
// grid, and one 2-second animation turning every joint (3 linear keys each).
constexpr int kBones = 16;

std::vector<unsigned char> skinned_grid_glb(int side) {
    std::vector<unsigned char> bin;
    auto put = [&](const void *p, size_t n) {
        const unsigned char *b = (const unsigned char *)p;
        bin.insert(bin.end(), b, b + n);
        while (bin.size() % 4) bin.push_back(0);
    };
    std::string views, accs;
    int count = 0;
    auto add = [&](size_t off, size_t len, int ctype, int n, const char *type) {
        char buf[256];
        snprintf(buf, sizeof buf, "%s{\"buffer\":0,\"byteOffset\":%zu,\"byteLength\":%zu}", count ? "," : "", off, len);
        views += buf;
        snprintf(buf, sizeof buf, "%s{\"bufferView\":%d,\"componentType\":%d,\"count\":%d,\"type\":\"%s\"}", count ? "," : "",
                 count, ctype, n, type);
        accs += buf;
        return count++;
    };
    int n = side * side;
    std::vector<float> pos, nrm, uv, wts;
    std::vector<unsigned char> jnt;
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            float fy = (float)y / (side - 1) * kBones;
            int b = (int)fy < kBones - 1 ? (int)fy : kBones - 2;
            float f = fy - b > 1 ? 1 : fy - b;
            pos.insert(pos.end(), {(float)x / (side - 1), fy, 0});
            nrm.insert(nrm.end(), {0, 0, 1});
            uv.insert(uv.end(), {(float)x / (side - 1), (float)y / (side - 1)});
            jnt.insert(jnt.end(), {(unsigned char)b, (unsigned char)(b + 1), 0, 0});
            wts.insert(wts.end(), {1 - f, f, 0, 0});
        }
    std::vector<unsigned int> idx;
    for (int y = 0; y + 1 < side; y++)
        for (int x = 0; x + 1 < side; x++) {
            unsigned a = (unsigned)(y * side + x), b = a + 1, c = a + (unsigned)side, d = c + 1;
            idx.insert(idx.end(), {a, b, d, a, d, c});
        }
    size_t o;
    o = bin.size(); put(pos.data(), pos.size() * 4); int aPos = add(o, pos.size() * 4, 5126, n, "VEC3");
    o = bin.size(); put(nrm.data(), nrm.size() * 4); int aNrm = add(o, nrm.size() * 4, 5126, n, "VEC3");
    o = bin.size(); put(uv.data(), uv.size() * 4); int aUv = add(o, uv.size() * 4, 5126, n, "VEC2");
    o = bin.size(); put(jnt.data(), jnt.size()); int aJnt = add(o, jnt.size(), 5121, n, "VEC4");
    o = bin.size(); put(wts.data(), wts.size() * 4); int aWts = add(o, wts.size() * 4, 5126, n, "VEC4");
    o = bin.size(); put(idx.data(), idx.size() * 4); int aIdx = add(o, idx.size() * 4, 5125, (int)idx.size(), "SCALAR");
    float times[3] = {0, 1, 2};
    o = bin.size(); put(times, sizeof times); int aTime = add(o, sizeof times, 5126, 3, "SCALAR");
    float s = std::sin(0.2f), c = std::cos(0.2f);
    float rot[12] = {0, 0, 0, 1, 0, 0, s, c, 0, 0, 0, 1};
    o = bin.size(); put(rot, sizeof rot); int aRot = add(o, sizeof rot, 5126, 3, "VEC4");
    std::string nodes, joints, samplers = "{\"input\":" + std::to_string(aTime) + ",\"output\":" + std::to_string(aRot) + "}", channels;
    for (int b = 0; b < kBones; b++) {
        nodes += (b ? "," : "") + std::string("{\"translation\":[0,") + (b ? "1" : "0") + ",0]" +
                 (b + 1 < kBones ? ",\"children\":[" + std::to_string(b + 1) + "]" : "") + "}";
        joints += (b ? "," : "") + std::to_string(b);
        channels += (b ? "," : "") + std::string("{\"sampler\":0,\"target\":{\"node\":") + std::to_string(b) + ",\"path\":\"rotation\"}}";
    }
    nodes += ",{\"mesh\":0,\"skin\":0}";
    std::string json = "{\"asset\":{\"version\":\"2.0\"},\"nodes\":[" + nodes + "],\"meshes\":[{\"primitives\":[{\"attributes\":{" +
                       "\"POSITION\":" + std::to_string(aPos) + ",\"NORMAL\":" + std::to_string(aNrm) + ",\"TEXCOORD_0\":" +
                       std::to_string(aUv) + ",\"JOINTS_0\":" + std::to_string(aJnt) + ",\"WEIGHTS_0\":" + std::to_string(aWts) +
                       "},\"indices\":" + std::to_string(aIdx) + "}]}],\"skins\":[{\"joints\":[" + joints +
                       "]}],\"animations\":[{\"samplers\":[" + samplers + "],\"channels\":[" + channels +
                       "]}],\"bufferViews\":[" + views + "],\"accessors\":[" + accs + "],\"buffers\":[{\"byteLength\":" +
                       std::to_string(bin.size()) + "}]}";
    while (json.size() % 4) json += ' ';
    std::vector<unsigned char> out;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; i++) out.push_back((unsigned char)(v >> (8 * i))); };
    u32(0x46546C67); u32(2); u32((uint32_t)(28 + json.size() + bin.size()));
    u32((uint32_t)json.size()); u32(0x4E4F534A);
    out.insert(out.end(), json.begin(), json.end());
    u32((uint32_t)bin.size()); u32(0x004E4942);
    out.insert(out.end(), bin.begin(), bin.end());
    return out;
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
