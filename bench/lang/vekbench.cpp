// vekbench.cpp - Measuring driver of the language benchmarks: runs a script and reports the
// collector's longest step, or measures how fast the compiler reads source text.
//
//   vekbench FILE [args]              run FILE with the arguments in `arg` and `...`
//   vekbench --gc FILE [args]         run FILE, then print the collector's step count and
//                                     longest step (wall clock and the thread's CPU time),
//                                     and the most the script's heap held when a step
//                                     began, on standard error
//   vekbench --compile SECONDS FILE...  compile the files over and over for about SECONDS
//                                     and print the source bytes compiled per second
//
// The collector is timed through the state's step hook (lua_setgchook), which the runtime
// calls around every step it takes; --gc fails when the script ran without a single step, so
// that a hook that is never called cannot pass for a collector without pauses.
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

using vekbench_clock = std::chrono::steady_clock;

// The CPU time this thread has used, in seconds.
static double vekbench_threadcpu() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Collector steps seen so far and the time they took: by the wall clock (what a frame waits),
// and by the thread's own CPU time (the collector's work, without the moments a shared machine
// gave the core to someone else).
struct VekbenchSteps {
  long long count = 0;
  double longest = 0.0;
  double total = 0.0;
  double longestcpu = 0.0;
  vekbench_clock::time_point started;
  double startedcpu = 0.0;
  long long heapmost = 0; // bytes in use when a step began, at most
};

static void vekbench_gchook(lua_State *L, int event, void *ud) {
  VekbenchSteps *steps = static_cast<VekbenchSteps *>(ud);
  if (event == LUA_GCSTEPBEGIN) {
    // The heap grows between steps and the sweep shrinks it during them, so its highest
    // points come as a step begins (one allocation may be past the step's due point).
    long long inuse = static_cast<long long>(lua_gc(L, LUA_GCCOUNT)) * 1024 + lua_gc(L, LUA_GCCOUNTB);
    if (inuse > steps->heapmost) steps->heapmost = inuse;
    steps->startedcpu = vekbench_threadcpu();
    steps->started = vekbench_clock::now();
    return;
  }
  double s = std::chrono::duration<double>(vekbench_clock::now() - steps->started).count();
  double cpu = vekbench_threadcpu() - steps->startedcpu;
  if (cpu > steps->longestcpu) steps->longestcpu = cpu;
  steps->count++;
  steps->total += s;
  if (s > steps->longest) steps->longest = s;
}

static int vekbench_msghandler(lua_State *L) {
  const char *msg = lua_tostring(L, 1);
  if (msg == NULL) msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
  luaL_traceback(L, L, msg, 1);
  return 1;
}

// Runs argv[script] with the later arguments, timing the collector's steps into `steps` when
// it is not null; the exit status.
static int vekbench_run(char **argv, int argc, int script, VekbenchSteps *steps) {
  lua_State *L = luaL_newstate();
  if (L == NULL) {
    std::fprintf(stderr, "vekbench: cannot create state\n");
    return 1;
  }
  luaL_openselectedlibs(L, ~0, 0);
  lua_createtable(L, argc - script - 1, script + 1);
  for (int i = 0; i < argc; i++) {
    lua_pushstring(L, argv[i]);
    lua_rawseti(L, -2, i - script);
  }
  lua_setglobal(L, "arg");
  if (steps != NULL) lua_setgchook(L, vekbench_gchook, steps); // the script's steps only
  lua_pushcfunction(L, vekbench_msghandler);
  int status = luaL_loadfile(L, argv[script]);
  if (status == LUA_OK) {
    int narg = argc - script - 1;
    luaL_checkstack(L, narg + 3, "too many arguments to script");
    for (int i = script + 1; i < argc; i++) lua_pushstring(L, argv[i]);
    status = lua_pcall(L, narg, 0, 1);
  }
  if (status != LUA_OK) {
    const char *msg = lua_tostring(L, -1);
    std::fprintf(stderr, "%s\n", msg != NULL ? msg : "(error object is not a string)");
  }
  std::fflush(stdout);
  lua_close(L);
  return status == LUA_OK ? 0 : 1;
}

// Compiles every file again and again for about `seconds`; prints bytes per second.
static int vekbench_compile(double seconds, char **files, int nfiles) {
  std::vector<std::string> sources;
  size_t bytes = 0;
  for (int i = 0; i < nfiles; i++) {
    std::ifstream in(files[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "vekbench: cannot read %s\n", files[i]);
      return 1;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    sources.push_back(ss.str());
    bytes += sources.back().size();
  }
  lua_State *L = luaL_newstate();
  if (L == NULL) return 1;
  double total = 0.0;
  size_t compiled = 0;
  auto t0 = vekbench_clock::now();
  do {
    for (size_t i = 0; i < sources.size(); i++) {
      if (luaL_loadbuffer(L, sources[i].data(), sources[i].size(), files[i]) != LUA_OK) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        lua_close(L);
        return 1;
      }
      lua_pop(L, 1);
    }
    compiled += bytes;
    total = std::chrono::duration<double>(vekbench_clock::now() - t0).count();
  } while (total < seconds);
  std::printf("compiled %zu bytes in %.3f s: %.2f MB/s\n", compiled, total, compiled / total / 1e6);
  lua_close(L);
  return 0;
}

int main(int argc, char **argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--gc") == 0 && argc >= 3) {
    VekbenchSteps steps;
    int rc = vekbench_run(argv, argc, 2, &steps);
    if (rc != 0) return rc;
    if (steps.count == 0) {
      std::fprintf(stderr,
                   "vekbench: no collector step was seen while %s ran: either the script "
                   "allocates too little, or the runtime's step hook (lua_setgchook) is not "
                   "being called\n",
                   argv[2]);
      return 1;
    }
    std::fprintf(stderr, "gc steps %lld, longest %.3f ms, total %.3f ms, longest in cpu time %.3f ms\n",
                 steps.count, steps.longest * 1e3, steps.total * 1e3, steps.longestcpu * 1e3);
    std::fprintf(stderr, "gc heap at most %.1f MiB when a step began\n", steps.heapmost / 1048576.0);
    return 0;
  }
  if (argc >= 4 && std::strcmp(argv[1], "--compile") == 0) {
    return vekbench_compile(std::atof(argv[2]), argv + 3, argc - 3);
  }
  if (argc >= 2 && argv[1][0] != '-') return vekbench_run(argv, argc, 1, NULL);
  std::fprintf(stderr,
               "usage: vekbench FILE [args]\n"
               "       vekbench --gc FILE [args]\n"
               "       vekbench --compile SECONDS FILE...\n");
  return 1;
}
