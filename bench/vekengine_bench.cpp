// vekengine_bench.cpp - The engine program's whole frame on the example game made busy: a screen
// of GUI, particles and a looping sound, at 1280 x 720. Times each frame's CPU on the game thread
// (mean, p99, longest) and, through a real window, the frames a second the program keeps.
//
// usage: vekengine_bench [FRAMES]   (600 by default, after 60 frames to warm up)
// VEK_GFX picks the output as for the program: capture (the default here; no OpenGL, a held
// clock, frames back to back), headless, or window (the real clock at 60 frames a second, so the
// frames a second tell whether it keeps up).
#include "program.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef VEK_EXAMPLE_GAME
#define VEK_EXAMPLE_GAME "examples/GemGarden"
#endif

namespace {

// The example game's extra for the benchmark: a ScreenGui of 40 labels and buttons, a particle
// emitter on each gem, and a looping sound.
const char *const kShow = R"(
local player = game:GetService("Players").LocalPlayer
local screen = Instance.new("ScreenGui")
screen.Name = "Bench"
screen.Parent = player.PlayerGui
for i = 0, 39 do
  local o = Instance.new(i % 2 == 0 and "TextLabel" or "TextButton")
  o.Text = "Gem garden " .. i
  o.Position = UDim2.new(0, 20 + (i % 8) * 150, 0, 60 + (i // 8) * 50)
  o.Size = UDim2.new(0, 140, 0, 40)
  o.Parent = screen
end
for _, gem in ipairs(world.Gems:GetChildren()) do
  local e = Instance.new("ParticleEmitter")
  e.Rate = 60
  e.Parent = gem
end
local s = Instance.new("Sound")
s.SoundId = "tone.wav"
s.Looped = true
s.Parent = world
s.Playing = true
)";

// A mono 16-bit 48000 Hz WAV of a second of a quiet square tone.
std::string bench_wav() {
  const int frames = 48000;
  std::string b;
  auto u16 = [&](unsigned v) { b += char(v & 0xff), b += char((v >> 8) & 0xff); };
  auto u32 = [&](unsigned v) { u16(v & 0xffff), u16(v >> 16); };
  b += "RIFF", u32(36 + frames * 2), b += "WAVEfmt ", u32(16), u16(1), u16(1), u32(48000), u32(96000), u16(2), u16(16);
  b += "data", u32(frames * 2);
  for (int i = 0; i < frames; i++) u16((i / 100) % 2 ? 4000 : (unsigned)(65536 - 4000));
  return b;
}

double thread_cpu_ms() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double wall_s() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

} // namespace

int main(int argc, char **argv) {
  long frames = argc > 1 ? atol(argv[1]) : 600;
  if (frames < 1) frames = 1;
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/vekengine_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  fs::path dir = tmpl, game = dir / "game";
  std::error_code ec;
  fs::copy(VEK_EXAMPLE_GAME, game, fs::copy_options::recursive, ec);
  if (ec) {
    fprintf(stderr, "vekengine_bench: can't copy %s: %s\n", VEK_EXAMPLE_GAME, ec.message().c_str());
    return 1;
  }
  std::ofstream(game / "ServerScripts" / "bench_show.vek") << kShow;
  std::ofstream(game / "tone.wav", std::ios::binary) << bench_wav();
  fs::create_directory(dir / "user");
  setenv("VEK_USER_DIR", (dir / "user").c_str(), 1);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("VEK_GFX", "capture", 0);
  bool window = strcmp(getenv("VEK_GFX"), "window") == 0;

  g_app.opt.game = game.string();
  g_app.opt.program = argv[0];
  // Off a real window the clock is held, so every run plays the same frames.
  if (!window) g_app.test.dt = 1.0 / 60;
  if (!app_start()) return 1;
  for (int i = 0; i < 60 && g_app.running; i++) app_frame();
  std::vector<double> cpu;
  double start = wall_s();
  for (long i = 0; i < frames && g_app.running; i++) {
    double c0 = thread_cpu_ms();
    app_frame();
    cpu.push_back(thread_cpu_ms() - c0);
  }
  double seconds = wall_s() - start;
  app_stop();
  fs::remove_all(dir, ec);
  if (cpu.empty()) return 1;

  double sum = 0;
  for (double c : cpu) sum += c;
  std::vector<double> sorted = cpu;
  std::sort(sorted.begin(), sorted.end());
  size_t at99 = (sorted.size() * 99 + 99) / 100 - 1;
  printf("vekengine frame, %s, 1280x720, %zu frames: CPU mean %.2f ms, p99 %.2f ms, longest %.2f ms; %.1f frames a second\n",
         getenv("VEK_GFX"), cpu.size(), sum / cpu.size(), sorted[std::min(at99, sorted.size() - 1)], sorted.back(),
         cpu.size() / seconds);
  return 0;
}
