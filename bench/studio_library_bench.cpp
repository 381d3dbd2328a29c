// studio_library_bench.cpp - The studio's game library on a capture-only window: open_game of a
// game of 10,000 parts (the engine stopped and started again, the world read, the tools reset, the
// game id checked, studio_last.txt written) and save_game of the same game (World.json written
// through a temporary file). The game is made once in a temporary working directory.
// Goal: open_game within 1 s.
#include <benchmark/benchmark.h>

#include "bridge.h"
#include "gfx_test.h"
#include "raylib.h"
#include "startup.h"
#include "studio.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The parts: 100 rows of 100, 4 studs apart, on the new game's baseplate.
constexpr const char *kMakeParts =
    "for i = 0, 9999 do\n"
    "  local p = Instance.new(\"Part\")\n"
    "  p.Name = \"Block\" .. i\n"
    "  p.Anchored = true\n"
    "  p.Position = Vector3.new((i % 100) * 4 - 200, 1, (i // 100) * 4 - 200)\n"
    "  p.Parent = world\n"
    "end\n";

struct LibraryBench {
  std::string old_cwd, root;
  bool ok = false;
  LibraryBench() {
    SetTraceLogLevel(LOG_WARNING);
    char cwd[4096];
    char tmpl[] = "/tmp/vekstudiobenchXXXXXX";
    if (!getcwd(cwd, sizeof cwd) || !mkdtemp(tmpl) || chdir(tmpl) != 0) return;
    old_cwd = cwd, root = tmpl;
    setenv("VEK_USER_DIR", tmpl, 1);
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    InitWindow(64, 64, "studio library bench");
    new_game("Big", 0);
    ok = engine_command(kMakeParts) && save_game();
  }
  ~LibraryBench() {
    engine_shutdown();
    CloseWindow();
    if (!old_cwd.empty() && chdir(old_cwd.c_str()) != 0) return;
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

LibraryBench &bench_game(benchmark::State &state) {
  static LibraryBench b;
  if (!b.ok) state.SkipWithError("the 10,000-part game could not be made");
  return b;
}

void BM_OpenGame10000Parts(benchmark::State &state) {
  if (!bench_game(state).ok) return;
  for (auto _ : state) open_game("games/Big");
}
BENCHMARK(BM_OpenGame10000Parts)->Unit(benchmark::kMillisecond);

void BM_SaveGame10000Parts(benchmark::State &state) {
  if (!bench_game(state).ok) return;
  for (auto _ : state) save_game();
}
BENCHMARK(BM_SaveGame10000Parts)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
