// profiler.cpp - Line samples from the prelude's sampler, per-frame timing and the profiler report.
#include "profiler.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "lauxlib.h"
#include "lua.h"
#include "lvekadd.h"
#include "state.h"

int g_dbg_state_ref = -2, g_dbg_lines_ref = -2;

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

int l_profSample(lua_State *L) {
  lua_Debug ar;
  if (!lua_getstack(L, 2, &ar) || !lua_getinfo(L, "Sl", &ar)) return 0;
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
      return 0;
    }
  if (nhits < PROF_MAX) {
    ProfHit &h = hits_[nhits++];
    snprintf(h.script, sizeof h.script, "%s", key);
    h.line = line;
    h.hits = 1;
  }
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
    size_t o = 0;
    for (const unsigned char *p = (const unsigned char *)hits_[i].script; *p; p++) {
      if (*p < 32 || *p == 127)
        o += snprintf(safe + o, sizeof safe - o, "\\x%02x", *p);
      else
        safe[o++] = (char)*p;
    }
    safe[o] = '\0';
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
  if (g_dbg_state_ref != -2) luaL_unref(L, LUA_REGISTRYINDEX, g_dbg_state_ref);
  if (g_dbg_lines_ref != -2) luaL_unref(L, LUA_REGISTRYINDEX, g_dbg_lines_ref);
  lua_pushvalue(L, 1);
  g_dbg_state_ref = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_pushvalue(L, 2);
  g_dbg_lines_ref = luaL_ref(L, LUA_REGISTRYINDEX);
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
