// dedicated.cpp - The dedicated server's command line, hosting driver and frame loop.
#include <sys/stat.h>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

#include "frame.h"
#include "identity.h"
#include "lvekadd.h"
#include "mp.h"
#include "paths.h"
#include "perms.h"
#include "server.h"
#include "signals.h"
#include "startup.h"
#include "state.h"
#include "vfs.h"

namespace {

constexpr int server_max_players = 16;

// Frame-time figures for benchmarks, on only when VEK_FRAME_REPORT is set: the work of each
// frame (the steps, not the sleep) on the clock and in the thread's CPU time, and the time from
// one frame's start to the next (the pace players see), go into 0.01 ms bins, so a server that
// runs for days keeps a fixed table. The work's two figures differ by the time the thread
// waited for a processor. SIGUSR1 starts the figures afresh; they are printed at the stop.
struct FrameTimes {
  static constexpr int bins = 20000; // 0.01 ms each; the last bin takes everything from 200 ms
  unsigned counts[bins];
  double total, longest;
};
struct FrameStats {
  FrameTimes wall, cpu, interval;
  unsigned long frames, intervals;
  double first_start, last_start; // clock seconds; first_start 0 until a frame is counted
};
FrameStats *g_frames = nullptr;
volatile sig_atomic_t g_frames_reset = 0;

void on_reset_signal(int) { g_frames_reset = 1; }

double thread_cpu_seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

void times_add(FrameTimes &t, double seconds) {
  double ms = seconds * 1000;
  int bin = (int)(ms * 100);
  t.counts[bin < 0 ? 0 : bin >= FrameTimes::bins ? FrameTimes::bins - 1 : bin]++;
  t.total += ms;
  if (ms > t.longest) t.longest = ms;
}

void frames_add(double start, double wall, double cpu) {
  if (g_frames_reset) {
    g_frames_reset = 0;
    *g_frames = FrameStats{};
  }
  FrameStats &f = *g_frames;
  if (f.frames) {
    times_add(f.interval, start - f.last_start);
    f.intervals++;
  } else {
    f.first_start = start;
  }
  f.last_start = start;
  times_add(f.wall, wall);
  times_add(f.cpu, cpu);
  f.frames++;
}

void times_print(const char *what, const FrameTimes &t, unsigned long frames) {
  // p99: the upper edge of the bin that holds the frame at the 99th percentile.
  unsigned long want = (frames * 99 + 99) / 100, seen = 0;
  int bin = 0;
  for (; bin < FrameTimes::bins - 1; bin++) {
    seen += t.counts[bin];
    if (seen >= want) break;
  }
  printf("%s mean %.3f ms, p99 %.2f ms, longest %.3f ms", what, t.total / (double)frames, (bin + 1) / 100.0,
         t.longest);
}

void frames_print() {
  const FrameStats &f = *g_frames;
  if (!f.frames) {
    printf("Frame times: no frames.\n");
    return;
  }
  printf("Frame times: %lu frames,", f.frames);
  times_print("", f.wall, f.frames);
  times_print("; CPU per frame:", f.cpu, f.frames);
  printf("\n");
  if (!f.intervals) return;
  // Frames a second: the frames started after the first, over the time since the first began.
  printf("Frame pace: %.2f frames a second;", (double)f.intervals / (f.last_start - f.first_start));
  times_print(" frame to frame:", f.interval, f.intervals);
  printf("\n");
}

double now_seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

// Frame pacing by absolute deadlines: frame n is due at start + n/60 s, whatever the frames
// before took, so the wake-up's lateness and the clock's rounding never add up and the server
// keeps 60 frames a second. A server that fell far behind (a stalled machine, a long script)
// starts afresh from now instead of running the missed frames back to back.
struct ServerPace {
  int64_t start_ns = 0; // CLOCK_MONOTONIC of frame 0
  int64_t frame = 0;    // the frame whose deadline comes next
};
constexpr int64_t pace_second_ns = 1000000000;
constexpr int64_t pace_rate = 60;
constexpr int64_t pace_behind_ns = pace_second_ns / 10; // "far behind": 6 frames

int64_t pace_now_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * pace_second_ns + ts.tv_nsec;
}

void pace_begin(ServerPace *p) {
  p->start_ns = pace_now_ns();
  p->frame = 0;
}

// Sleeps until the next frame is due. A signal ends the sleep early, so a stop is seen at once.
void pace_wait(ServerPace *p) {
  p->frame++;
  // Whole seconds apart, so the product stays far from overflow in a server that runs for years.
  int64_t due = p->start_ns + p->frame / pace_rate * pace_second_ns + p->frame % pace_rate * pace_second_ns / pace_rate;
  int64_t now = pace_now_ns();
  if (now - due > pace_behind_ns) {
    pace_begin(p);
    return;
  }
  if (due <= now) return;
  struct timespec ts = {(time_t)(due / pace_second_ns), (long)(due % pace_second_ns)};
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
}

void print_usage() {
  printf("vekserver - a Vek game hosting with no window (a dedicated server)\n\n"
         "  vekserver <game folder, or the exported game's .exe> [options]\n\n"
         "  --port N      the port players come in on (normally 47800)\n"
         "  --max N       the most players (2 to %d, normally %d)\n"
         "  --name Name   the server's name in the games list\n"
         "  --online      also list it on the Vek service (the port must be open to the internet)\n"
         "  --script-memory N  the MiB of memory the game's scripts may hold (%ld to %ld, normally %ld)\n\n"
         "Players join with the join code it prints, or the address and port (like 203.0.113.5:47800).\n"
         "Ctrl+C stops it (saved data is written first).\n",
         server_max_players, server_max_players, ENGINE_SCRIPT_MEMORY_MIN, ENGINE_SCRIPT_MEMORY_MAX,
         ENGINE_SCRIPT_MEMORY_DEFAULT);
}

struct ServerOptions {
  const char *game = nullptr;
  int port = 0;
  int max = server_max_players;
  const char *name = "Server";
  int online = 0;
  long script_memory = 0; // MiB; 0: the environment or the default
};

// Reads the options from argv[first] on. Answers -1 when they are good, else the exit code after
// printing why.
int parse_options(int argc, char **argv, int first, ServerOptions *o) {
  for (int i = first; i < argc; i++) {
    const char *a = argv[i];
    bool has_value = i + 1 < argc;
    if (!strcmp(a, "--port") && has_value) {
      o->port = atoi(argv[++i]);
    } else if (!strcmp(a, "--max") && has_value) {
      o->max = atoi(argv[++i]);
    } else if (!strcmp(a, "--name") && has_value) {
      o->name = argv[++i];
    } else if (!strcmp(a, "--script-memory") && has_value) {
      char *end = nullptr;
      const char *v = argv[++i];
      long mib = strtol(v, &end, 10);
      if (end == v || *end || mib < ENGINE_SCRIPT_MEMORY_MIN || mib > ENGINE_SCRIPT_MEMORY_MAX) {
        printf("The script memory must be a whole number of MiB from %ld to %ld.\n", ENGINE_SCRIPT_MEMORY_MIN,
               ENGINE_SCRIPT_MEMORY_MAX);
        return 1;
      }
      o->script_memory = mib;
    } else if (!strcmp(a, "--online")) {
      o->online = 1;
    } else if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      print_usage();
      return 1;
    } else if (a[0] == '-' || o->game) {
      printf("Not an option: %s\n\n", a);
      print_usage();
      return 1;
    } else {
      o->game = a;
    }
  }
  if (!o->game) {
    print_usage();
    return 1;
  }
  if (o->port != 0 && (o->port < 1024 || o->port > 65535)) {
    printf("The port must be 1024 to 65535.\n");
    return 1;
  }
  return -1;
}

// The name shown for the game: the path's last component, at most 199 bytes, without a final
// ".exe" when something is left before it.
std::string display_name(const char *path) {
  const char *base = path;
  for (const char *p = path; *p; p++)
    if (*p == '/' || *p == '\\') base = p + 1;
  std::string name(base, strnlen(base, 199));
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
  return name;
}

// Prints the listing's news when its state changed since the last call.
void report_listing(int *last_state) {
  const char *code = "", *message = "";
  int state = online_host_state(&code, &message);
  if (state == *last_state) return;
  if (state == 1) printf("Online: players join with the code %s\n", code ? code : "");
  else if (state < 0)
    printf("Not listed online: %s\n", message && message[0] ? message : "the port isn't open to the internet");
  fflush(stdout);
  *last_state = state;
}

} // namespace

int server_main(int argc, char **argv, int first) {
  ServerOptions opt;
  if (argc <= first) {
    print_usage();
    return 1;
  }
  int code = parse_options(argc, argv, first, &opt);
  if (code >= 0) return code;

  std::string shown = display_name(opt.game);
  std::string game_dir, runtime_dir;
  struct stat st;
  if (stat(opt.game, &st) == 0 && !S_ISDIR(st.st_mode)) {
    if (!vfs_mount_file(opt.game)) {
      printf("%s isn't a Vek game (no game packed inside it).\n", opt.game);
      return 1;
    }
    game_dir = "game";
    // A pack made without the runtime runs on this machine's, found as for a game folder.
    runtime_dir = vfs_exists("runtime/prelude.vek") ? "runtime" : plat_runtime_dir(opt.game, argc > 0 ? argv[0] : "");
  } else {
    if (stat(opt.game, &st) != 0) {
      printf("Can't find %s.\n", opt.game);
      return 1;
    }
    game_dir = opt.game;
    runtime_dir = plat_runtime_dir(opt.game, argc > 0 ? argv[0] : "");
  }

  // The frame loop sees a stop only between frames: a script running away inside one is stopped
  // too, so the stop order (saved data first) always runs.
  plat_signals_install(lua_stopscripts);
  g_engine.dedicated = 1;
  if (opt.script_memory) engine_set_script_memory(opt.script_memory);
  perms_setup(3, "", shown.c_str());
  snprintf(g_engine.player_name, sizeof g_engine.player_name, "%.30s", opt.name);
  mp_set_device(online_device());
  mp_set_dedicated(1, opt.port);
  if (!engine_init(game_dir.c_str(), runtime_dir.c_str())) {
    printf("The game could not start (see the messages above).\n");
    engine_shutdown();
    return 1;
  }
  engine_set_gamename(shown.c_str());
  char err[300];
  if (!mp_host(game_dir.c_str(), runtime_dir.c_str(), opt.name, err, sizeof err)) {
    printf("Couldn't host: %s\n", err);
    engine_shutdown();
    return 1;
  }
  mp_set_max(opt.max);
  mp_start();
  int port = 47800;
  if (const char *colon = strrchr(mp_address(), ':')) port = atoi(colon + 1);
  printf("Hosting %s on port %d (up to %d players).\n", shown.c_str(), port, mp_max());
  printf("Join code on this network: %s   (from the internet: this computer's address, like 203.0.113.5:%d)\n",
         mp_code(), port);
  if (opt.online) {
    online_host_begin(port, opt.name, shown.c_str(), mp_max(), 1);
    printf("Listing it on the Vek service...\n");
  }
  fflush(stdout);

  if (getenv("VEK_FRAME_REPORT")) {
    g_frames = new FrameStats{};
    signal(SIGUSR1, on_reset_signal);
  }
  double last = now_seconds();
  ServerPace pace;
  pace_begin(&pace);
  int last_count = -1, last_listing = 0;
  double next_count = 0;
  while (!plat_stop_requested()) {
    double now = now_seconds();
    double cpu_start = g_frames ? thread_cpu_seconds() : 0;
    double step = now - last;
    float dt = (float)(step < 0.1 ? step : 0.1);
    last = now;
    engine_step(dt);
    mp_step(dt); // also ticks the listing's check-in clock
    if (opt.online) report_listing(&last_listing);
    int players = mp_players();
    if (players != last_count && now >= next_count) {
      printf("%d player%s\n", players, players == 1 ? "" : "s");
      last_count = players;
      next_count = now + 1;
      fflush(stdout);
    }
    double spent = now_seconds() - now;
    if (g_frames) frames_add(now, spent, thread_cpu_seconds() - cpu_start);
    pace_wait(&pace);
  }

  if (g_frames) {
    frames_print();
    delete g_frames;
    g_frames = nullptr;
  }
  printf("Stopping...\n");
  fflush(stdout);
  if (opt.online) online_host_end();
  mp_close();
  engine_shutdown();
  printf("Stopped.\n");
  fflush(stdout);
  return 0;
}
