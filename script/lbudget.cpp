// lbudget.cpp - The time budget of game code: how long one resumption may run, and the host's stop.
#include <csignal>
#include <cstdio>
#include <ctime>

#include "ldebug.h"
#include "ldo.h"
#include "lstate.h"
#include "lstring.h"
#include "lvekadd.h"

namespace {

// Set by lua_stopscripts, from a signal handler; never cleared: a host that stops, stops.
volatile sig_atomic_t budget_stopping = 0;

double budget_now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

// Raises msg in L at the position of the nearest script function: the running one in the
// interpreter, the caller of a native (the pattern matcher's string.find) otherwise.
[[noreturn]] void budget_raise(lua_State *L, const char *msg) {
  CallInfo *ci = L->ci;
  if (isLua(ci)) L->top.p = ci->top.p;  // the interpreter keeps no top of its own between calls
  CallInfo *at = isLua(ci) ? ci : ci->previous;
  if (at != NULL && isLua(at)) {
    lua_Debug ar;
    ar.i_ci = at;
    lua_getinfo(L, "l", &ar);
    // Stopped as it was entered (a callback's start): the line of its first instruction.
    const Proto *p = ci_func(at)->p;
    luaG_addinfo(L, msg, p->source, ar.currentline >= 0 ? ar.currentline : luaG_getfuncline(p, 0));
  } else {
    setsvalue2s(L, L->top.p, luaS_new(L, msg));
    L->top.p++;
  }
  luaG_errormsg(L);
}

} // namespace

int luaE_budgetcheck(lua_State *L) {
  global_State *g = G(L);
  g->budgetentries = BUDGET_EVERY;
  if (L == mainthread(g)) return BUDGET_EVERY;
  if (budget_stopping) {
    g->budgetover = 1;
    budget_raise(L, "script stopped: the host is stopping");
  }
  if (g->budgetlimit <= 0) return BUDGET_EVERY;
  double now = budget_now();
  if (g->budgetstart == 0) {
    g->budgetstart = now;
    return BUDGET_EVERY;
  }
  if (now - g->budgetstart <= g->budgetlimit) return BUDGET_EVERY;
  // Past the budget every later check raises again, until the main thread resumes game code
  // afresh: a script that catches the error meets it again at its next jump or call.
  g->budgetover = 1;
  char msg[100];
  snprintf(msg, sizeof msg, "script stopped: it ran for more than %g seconds without waiting", g->budgetlimit);
  budget_raise(L, msg);
}

void lua_setbudget(lua_State *L, double seconds) {
  global_State *g = G(L);
  g->budgetlimit = seconds > 0 ? seconds : 0;
  g->budgetstart = 0;
  g->budgetover = 0;
}

void lua_budgetrestart(lua_State *L) {
  G(L)->budgetstart = 0;
  G(L)->budgetover = 0;
}

void lua_stopscripts(void) { budget_stopping = 1; }
