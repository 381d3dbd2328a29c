// sound_bench.cpp - Sounds: the audio thread's effect work and the game thread's frame update.
// BM_SixteenSoundsWithFourEffects runs one second of audio (48,000 frames, in the mixer's pieces
// of 512) through 16 slots each holding reverb, echo, equalizer and chorus; the time per second
// of audio is the share of a core the audio thread spends on effects. Goal: within 20 %.
// BM_UpdateSixtyFourSounds runs fxs_update over 64 loaded Sounds on parts around the camera,
// with SDL's disk output (written to /dev/null) as the device. Goal: within 0.3 ms a frame.
#include <benchmark/benchmark.h>

#include "frontend.h"
#include "gfx_test.h"
#include "instance.h"
#include "lua.h"
#include "props.h"
#include "raylib.h"
#include "sound.h"
#include "soundfx.h"
#include "startup.h"
#include "state.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void BM_SixteenSoundsWithFourEffects(benchmark::State &state) {
  const int types[4] = {SFX_REVERB, SFX_ECHO, SFX_EQUALIZER, SFX_CHORUS};
  const float params[5][5] = {{}, {1.5f, 1, 1, -6, 0}, {0.3f, 0, 0.5f, -3}, {3, -2, 4}, {0.15f, 0.5f, 0.5f}};
  std::vector<SoundEffectState> states(16 * 4);
  for (size_t i = 0; i < states.size(); i++) {
    SoundEffectState &s = states[i];
    sfx_state_reset(&s);
    s.type = types[i % 4];
    int frames = s.type == SFX_ECHO ? SFX_ECHO_FRAMES : s.type == SFX_CHORUS ? SFX_CHORUS_FRAMES : 0;
    if (frames) {
      s.line = static_cast<float *>(calloc(static_cast<size_t>(frames) * 2, sizeof(float)));
      s.line_frames = frames;
    }
    for (int p = 0; p < 5; p++) s.p[p] = params[s.type][p];
  }
  std::vector<float> buf(512 * 2);
  double phase = 0;
  for (auto _ : state) {
    for (int at = 0; at < 48000; at += 512) {
      for (int sound = 0; sound < 16; sound++) {
        for (int i = 0; i < 512; i++) {
          buf[2 * i] = buf[2 * i + 1] = static_cast<float>(0.3 * std::sin(phase));
          phase += 2 * M_PI * 440 / 48000;
        }
        for (int j = 0; j < 4; j++) run_effect(&states[sound * 4 + j], buf.data(), 512);
        benchmark::DoNotOptimize(buf.data());
      }
    }
  }
  for (SoundEffectState &s : states) sfx_state_reset(&s);
  state.counters["core_share"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SixteenSoundsWithFourEffects)->Unit(benchmark::kMillisecond);

void BM_UpdateSixtyFourSounds(benchmark::State &state) {
  char dir[] = "/tmp/vek_sound_bench_XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::string game = std::string(dir) + "/Game";
  std::filesystem::create_directory(game);
  // One second of a mono 16-bit 48000 Hz tone.
  FILE *f = std::fopen((game + "/tone.wav").c_str(), "wb");
  if (f) {
    auto u16 = [&](unsigned v) { std::fputc(v & 0xff, f), std::fputc((v >> 8) & 0xff, f); };
    auto u32 = [&](unsigned v) { u16(v & 0xffff), u16(v >> 16); };
    std::fputs("RIFF", f);
    u32(36 + 96000);
    std::fputs("WAVEfmt ", f);
    u32(16), u16(1), u16(1), u32(48000), u32(96000), u16(2), u16(16);
    std::fputs("data", f);
    u32(96000);
    for (int i = 0; i < 48000; i++) u16(static_cast<unsigned>(static_cast<int>(8000 * std::sin(i * 0.0576))) & 0xffff);
    std::fclose(f);
  }
  SetTraceLogLevel(LOG_WARNING);
  if (engine_init(game.c_str(), VEK_RUNTIME_DIR) != 1) {
    state.SkipWithError("the engine did not start");
    std::filesystem::remove_all(dir);
    return;
  }
  lua_State *L = engine_state();
  gfx_set_backend(GFX_BACKEND_CAPTURE);
  InitWindow(64, 64, "sound_bench");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  frontend_init();
  int id_sound = prop_intern("SoundId"), id_playing = prop_intern("Playing"), id_looped = prop_intern("Looped");
  for (int i = 0; i < 64; i++) {
    Instance *part = inst_create(L, "Part", nullptr);
    set_parent_raw(L, part, g_engine.workspace);
    lua_pop(L, 1);
    part->position[0] = static_cast<float>(i % 8 * 6 - 21);
    part->position[2] = static_cast<float>(-(i / 8) * 6);
    Instance *s = inst_create(L, "Sound", nullptr);
    set_parent_raw(L, s, part);
    lua_pop(L, 1);
    prop_set_string(s, prop_slot(s, id_sound), "tone.wav");
    prop_edit(s, id_playing)->v[0] = 1;
    prop_edit(s, id_looped)->v[0] = 1;
  }
  Camera3D cam = {{0, 5, 10}, {0, 0, -20}, {0, 1, 0}, 70, CAMERA_PERSPECTIVE};
  frontend_begin(cam);
  fxs_update(cam);  // loads the 64 streams
  if (!audioOk || nsnds != 64) state.SkipWithError("the sounds did not load");
  for (auto _ : state) fxs_update(cam);
  frontend_shutdown();
  CloseWindow();
  engine_shutdown();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_UpdateSixtyFourSounds)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
