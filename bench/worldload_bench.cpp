// worldload_bench.cpp - Speed of loading a world, from World.json to the instance tree, side by
// side with CPython's json.loads of the same text, on generated worlds (worldload_gen.h).
//
// For each size the world is written to a scratch game folder and the engine is started in edit
// mode on an empty world. Each round then clears the containers and collects the garbage
// (untimed), and times the load: the file read, and the text through the prelude's loadWorld into
// the thirteen containers, as opening a game does. After each round a python3 child (started once
// per size, pinned wherever this program is pinned) times one json.loads of the same text, its
// previous result dropped before the clock starts. Medians, minimum and maximum over the rounds;
// the ratio is the medians'; "per 1k" shows how the load grows with the parts.
//
// Every round checks that the load answered true, made every instance of the file and logged no
// warning or error.
//
// usage: worldload_bench [--rounds R] [--reader FILE] [N ...]
//          defaults: 9 rounds; 10000 30000 100000 parts. --reader: the runtime with FILE as its
//          world.vek (tests/world/reference/world.vek is the script reader the native one replaced)
//        worldload_bench --write DIR N          (writes the N-part world to DIR/World.json)
// Run it pinned: taskset -c 3 build/bin/worldload_bench
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console.h"
#include "instance.h"
#include "lua.h"
#include "startup.h"
#include "state.h"
#include "vfs.h"
#include "worldload_gen.h"
#include "writer.h"

namespace {

int logged = 0;
std::string first_logged;
void count_log(int level, const char *text) {
  if (level != CON_WARN && level != CON_ERROR) return;
  if (!logged++) first_logged = text;
}

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool write_text(const std::string &path, const std::string &text) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  return fclose(f) == 0 && ok;
}

// A python3 child that times json.loads of one file each time it reads a line.
struct Python {
  pid_t pid = -1;
  FILE *to = nullptr, *from = nullptr;

  bool start(const std::string &path) {
    static const char script[] =
        "import sys, time, json\n"
        "text = open(sys.argv[1], encoding='utf-8').read()\n"
        "doc = None\n"
        "for line in sys.stdin:\n"
        "    doc = None\n"
        "    t = time.perf_counter()\n"
        "    doc = json.loads(text)\n"
        "    t = time.perf_counter() - t\n"
        "    print(t * 1000, flush=True)\n";
    int in[2], out[2];
    if (pipe(in) || pipe(out)) return false;
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      execlp("python3", "python3", "-c", script, path.c_str(), (char *)nullptr);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to = fdopen(in[1], "w");
    from = fdopen(out[0], "r");
    return to && from;
  }
  // One timed json.loads, in ms; negative when the child failed.
  double once() {
    if (fputs("go\n", to) < 0 || fflush(to)) return -1;
    char line[64];
    if (!fgets(line, sizeof line, from)) return -1;
    return atof(line);
  }
  void stop() {
    if (to) fclose(to);
    if (from) fclose(from);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
};

struct Stats {
  double median, lo, hi;
};

Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  double med = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {med, v.front(), v.back()};
}

// Instances below the thirteen containers (PlayerSetup holds two of them; the camera is the
// engine's own): the rounds count what a load adds to an empty world.
int count_loaded() {
  int n = 0;
  for (Instance *box : {g_engine.workspace, g_engine.svc.lighting, g_engine.svc.replicated, g_engine.svc.scripts,
                        g_engine.svc.storage, g_engine.svc.startergui, g_engine.svc.starterpack,
                        g_engine.svc.playerscripts, g_engine.svc.charscripts, g_engine.svc.teams, g_engine.svc.sound,
                        g_engine.svc.textchat, g_engine.svc.starterplayer}) {
    if (!box) continue;
    inst_walk_below(box, [&](Instance *c) {
      if (!c->internal) n++;
      return 1;
    });
  }
  return n;
}

// Removes everything a load made, then collects, so no round pays for the last one's garbage.
bool clear_world() {
  if (!engine_load_world_json("{\"format\": \"vek-world\", \"version\": 1}")) return false;
  lua_gc(g_engine.L, LUA_GCCOLLECT);
  return true;
}

// One timed load of the file: answers ms, or a negative number when it failed.
double load_once(const std::string &path) {
  double t = now_ms();
  size_t len = 0;
  char *text = static_cast<char *>(vfs_load(path.c_str(), &len));
  if (!text) return -1;
  lua_State *L = g_engine.L;
  lua_pushlstring(L, text, len);
  free(text);
  int ok = load_world_text(L);
  t = now_ms() - t;
  return ok ? t : -1;
}

std::string runtime_dir = VEK_RUNTIME_DIR;

// A copy of the runtime in dir/runtime with `reader` as its world.vek.
bool runtime_with(const std::string &dir, const std::string &reader) {
  std::string to = dir + "/runtime";
  std::error_code ec;
  std::filesystem::create_directories(to, ec);
  for (const auto &e : std::filesystem::directory_iterator(VEK_RUNTIME_DIR, ec))
    if (e.path().extension() == ".vek") std::filesystem::copy_file(e.path(), to + "/" + e.path().filename().string(), ec);
  std::filesystem::copy_file(reader, to + "/world.vek", std::filesystem::copy_options::overwrite_existing, ec);
  runtime_dir = to;
  return !ec;
}

int run_size(int n, int rounds, const std::string &dir) {
  WorldGen gen;
  gen.world(n);
  std::string game = dir + "/w" + std::to_string(n);
  std::filesystem::create_directories(game);
  std::string path = game + "/World.json";
  if (!write_text(path, gen.text)) {
    fprintf(stderr, "worldload_bench: can't write %s\n", path.c_str());
    return 1;
  }
  // Start on an empty world; the rounds load the generated file into it.
  std::string empty = dir + "/empty";
  std::filesystem::create_directories(empty);
  write_text(empty + "/World.json", "{\"format\": \"vek-world\", \"version\": 1}");
  if (!engine_init_edit(empty.c_str(), runtime_dir.c_str())) {
    fprintf(stderr, "worldload_bench: the engine did not start\n");
    return 1;
  }
  Python py;
  if (!py.start(path)) {
    fprintf(stderr, "worldload_bench: python3 did not start\n");
    return 1;
  }
  std::vector<double> vek, cpy;
  for (int r = 0; r < rounds; r++) {
    if (!clear_world()) {
      fprintf(stderr, "worldload_bench: clearing the world failed\n");
      return 1;
    }
    logged = 0;
    int before = count_loaded();
    double t = load_once(path);
    int made = count_loaded() - before;
    if (t < 0 || logged || made != gen.instances) {
      fprintf(stderr, "worldload_bench: the %d-part load failed (made %d of %d, %d messages: %s)\n", n, made,
              gen.instances, logged, first_logged.c_str());
      return 1;
    }
    vek.push_back(t);
    double p = py.once();
    if (p < 0) {
      fprintf(stderr, "worldload_bench: python3 failed\n");
      return 1;
    }
    cpy.push_back(p);
  }
  py.stop();
  engine_shutdown();
  Stats v = stats(vek), c = stats(cpy);
  printf("%7d parts %7d inst %6.2f MB | load %8.2f ms (%7.2f..%7.2f) | json.loads %8.2f ms (%7.2f..%7.2f) | "
         "ratio %.2f | per 1k parts %.2f ms\n",
         n, gen.instances, gen.text.size() / 1e6, v.median, v.lo, v.hi, c.median, c.lo, c.hi, v.median / c.median,
         v.median * 1000.0 / n);
  fflush(stdout);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  int rounds = 9;
  std::vector<int> sizes;
  if (argc == 4 && strcmp(argv[1], "--write") == 0) {
    WorldGen gen;
    gen.world(atoi(argv[3]) / 10 * 10);
    std::filesystem::create_directories(argv[2]);
    return write_text(std::string(argv[2]) + "/World.json", gen.text) ? 0 : 1;
  }
  const char *reader = nullptr;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = atoi(argv[++i]);
    } else if (strcmp(argv[i], "--reader") == 0 && i + 1 < argc) {
      reader = argv[++i];
    } else if (argv[i][0] >= '0' && argv[i][0] <= '9') {
      sizes.push_back(atoi(argv[i]) / 10 * 10);
    } // other options (the benchmark runner's) are ignored
  }
  if (rounds < 1) rounds = 1;
  if (sizes.empty()) sizes = {10000, 30000, 100000};
  g_con_hook = count_log;
  char tmpl[] = "/tmp/vek_worldload_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string dir = tmpl;
  if (reader && !runtime_with(dir, reader)) {
    fprintf(stderr, "worldload_bench: can't make a runtime with %s\n", reader);
    return 1;
  }
  double load[3];
  getloadavg(load, 3);
  printf("# worldload_bench: %d rounds, load average %.2f %.2f %.2f%s%s\n", rounds, load[0], load[1], load[2],
         reader ? ", world.vek from " : "", reader ? reader : "");
  int status = 0;
  for (int n : sizes)
    if (n > 0 && (status = run_size(n, rounds, dir)) != 0) break;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return status;
}
