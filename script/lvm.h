// lvm.h - The interpreter and the language's conversions, comparisons and table access paths.
#pragma once

#include "ldo.h"
#include "lobject.h"
#include "ltm.h"

#define cvt2str(o) ttisnumber(o)
#define cvt2num(o) ttisstring(o)

// Float-to-integer conversion modes.
typedef enum {
  F2Ieq,    // no rounding; accepts only integral values
  F2Ifloor, // takes the floor
  F2Iceil   // takes the ceiling
} F2Imod;

#define tonumber(o, n) (ttisfloat(o) ? (*(n) = fltvalue(o), 1) : luaV_tonumber_(o, n))
#define tonumberns(o, n) \
  (ttisfloat(o) ? ((n) = fltvalue(o), 1) : (ttisinteger(o) ? ((n) = cast_num(ivalue(o)), 1) : 0))
#define tointeger(o, i) (l_likely(ttisinteger(o)) ? (*(i) = ivalue(o), 1) : luaV_tointeger(o, i, F2Ieq))
#define tointegerns(o, i) (l_likely(ttisinteger(o)) ? (*(i) = ivalue(o), 1) : luaV_tointegerns(o, i, F2Ieq))

#define intop(op, v1, v2) l_castU2S(l_castS2U(v1) op l_castS2U(v2))

#define luaV_rawequalobj(t1, t2) luaV_equalobj(NULL, t1, t2)

// Fast table read: tag receives the raw result (LUA_VNOTABLE when t is no table).
#define luaV_fastget(t, k, res, f, tag) (tag = (!ttistable(t) ? LUA_VNOTABLE : f(hvalue(t), k, res)))

#define luaV_fastgeti(t, k, res, tag) \
  if (!ttistable(t)) tag = LUA_VNOTABLE; else { luaH_fastgeti(hvalue(t), k, res, tag); }

#define luaV_fastset(t, k, val, hres, f) (hres = (!ttistable(t) ? HNOTATABLE : f(hvalue(t), k, val)))

#define luaV_fastseti(t, k, val, hres) \
  if (!ttistable(t)) hres = HNOTATABLE; else { luaH_fastseti(hvalue(t), k, val, hres); }

#define luaV_finishfastset(L, t, v) luaC_barrierback(L, gcvalue(t), v)

// Shift right is a shift left by the negated count.
#define luaV_shiftr(x, y) luaV_shiftl(x, intop(-, 0, y))

int luaV_equalobj(lua_State *L, const TValue *t1, const TValue *t2);
int luaV_lessthan(lua_State *L, const TValue *l, const TValue *r);
int luaV_lessequal(lua_State *L, const TValue *l, const TValue *r);
int luaV_tonumber_(const TValue *obj, lua_Number *n);
int luaV_tointeger(const TValue *obj, lua_Integer *p, F2Imod mode);
int luaV_tointegerns(const TValue *obj, lua_Integer *p, F2Imod mode);
int luaV_flttointeger(lua_Number n, lua_Integer *p, F2Imod mode);
lu_byte luaV_finishget(lua_State *L, const TValue *t, TValue *key, StkId val, lu_byte tag);
void luaV_finishset(lua_State *L, const TValue *t, TValue *key, TValue *val, int aux);
void luaV_finishOp(lua_State *L);

// What luaV_execute caught for its loop: the coroutine whose run there an unwind ended.
struct ExecCatch {
  lua_State *caught;  // NULL when the loop starts afresh
  int status;
  int closed;
};

// The interpreter's loop (see luaV_execute); host marks the run and tells what it caught.
void luaV_run(lua_State *L, CallInfo *ci, ExecCatch *host);

// Runs the Lua function of record ci (and every Lua function it calls) until the record that
// started this run returns. May raise; may be left by a yield. Inline, so that each native
// caller (a call from the API, an order function in a sort) enters the loop with one call: the
// handler costs nothing until an unwind comes.
inline void luaV_execute(lua_State *L, CallInfo *ci) {
  ExecCatch host;
  host.caught = NULL;
  for (;;) {
    try {
      luaV_run(L, ci, &host);
      return;
    } catch (const LuaUnwind &u) {
      if (u.target->kind != RP_INLINE) throw;
      InlineRun *run = reinterpret_cast<InlineRun *>(u.target);
      if (run->host != &host) throw;  // a coroutine another loop runs
      host.caught = run->self;
      host.status = u.target->status;
      u.target->status = LUA_OK;  // as the next start of the run wants it (see luaD_inlinestart)
      host.closed = u.closing != NULL;
    }
  }
}

// table.sort with an order function, made a machine that takes one comparison's result at a
// time (ltablib.cpp), so that between two calls of a script order function the interpreter can
// step it and start the next call without leaving its loop. Its address rides in the sort's
// record (u.c.ctx, unused by a native that never yields). Two machines share the record:
// - a merge of the values copied onto the stack (merge set; tab_mergesort), the usual one. The
//   stack above the sort's arguments holds the values w (n slots, from SORT_VALUES on), the
//   merge's spare room t (n slots) and the order function's call (at call). The record holds
//   the state of its most frequent steps, which the loop takes itself: walking a run (w[hi] <
//   w[hi - 1]), binary insertion (w[ins] < w[mid], its place in [l, r], into w[lo..ins)), and
//   the merge proper (w[bj] < t[ti]; the next value goes to w[d]; it ends at bj == e2 or when
//   A's last, t[na - 1], is all that is left of A, and gallops after SORT_STREAK values in a row
//   from one side). The rest is the table library's.
// - a partition of the table in place (tab_partcmp), for arrays too long to copy: the stack
//   above the sort's arguments holds the pivot P, then a[i] while i walks up, then a[j] while
//   j walks down, and the order function's call above them; the loop takes its plainest steps
//   itself.
enum SortPhase : unsigned char {
  SORT_START,     // nothing asked yet
  SORT_RUNFIRST,  // w[lo + 1] < w[lo]: does a run go down?
  SORT_RUNWALK,   // w[hi] < w[hi - 1]: does the run go on?
  SORT_RUNCHECK,  // after a long run down was reversed, w[lo + 1] < w[lo] must be false
  SORT_INSERT,    // w[ins] < w[mid]: binary insertion
  SORT_GALLOPA,   // B's first < A[probe]: leading values of A already in place
  SORT_SEARCHA,   //   and the binary search that ends it
  SORT_GALLOPB,   // B[probe] < A's last: trailing values of B already in place
  SORT_SEARCHB,   //   and the binary search that ends it
  SORT_MERGE,     // w[bj] < t[ti]: the merge proper
  SORT_MGALLOPA,  // after a streak of A's: w[bj] < t[probe], how many of A go at once
  SORT_MSEARCHA,  //   and the binary search that ends it
  SORT_MGALLOPB,  // after a streak of B's: w[probe] < t[ti], how many of B go at once
  SORT_MSEARCHB,  //   and the binary search that ends it
};
constexpr unsigned SORT_STREAK = 16;  // values in a row from one side of a merge before it gallops
constexpr unsigned SORT_VALUES = 3;  // w's offset from the sort's function slot

struct SortStep {
  unsigned int i, j, up;
  bool down;  // the call running compares P < a[j] (else a[i] < P)
  bool done;  // the partition (or the merge) ended: i is the pivot's place
  bool fed;   // luaV_sortstep took the last result, and the loop did not go on with the next
  bool merge;  // the merge machine, not a partition
  const LClosure *cl;  // the order function the sort last started itself
  const Proto *p;      // and its prototype
  // The merge's frequent steps.
  SortPhase phase;
  bool desc;                       // the run being found goes down
  unsigned n, call;                // values; the call's offset from the sort's function slot
  unsigned hi;                     // the run found so far ends before w[hi]
  unsigned lo, end;                // the run starts at w[lo]; insertion makes it end at w[end]
  unsigned ins, l, r, mid;         // insertion
  unsigned bj, e2, ti, na, d;      // merge
  unsigned wins;                   // values in a row the merge took from one side,
  bool bwins;                      // B
};

// Called by the loop when the order function of a sort (its record L->ci->next, marked
// CIST_SORTSTEP) returned one value without hooks, L->ci being the sort's record again: hands
// the result to the sort, which may raise its own errors. Answers 1 when the next comparison's
// call is set up in that same record (now L->ci) for the loop to go on with at its first
// instruction, 0 when the run is to end and the sort goes on in C. Defined with the table
// library; the loop handles the plainest steps itself first (sortquick and sortmerge in lvm.cpp).
int luaV_sortstep(lua_State *L);

// With askey, a short result is interned at once (it is about to be used as a table key).
void luaV_concat(lua_State *L, int total, bool askey = false);
lua_Integer luaV_idiv(lua_State *L, lua_Integer x, lua_Integer y);
lua_Integer luaV_mod(lua_State *L, lua_Integer x, lua_Integer y);
lua_Number luaV_modf(lua_State *L, lua_Number x, lua_Number y);
lua_Integer luaV_shiftl(lua_Integer x, lua_Integer y);
void luaV_objlen(lua_State *L, StkId ra, const TValue *rb);
