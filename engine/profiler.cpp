// profiler.cpp - Line samples from the prelude's sampler, per-frame timing and the profiler report.
#include "profiler.h"
#include "instance.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "lauxlib.h"
#include "lua.h"
#include "lvekadd.h"
#include "state.h"

int g_dbg_state_ref = -2, g_dbg_lines_ref = -2, g_dbg_online_ref = -2;

namespace {

struct ProfHit {
  char script[160];
  int line;
  int hits;
};

constexpr int PROF_MAX = 512;
constexpr const char *runtime_key = "(Vek runtime: events, tweens, GUI...)";
ProfHit hits_[PROF_MAX];
int nhits = 0;
long total = 0;
int frames = 0;
double script_s = 0, phys_s = 0;

} // namespace

double prof_clock() { return (double)clock() / CLOCKS_PER_SEC; }

void engine_prof_frame(double script_seconds, double phys_seconds) {
  script_s += script_seconds;
  phys_s += phys_seconds;
  frames++;
}

int l_profOn(lua_State *L) {
  lua_pushboolean(L, g_engine.prof_on);
  return 1;
}

namespace {

// Counts a sample of the line that the function at level runs.
void prof_sample_at(lua_State *L, int level) {
  lua_Debug ar;
  if (!lua_getstack(L, level, &ar) || !lua_getinfo(L, "Sl", &ar)) return;
  const char *key = runtime_key;
  int line = 0;
  if (ar.source[0] == '=' && strchr(ar.source, '.')) {
    key = ar.source + 1;
    line = ar.currentline;
  }
  total++;
  for (int i = 0; i < nhits; i++)
    if (hits_[i].line == line && !strncmp(hits_[i].script, key, sizeof hits_[i].script - 1)) {
      hits_[i].hits++;
      return;
    }
  if (nhits < PROF_MAX) {
    ProfHit &h = hits_[nhits++];
    snprintf(h.script, sizeof h.script, "%s", key);
    h.line = line;
    h.hits = 1;
  }
}

// Whether the debugger's line function must see this line of the function at level 1: while it
// steps (its state's "stepping" is set), or when the line is a breakpoint of that script.
bool dbg_wants_line(lua_State *L, int line) {
  if (g_dbg_state_ref == -2 || g_dbg_lines_ref == -2) return false;
  int top = lua_gettop(L);
  bool wants = false;
  lua_rawgeti(L, LUA_REGISTRYINDEX, g_dbg_state_ref);
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "stepping");
    wants = lua_toboolean(L, -1);
  }
  if (!wants) {
    lua_Debug ar;
    lua_rawgeti(L, LUA_REGISTRYINDEX, g_dbg_lines_ref);
    if (lua_istable(L, -1) && lua_getstack(L, 1, &ar) && lua_getinfo(L, "S", &ar) && ar.source[0] == '=') {
      lua_pushstring(L, ar.source + 1);
      if (lua_rawget(L, -2) == LUA_TTABLE) wants = lua_rawgeti(L, -1, line) != LUA_TNIL && lua_toboolean(L, -1);
    }
  }
  lua_settop(L, top);
  return wants;
}

} // namespace

int l_profSample(lua_State *L) {
  prof_sample_at(L, 2); // the native, the runtime's function that called it, then the running one
  return 0;
}

// The hook of every game thread while the profiler or the debugger is on. It is native so that
// it runs no script instructions of its own: a hook written in script code counted down the
// thread's instruction count, and a count that ran out inside it (where hooks are off) lost its
// sample, so under the debugger's line hook most samples were lost, unevenly by line. The
// debugger's script function only sees the lines it may stop at.
int l_gameHook(lua_State *L) {
  const char *event = lua_tostring(L, 1);
  if (!event) return 0;
  if (!strcmp(event, "count")) {
    if (g_engine.prof_on) prof_sample_at(L, 1); // the hook, then the running function
    return 0;
  }
  if (strcmp(event, "line") || g_dbg_online_ref == -2) return 0;
  int line = (int)lua_tointeger(L, 2);
  if (!dbg_wants_line(L, line)) return 0;
  lua_rawgeti(L, LUA_REGISTRYINDEX, g_dbg_online_ref);
  lua_pushinteger(L, line);
  lua_call(L, 1, 0);
  return 0;
}

void engine_prof_write(FILE *file) {
  int nframes = frames ? frames : 1;
  std::stable_sort(hits_, hits_ + nhits, [](const ProfHit &a, const ProfHit &b) { return a.hits > b.hits; });
  fprintf(file, "scripts %.3f\nphysics %.3f\nsamples %ld\n", 1000 * script_s / nframes, 1000 * phys_s / nframes,
          total);
  for (int i = 0; i < nhits && i < 200; i++) {
    // A script's name comes from the game: escape control bytes so that a name cannot begin a
    // line of its own in the report.
    char safe[4 * sizeof hits_[i].script];
    escape_controls(hits_[i].script, safe, sizeof safe);
    fprintf(file, "hit %ld %d %s\n", (long)hits_[i].hits, hits_[i].line, safe);
  }
  fputs("END\n", file);
  nhits = 0;
  total = 0;
  frames = 0;
  script_s = phys_s = 0;
}

int l_debugOn(lua_State *L) {
  lua_pushboolean(L, g_engine.debug_line != nullptr);
  return 1;
}

int l_debugInit(lua_State *L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_checktype(L, 2, LUA_TTABLE);
  if (!lua_isnoneornil(L, 3)) luaL_checktype(L, 3, LUA_TFUNCTION);
  for (int *ref : {&g_dbg_state_ref, &g_dbg_lines_ref, &g_dbg_online_ref})
    if (*ref != -2) {
      luaL_unref(L, LUA_REGISTRYINDEX, *ref);
      *ref = -2;
    }
  lua_pushvalue(L, 1);
  g_dbg_state_ref = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_pushvalue(L, 2);
  g_dbg_lines_ref = luaL_ref(L, LUA_REGISTRYINDEX);
  if (!lua_isnoneornil(L, 3)) {
    lua_pushvalue(L, 3);
    g_dbg_online_ref = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  if (g_engine.debug_line) {
    g_engine.debug_line(L, 0);
    lua_budgetrestart(L); // a pause at the debugger is no running time
  }
  return 0;
}

int l_debugLine(lua_State *L) {
  int line = (int)luaL_checkinteger(L, 1);
  lua_pushboolean(L, g_engine.debug_line ? g_engine.debug_line(L, line) != 0 : 0);
  lua_budgetrestart(L); // a pause at the debugger is no running time
  return 1;
}
