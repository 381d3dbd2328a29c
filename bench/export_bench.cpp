// export_bench.cpp - The Windows export's costs: the one-file export of a 200 MB game (the copy of
// the player, the pack of every file scrambled and appended, the rename), the resources written
// into a 40 MB player, and the six icon images made from a 1024 x 1024 picture.
// Goals: the export within 2 s, the resources within 100 ms, the icon images within 150 ms.
#include <benchmark/benchmark.h>

#include "exeinfo.h"
#include "exporter.h"
#include "pe.h"

#include "console.h"
#include "startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

void silent(int, const char *) {}

// A scratch folder, removed at the end.
struct Scratch {
  std::string dir;
  Scratch() {
    char tmpl[] = "/tmp/vek_export_bench_XXXXXX";
    dir = mkdtemp(tmpl);
  }
  ~Scratch() { std::system(("rm -rf '" + dir + "'").c_str()); }
};

void write_bytes(const std::string &path, size_t size, unsigned seed) {
  std::vector<unsigned char> data(size);
  uint32_t x = seed * 2654435761u + 1;
  for (unsigned char &b : data) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = (unsigned char)x;
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(data.data()), (std::streamsize)data.size());
}

// A game of 200 MB: its world, 40 pictures-sized files of 5 MB, the runtime scripts beside it,
// and a 4 MB program standing in for the player (a Linux export: the pack is the cost measured).
void BM_OneFileExport200MB(benchmark::State &state) {
  Scratch s;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd) || chdir(s.dir.c_str()) != 0) return state.SkipWithError("no scratch folder");
  mkdir("game", 0755);
  mkdir("game/assets", 0755);
  std::ofstream("game/World.json") << "{\"format\": \"vek-world\", \"version\": 1, \"World\": []}\n";
  for (int i = 0; i < 40; i++) write_bytes("game/assets/a" + std::to_string(i) + ".bin", 5u << 20, (unsigned)i);
  std::system("cp -r '" VEK_RUNTIME_DIR "' runtime");
  write_bytes("player", 4u << 20, 99);
  setenv("VEK_ENGINE", (s.dir + "/player").c_str(), 1);
  g_con_hook = silent;
  g_export_show_folder = 0;
  if (!engine_init_edit("game", VEK_RUNTIME_DIR)) state.SkipWithError("the game didn't open");
  for (auto _ : state) {
    if (!export_packed("game")) state.SkipWithError("the export failed");
  }
  struct stat st{};
  stat("exports/game", &st);
  state.counters["MB"] = (double)st.st_size / (1 << 20);
  engine_shutdown();
  unsetenv("VEK_ENGINE");
  g_con_hook = nullptr;
  if (chdir(cwd) != 0) state.SkipWithError("can't go back");
}
BENCHMARK(BM_OneFileExport200MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The stub Windows player with 40 MB of data after its sections (read, kept and written again as
// the bytes of a 40 MB player are), and the eight resources of an export with an icon.
void BM_SetResources40MBPlayer(benchmark::State &state) {
  Scratch s;
  std::ifstream in(VEK_WINPLAYER64, std::ios::binary);
  std::vector<char> player((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (player.empty()) return state.SkipWithError("no stub player (build the winplayers target)");
  player.resize(40u << 20, 7);
  const std::string original = s.dir + "/original.exe", exe = s.dir + "/p.exe";
  std::ofstream(original, std::ios::binary).write(player.data(), (std::streamsize)player.size());
  Image pic = GenImageColor(1024, 1024, Color{200, 80, 40, 255});
  ByteBuf images[EXEINFO_ICONS], group;
  exeinfo_icons(pic, images, &group);
  UnloadImage(pic);
  ByteBuf info = exeinfo_version_block("Bench", "Studio", "1.2.3", "Bench.exe");
  std::vector<ExeResource> list;
  for (int i = 0; i < EXEINFO_ICONS; i++) list.push_back({3, i + 1, 1033, images[i].data(), (uint32_t)images[i].size()});
  list.push_back({14, 1, 1033, group.data(), (uint32_t)group.size()});
  list.push_back({16, 1, 1033, info.data(), (uint32_t)info.size()});
  char msg[300];
  for (auto _ : state) {
    state.PauseTiming();
    std::system(("cp '" + original + "' '" + exe + "'").c_str());
    state.ResumeTiming();
    if (!plat_set_resources(exe.c_str(), list.data(), (int)list.size(), msg, sizeof msg)) state.SkipWithError(msg);
  }
}
BENCHMARK(BM_SetResources40MBPlayer)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 1024 x 1024 picture with a gradient, to the six icon images and their group.
void BM_SixIconImages1024(benchmark::State &state) {
  Image pic = GenImageColor(1024, 1024, Color{0, 0, 0, 255});
  unsigned char *px = static_cast<unsigned char *>(pic.data);
  for (int y = 0; y < 1024; y++)
    for (int x = 0; x < 1024; x++) {
      unsigned char *p = px + ((size_t)y * 1024 + x) * 4;
      p[0] = (unsigned char)x, p[1] = (unsigned char)y, p[2] = (unsigned char)(x ^ y), p[3] = 255;
    }
  ByteBuf images[EXEINFO_ICONS], group;
  for (auto _ : state) {
    if (!exeinfo_icons(pic, images, &group)) state.SkipWithError("no icon");
    benchmark::DoNotOptimize(images[0].data());
  }
  UnloadImage(pic);
}
BENCHMARK(BM_SixIconImages1024)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
