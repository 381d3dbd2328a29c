// post_bench.cpp - The post pass at 1280 x 720 on headless OpenGL (Mesa's software renderer): one
// frame of the engine program's order with a cleared scene, the post target opened by the front
// end and closed by drawing it through the post shader, finished with glFinish (wall-clock: the
// renderer works on threads of its own). Argument, what the frame applies: 0 nothing (no target:
// the frame without a post pass, to subtract), 1 a BloomEffect, 2 a BlurEffect, 3 all five post
// effects, 4 the realistic look, 5 the ultra look, 6 the ultra look with all five effects, 7 a
// ColorCorrectionEffect through a shader that only copies the target (the cost of any full-screen
// pass, to compare).
// The sun's shadow maps are off. Counter: frames per second. Runs without a display.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include "frontend.h"
#include "gfx_test.h"
#include "instance.h"
#include "lua.h"
#include "post.h"
#include "present_start.h"
#include "props.h"
#include "raylib.h"
#include "startup.h"
#include "state.h"

#include <cstdlib>
#include <filesystem>

namespace {

const char *const kLooks[] = {"none",  "bloom", "blur", "five effects", "realistic", "ultra", "ultra and five effects",
                              "copy"};

const char *const kCopyFs = "#version 330\nin vec2 fragTexCoord;\nout vec4 finalColor;\nuniform sampler2D texture0;\n"
                            "void main() { finalColor = vec4(texture(texture0, fragTexCoord).rgb, 1.0); }\n";

void set(Instance *inst, const char *prop, double v) {
  if (PropSlot *s = prop_edit(inst, prop_intern(prop))) s->v[0] = v;
}

void BM_PostPass(benchmark::State &state) {
  const int look = static_cast<int>(state.range(0));
  char dir[] = "/tmp/vek_post_bench_XXXXXX";
  SetTraceLogLevel(LOG_WARNING);
  if (!mkdtemp(dir) || !engine_init(dir, VEK_RUNTIME_DIR)) {
    state.SkipWithError("the engine did not start");
    return;
  }
  gfx_set_backend(GFX_BACKEND_HEADLESS);
  InitWindow(1280, 720, "post_bench");
  if (!gfx_has_gl()) {
    state.SkipWithError("no headless OpenGL");
    engine_shutdown();
    return;
  }
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  frontend_init();

  lua_State *L = engine_state();
  Instance *env = engine_service("Environment");
  if (look == 1 || look == 3 || look == 6) bench_make(L, "BloomEffect", env);
  if (look == 2 || look == 3 || look == 6) bench_make(L, "BlurEffect", env);
  if (look == 7) {
    fxw_post_set_source(kCopyFs);
    bench_make(L, "ColorCorrectionEffect", env);
  }
  if (look == 3 || look == 6) {
    bench_make(L, "ColorCorrectionEffect", env);
    bench_make(L, "SunRaysEffect", env);
    bench_make(L, "DepthOfFieldEffect", env);
  }
  // An Environment asks for the realistic look by default; the sun's shadow maps are not part of
  // the post pass and stay off.
  set(env, "RealisticGraphics", look >= 4 ? 1 : 0);
  set(env, "UltraGraphics", look >= 5 ? 1 : 0);
  set(env, "GlobalShadows", 0);

  // Looking at the afternoon sun (ClockTime 14), so the sun rays march.
  Camera3D cam = {{0, 5, 0}, {0.47623f, 5.82482f, 0.30478f}, {0, 1, 0}, 70, CAMERA_PERSPECTIVE};
  auto frame = [&]() {
    BeginDrawing();
    frontend_begin(cam);
    ClearBackground(Color{90, 140, 200, 255});
    frontend_post(cam);
    EndDrawing();
    glFinish();
  };
  frame();  // the first frame builds the shader and the target
  if (look > 0 && fxw_post_target().fbo == 0) state.SkipWithError("the post target was not opened");
  for (auto _ : state) frame();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel(kLooks[look]);

  frontend_shutdown();
  fxw_post_set_source(nullptr);
  CloseWindow();
  engine_shutdown();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

BENCHMARK(BM_PostPass)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
