// vekengine_link_bench.cpp - The studio link's cost in the engine program's frame. Each iteration
// is one frame of link_frame at 60 frames a second of the link's clock, so every 30th writes
// stats.txt (counting a game of 10,000 parts) and profile.txt; and apart, one console line
// appended to output.txt and problems.txt. Goal: the link costs at most 0.1 ms a frame, mean.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "console.h"
#include "instance.h"
#include "link.h"
#include "program.h"
#include "state.h"

namespace {

constexpr int kParts = 10000;

double bench_now = 0;
double bench_clock() { return bench_now; }

// A game root with World holding kParts parts: what the link's count walks.
struct BenchGame {
  std::vector<Instance> parts = std::vector<Instance>(kParts);
  std::vector<Instance *> kids;
  Instance root{}, world{};
  Instance *root_kids[1] = {&world};
  BenchGame() {
    for (Instance &p : parts) {
      p.is_part = 1;
      kids.push_back(&p);
    }
    world.children = kids.data(), world.child_count = kParts;
    root.children = root_kids, root.child_count = 1;
  }
};

struct LinkScratch {
  std::string dir;
  LinkScratch() {
    char tmpl[] = "/tmp/vek_link_bench_XXXXXX";
    dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    g_link_dir = dir + "/studio_link";
    g_link_clock = bench_clock;
    g_app.opt.studio = 1;
    link_start();
  }
  ~LinkScratch() {
    link_stop();
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) return;
  }
};

void BM_LinkFrame(benchmark::State &state) {
  BenchGame game;
  g_engine.game = &game.root;
  LinkScratch scratch;
  for (auto _ : state) {
    bench_now += 1.0 / 60;
    link_frame(16.6f, 4.0f, 8.0f);
  }
  g_engine.game = nullptr;
  state.counters["parts"] = kParts;
}
BENCHMARK(BM_LinkFrame)->Unit(benchmark::kMicrosecond)->Iterations(3000)->Repetitions(5)->ReportAggregatesOnly();

void BM_LinkConsoleLine(benchmark::State &state) {
  LinkScratch scratch;
  const char *line = "ServerScripts.Main:12: attempt to index nil with 'Parent'";
  for (auto _ : state) link_console(CON_ERROR, line);
}
BENCHMARK(BM_LinkConsoleLine)->Unit(benchmark::kMicrosecond)->Iterations(2000)->Repetitions(5)->ReportAggregatesOnly();

} // namespace

BENCHMARK_MAIN();
