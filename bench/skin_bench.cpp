// skin_bench.cpp - Skinned MeshParts posed on the CPU: 20 parts of a walking character, each
// showing a model of about 5,000 vertices (a grid of 71 x 71 on a chain of 16 joints), posed
// by skin_apply once per frame as the part renderer does before each draw, on the capture
// backend (the vertex buffer uploads are recorded, not sent to a GPU). Goal: the 20 parts
// within 2 ms a frame. Counter: skinned vertices per second.
#include <benchmark/benchmark.h>

#include "assets.h"
#include "gfx_test.h"
#include "instance.h"
#include "raylib.h"
#include "skin.h"
#include "skinned_grid.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kParts = 20;
constexpr int kSide = 71;  // 5,041 vertices

void BM_SkinnedParts(benchmark::State &state) {
  SetTraceLogLevel(LOG_WARNING);
  gfx_set_backend(GFX_BACKEND_CAPTURE);
  InitWindow(64, 64, "skin_bench");
  char dir[] = "/tmp/vek_skin_bench_XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::string file = std::string(dir) + "/grid.glb";
  std::vector<unsigned char> glb = skinned_grid_glb(kSide);
  FILE *f = std::fopen(file.c_str(), "wb");
  if (f) {
    std::fwrite(glb.data(), 1, glb.size(), f);
    std::fclose(f);
  }
  asset_test_set_gamedir(dir);
  Model *model = asset_model("grid.glb");
  int clips = 0;
  asset_model_anims("grid.glb", &clips);
  if (!skin_is_skinned(model) || clips != 1) {
    state.SkipWithError("the benchmark model did not load");
  } else {
    // A character model walking at speed 8 (its Humanoid and root part), holding the parts.
    std::vector<Instance> records(3 + kParts);
    std::vector<Instance *> children;
    Instance &character = records[0], &humanoid = records[1], &root = records[2];
    character.class_name = "Model";
    humanoid.class_name = "Humanoid";
    humanoid.health = 100;
    root.class_name = "Part";
    root.is_part = 1;
    std::snprintf(root.name, sizeof root.name, "HumanoidRootPart");
    root.linear_velocity[0] = 8;
    for (size_t i = 1; i < records.size(); i++) {
      records[i].parent = &character;
      records[i].serial = (int)i;
      if (i >= 3) records[i].class_name = "MeshPart";
      children.push_back(&records[i]);
    }
    character.children = children.data();
    character.child_count = (int)children.size();
    double now = 0;
    for (auto _ : state) {
      gfx_clock_set(now += 1.0 / 60);
      for (int p = 0; p < kParts; p++) skin_apply(&records[3 + (size_t)p], "grid.glb", model);
    }
    state.counters["vertices_per_second"] = benchmark::Counter(
        (double)kSide * kSide * kParts * (double)state.iterations(), benchmark::Counter::kIsRate);
  }
  asset_unload_all();
  asset_test_set_gamedir(nullptr);
  std::remove(file.c_str());
  rmdir(dir);
  CloseWindow();
}

}  // namespace

BENCHMARK(BM_SkinnedParts)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
