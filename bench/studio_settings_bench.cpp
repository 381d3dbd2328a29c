// studio_settings_bench.cpp - The game Settings dialog on a capture-only window: one frame of the
// dialog on its busiest tabs (Multiplayer with the movement checks shown, Game Window with the
// game's own bar and its preview), and the default character watcher on a frame where nothing
// changed (UseSetAvatar on, the character built and announced).
// Goals: the dialog within 0.5 ms CPU a frame; watch_set_avatar within 2 us a frame.
#include <benchmark/benchmark.h>

#include "gfx_test.h"
#include "instance.h"
#include "props.h"
#include "raylib.h"
#include "settings.h"
#include "startup.h"
#include "studio.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct SettingsBench {
  std::string old_cwd, root;
  bool ok = false;
  SettingsBench() {
    SetTraceLogLevel(LOG_WARNING);
    char cwd[4096];
    char tmpl[] = "/tmp/veksettingsbenchXXXXXX";
    if (!getcwd(cwd, sizeof cwd) || !mkdtemp(tmpl) || chdir(tmpl) != 0) return;
    old_cwd = cwd, root = tmpl;
    setenv("VEK_USER_DIR", tmpl, 1);
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    InitWindow(1000, 760, "studio settings bench");
    new_game("Bench", 0);
    Instance *ps = engine_service("PlayerSetup");
    if (!ps) return;
    for (const char *p : {"CheckMovement", "TitleBarIcon", "TitleBarTitle", "MinimizeButton", "MaximizeButton",
                          "CloseButton", "UseSetAvatar"})
      settings_slot(ps, p)->v[0] = 1;
    settings_slot(ps, "TitleBar")->v[0] = 1;
    g_studio.settingsOpen = 1;
    watch_set_avatar();
    ok = inst_find_child(ps, "DefaultCharacter") != nullptr;
  }
  ~SettingsBench() {
    engine_shutdown();
    CloseWindow();
    if (!old_cwd.empty() && chdir(old_cwd.c_str()) != 0) return;
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

SettingsBench &bench_game(benchmark::State &state) {
  static SettingsBench b;
  if (!b.ok) state.SkipWithError("the game could not be made");
  return b;
}

void dialog_frames(benchmark::State &state, int tab) {
  if (!bench_game(state).ok) return;
  g_settings.settingsTab = tab;
  for (auto _ : state) {
    BeginDrawing();
    g_studio.mouseTaken = 0;
    draw_settings();
    EndDrawing();
  }
}

void BM_DialogMultiplayerTab(benchmark::State &state) { dialog_frames(state, SET_MULTIPLAYER); }
BENCHMARK(BM_DialogMultiplayerTab)->Unit(benchmark::kMicrosecond);

void BM_DialogGameWindowTab(benchmark::State &state) { dialog_frames(state, SET_WINDOW); }
BENCHMARK(BM_DialogGameWindowTab)->Unit(benchmark::kMicrosecond);

void BM_WatchSetAvatarUnchanged(benchmark::State &state) {
  if (!bench_game(state).ok) return;
  for (auto _ : state) watch_set_avatar();
}
BENCHMARK(BM_WatchSetAvatarUnchanged)->Unit(benchmark::kNanosecond);

} // namespace

BENCHMARK_MAIN();
