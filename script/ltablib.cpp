// ltablib.cpp - The table library: building, inserting, removing, moving, concatenating and sorting.
#include <climits>
#include <cstdint>
#include <cstring>

#include "lauxlib.h"
#include "ldo.h"
#include "lgc.h"
#include "lobject.h"
#include "lstate.h"
#include "lstring.h"
#include "ltable.h"
#include "lua.h"
#include "lualib.h"
#include "lvm.h"

namespace {

// What a table-like argument must support when it is not a real table.
constexpr int TAB_R = 1;  // read (__index)
constexpr int TAB_W = 2;  // write (__newindex)
constexpr int TAB_L = 4;  // length (__len)
constexpr int TAB_RW = TAB_R | TAB_W;

bool tab_checkfield(lua_State *L, const char *key, int n) {
  lua_pushstring(L, key);
  return lua_rawget(L, -n) != LUA_TNIL;
}

// Accepts a table, or any value whose metatable has the fields the operation needs;
// raises the table type error otherwise.
void tab_check(lua_State *L, int arg, int what) {
  if (lua_type(L, arg) == LUA_TTABLE) return;
  int n = 1;  // values to pop
  if (lua_getmetatable(L, arg) && (!(what & TAB_R) || tab_checkfield(L, "__index", ++n)) &&
      (!(what & TAB_W) || tab_checkfield(L, "__newindex", ++n)) &&
      (!(what & TAB_L) || tab_checkfield(L, "__len", ++n))) {
    lua_pop(L, n);
  } else {
    luaL_checktype(L, arg, LUA_TTABLE);
  }
}

// Argument arg when it is a table without a metatable, else NULL. Such a table has no __len:
// its length is its border, read straight from it (the one luaL_len would find).
inline Table *tab_plain(lua_State *L, int arg) {
  StkId o = L->ci->func.p + arg;
  if (o < L->top.p && ttistable(s2v(o)) && hvalue(s2v(o))->metatable == NULL) return hvalue(s2v(o));
  return NULL;
}

// luaL_len(L, arg).
lua_Integer tab_len(lua_State *L, int arg) {
  Table *t = tab_plain(L, arg);
  if (l_likely(t != NULL)) return l_castU2S(luaH_getn(L, t));
  return luaL_len(L, arg);
}

lua_Integer tab_getn(lua_State *L, int arg, int what) {
  Table *t = tab_plain(L, arg);
  if (l_likely(t != NULL)) return l_castU2S(luaH_getn(L, t));
  tab_check(L, arg, what | TAB_L);
  return luaL_len(L, arg);
}

// Argument 1 is read and written through these, in the library's loops: a table's array
// slot is used directly whenever lua_geti/lua_seti would not look at a metamethod, and every
// other case goes through those functions.

// Pushes a[i] (argument 1), as lua_geti(L, 1, i).
inline void tab_geti(lua_State *L, lua_Integer i) {
  TValue *t = s2v(L->ci->func.p + 1);
  lu_byte tag;
  luaV_fastgeti(t, i, s2v(L->top.p), tag);
  if (l_likely(!tagisempty(tag))) {
    L->top.p++;
    return;
  }
  lua_geti(L, 1, i);
}

// Pops the top into a[i], as lua_seti(L, 1, i).
inline void tab_seti(lua_State *L, lua_Integer i) {
  TValue *t = s2v(L->ci->func.p + 1);
  TValue *v = s2v(L->top.p - 1);
  int hres;
  luaV_fastseti(t, i, v, hres);
  if (l_likely(hres == HOK)) {
    luaV_finishfastset(L, t, v);
    L->top.p--;
    return;
  }
  lua_seti(L, 1, i);
}

int tab_create(lua_State *L) {
  lua_Unsigned sizeseq = (lua_Unsigned)luaL_checkinteger(L, 1);
  lua_Unsigned sizerest = (lua_Unsigned)luaL_optinteger(L, 2, 0);
  luaL_argcheck(L, sizeseq <= (lua_Unsigned)INT_MAX, 1, "out of range");
  luaL_argcheck(L, sizerest <= (lua_Unsigned)INT_MAX, 2, "out of range");
  lua_createtable(L, (int)sizeseq, (int)sizerest);
  return 1;
}

int tab_insert(lua_State *L) {
  lua_Integer pos;
  lua_Integer e = tab_getn(L, 1, TAB_RW);
  e = luaL_intop(+, e, 1);  // first empty slot
  switch (lua_gettop(L)) {
    case 2:
      pos = e;
      break;
    case 3: {
      pos = luaL_checkinteger(L, 2);
      luaL_argcheck(L, (lua_Unsigned)pos - 1u < (lua_Unsigned)e, 2, "position out of bounds");
      for (lua_Integer i = e; i > pos; i--) {
        tab_geti(L, i - 1);
        tab_seti(L, i);
      }
      break;
    }
    default:
      return luaL_error(L, "wrong number of arguments to 'insert'");
  }
  tab_seti(L, pos);
  return 0;
}

int tab_remove(lua_State *L) {
  lua_Integer size = tab_getn(L, 1, TAB_RW);
  lua_Integer pos = luaL_optinteger(L, 2, size);
  if (pos != size)
    luaL_argcheck(L, (lua_Unsigned)pos - 1u <= (lua_Unsigned)size, 2, "position out of bounds");
  tab_geti(L, pos);
  for (; pos < size; pos++) {
    tab_geti(L, pos + 1);
    tab_seti(L, pos);
  }
  lua_pushnil(L);
  tab_seti(L, pos);
  return 1;
}

int tab_move(lua_State *L) {
  lua_Integer f = luaL_checkinteger(L, 2);
  lua_Integer e = luaL_checkinteger(L, 3);
  lua_Integer t = luaL_checkinteger(L, 4);
  int tt = !lua_isnoneornil(L, 5) ? 5 : 1;
  tab_check(L, 1, TAB_R);
  tab_check(L, tt, TAB_W);
  if (e >= f) {
    luaL_argcheck(L, f > 0 || e < LUA_MAXINTEGER + f, 3, "too many elements to move");
    lua_Integer n = e - f + 1;
    luaL_argcheck(L, t <= LUA_MAXINTEGER - n + 1, 4, "destination wrap around");
    // Overlapping ranges in one table with the destination ahead must be copied backwards.
    if (t > e || t <= f || (tt != 1 && !lua_compare(L, 1, tt, LUA_OPEQ))) {
      for (lua_Integer i = 0; i < n; i++) {
        lua_geti(L, 1, f + i);
        lua_seti(L, tt, t + i);
      }
    } else {
      for (lua_Integer i = n - 1; i >= 0; i--) {
        lua_geti(L, 1, f + i);
        lua_seti(L, tt, t + i);
      }
    }
  }
  lua_pushvalue(L, tt);
  return 1;
}

void tab_addfield(lua_State *L, luaL_Buffer *b, lua_Integer i) {
  tab_geti(L, i);
  if (l_unlikely(!lua_isstring(L, -1)))
    luaL_error(L, "invalid value (%s) at index %I in table for 'concat'", luaL_typename(L, -1), i);
  luaL_addvalue(b);
}

// Copies the l bytes at s to d. Joined pieces are mostly a few bytes long, where a call to
// memcpy (or the string instruction a compiler may put in its place) costs more than the
// copy: up to 16 bytes are moved as two overlapping words.
inline void tab_copypiece(char *d, const char *s, size_t l) {
  if (l >= 8 && l <= 16) {
    uint64_t a, b;
    memcpy(&a, s, 8);
    memcpy(&b, s + l - 8, 8);
    memcpy(d, &a, 8);
    memcpy(d + l - 8, &b, 8);
  } else if (l >= 4 && l < 8) {
    uint32_t a, b;
    memcpy(&a, s, 4);
    memcpy(&b, s + l - 4, 4);
    memcpy(d, &a, 4);
    memcpy(d + l - 4, &b, 4);
  } else if (l < 4) {
    for (size_t k = 0; k < l; k++) d[k] = s[k];
  } else {
    memcpy(d, s, l);
  }
}

// Joins a[i..last] (i <= last) when argument 1 is a table without a metatable whose values
// there are all strings or numbers: one pass measures, then the pieces are copied straight
// into a string object of the final length (no buffer, no second copy, no block larger than
// the result). Answers false, having pushed nothing, for every other case (a missing or other
// value, a metatable, a length past what the general loop checks), which the general loop
// then joins or reports as always; reading raw slots has no effects, so nothing repeats.
bool tab_concatplain(lua_State *L, lua_Integer i, lua_Integer last, const char *sep, size_t lsep) {
  const TValue *a = s2v(L->ci->func.p + 1);
  if (!ttistable(a) || hvalue(a)->metatable != nullptr) return false;
  Table *t = hvalue(a);
  const size_t limit = (size_t)LUA_MAXINTEGER / 2;
  char nb[MAXNUMBER2STR];
  size_t total = 0;
  for (lua_Integer k = i;; k++) {
    TValue v;
    if (tagisempty(luaH_getint(t, k, &v))) return false;
    size_t l;
    if (ttisstring(&v)) l = tsslen(tsvalue(&v));
    else if (ttisnumber(&v)) l = luaO_tostringbuff(&v, nb);
    else return false;
    if (l > limit - total) return false;
    total += l;
    if (k == last) break;
    if (lsep > limit - total) return false;
    total += lsep;
  }
  if (total == 0) {
    lua_pushliteral(L, "");
    return true;
  }
  // The result is kept out of the string table, as the results of concatenation and
  // string.format are: it equals any string with its bytes. Making the object runs no script
  // code and frees nothing the table reaches, so the values are the ones measured.
  TString *ts = luaS_createlngstrobj(L, total);
  char *d = getlngstr(ts);
  for (lua_Integer k = i;; k++) {
    TValue v;
    luaH_getint(t, k, &v);
    if (ttisstring(&v)) {
      size_t l;
      const char *s = getlstr(tsvalue(&v), l);
      tab_copypiece(d, s, l);
      d += l;
    } else {
      unsigned l = luaO_tostringbuff(&v, nb);
      tab_copypiece(d, nb, l);
      d += l;
    }
    if (k == last) break;
    tab_copypiece(d, sep, lsep);
    d += lsep;
  }
  lua_assert(d == getlngstr(ts) + total);
  setsvalue2s(L, L->top.p, ts);
  L->top.p++;
  luaC_checkGC(L);
  return true;
}

int tab_concat(lua_State *L) {
  lua_Integer last = tab_getn(L, 1, TAB_R);
  size_t lsep;
  const char *sep = luaL_optlstring(L, 2, "", &lsep);
  lua_Integer i = luaL_optinteger(L, 3, 1);
  last = luaL_optinteger(L, 4, last);
  if (i <= last && tab_concatplain(L, i, last, sep, lsep)) return 1;
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (; i < last; i++) {
    tab_addfield(L, &b, i);
    luaL_addlstring(&b, sep, lsep);
  }
  if (i == last) tab_addfield(L, &b, i);  // the last one, when the range was not empty
  luaL_pushresult(&b);
  return 1;
}

int tab_pack(lua_State *L) {
  int n = lua_gettop(L);
  lua_createtable(L, n, 1);
  lua_insert(L, 1);
  for (int i = n; i >= 1; i--) lua_seti(L, 1, i);
  lua_pushinteger(L, n);
  lua_setfield(L, 1, "n");
  return 1;
}

int tab_unpack(lua_State *L) {
  lua_Integer i = luaL_optinteger(L, 2, 1);
  lua_Integer e = luaL_opt(L, luaL_checkinteger, 3, tab_len(L, 1));
  if (i > e) return 0;
  lua_Unsigned n = (lua_Unsigned)e - (lua_Unsigned)i;  // count minus 1, without overflow
  if (l_unlikely(n >= (lua_Unsigned)INT_MAX || !lua_checkstack(L, (int)(++n))))
    return luaL_error(L, "too many results to unpack");
  for (; i < e; i++) tab_geti(L, i);
  tab_geti(L, e);  // the last one separately, so i never passes e and overflows
  return (int)n;
}

// ---------------------------------------------------------------------------------------
// Sorting: quicksort with a median of three, randomised pivots for bad partitions, without an
// order function (native comparisons are cheap: the fewer moves of partitioning in place pay)
// and with one when the array is too long to copy onto the stack (else tab_mergesort, below).
//
// The values being compared live on the stack (a comparator may drop them from the table
// and run the collector), moved with the VM's own slot operations; the comparator is called
// as lua_call would, a script one started by the sort itself (srt_call), and a partition's
// comparisons go on from one call to the next inside the interpreter's loop (tab_partcmp).

using IdxT = unsigned int;

// Ranges at least this long may use a randomised pivot.
constexpr IdxT TAB_RANLIMIT = 100u;

// a[i] = value at -1, a[j] = value at -2; pops both.
inline void srt_set2(lua_State *L, IdxT i, IdxT j) {
  tab_seti(L, i);
  tab_seti(L, j);
}

// The sort never opens to-be-closed slots, so dropping values is a plain move of the top.
inline void srt_pop(lua_State *L, int n) { L->top.p -= n; }

// The prototype of the order function at func (its two values above it) when the sort may start
// it itself, inside its own loop: a script function of at most two parameters with its frame
// room and a spare record at hand; NULL when the general call is needed.
inline Proto *srt_quick(lua_State *L, StkId func) {
  if (l_likely(ttisLclosure(s2v(func)) && L->ci->next != NULL && getCcalls(L) + 1 < LUAI_MAXCCALLS)) {
    Proto *p = clLvalue(s2v(func))->p;
    if (l_likely(L->stack_last.p - L->top.p > p->maxstacksize && p->numparams <= 2)) return p;
  }
  return NULL;
}

// Starts the order function p at func (its values above it) in a fresh record and runs it to
// its return, as luaD_callnoyield(L, func, 1) would; status adds CIST_SORTSTEP for a partition.
inline void srt_run(lua_State *L, StkId func, Proto *p, l_uint32 status) {
  CallInfo *ci = L->ci->next;
  L->nCcalls += nyci;
  L->ci = ci;
  luaD_scriptframe(ci, func, 2u | CIST_FRESH | status, p);
  luaV_execute(L, ci);
  L->nCcalls -= nyci;
}

// Calls the order function at func with the two values above it for one result, as
// luaD_callnoyield(L, func, 1) does; a script function srt_quick accepts is started here, inside
// the sort's loop, and everything else takes the general way.
inline void srt_call(lua_State *L, StkId func) {
  Proto *p = srt_quick(L, func);
  if (l_likely(p != NULL))
    srt_run(L, func, p, 0);
  else
    luaD_callnoyield(L, func, 1);
}

// Puts the order function (argument 2) and the values at stack indexes a and b (negative) above
// the top, ready for a call.
inline void srt_place(lua_State *L, int a, int b) {
  StkId top = L->top.p;
  setobj2s(L, top + 1, s2v(top + a));
  setobj2s(L, top + 2, s2v(top + b));
  setobj2s(L, top, s2v(L->ci->func.p + 2));
  L->top.p = top + 3;
}

// Answers whether the value at stack index a (negative) is less than the one at b, with the
// order function (argument 2) when there is one.
template <bool hascomp>
inline bool srt_less(lua_State *L, int a, int b) {
  StkId top = L->top.p;
  if constexpr (!hascomp) {
    const TValue *va = s2v(top + a);
    const TValue *vb = s2v(top + b);
    if (ttisinteger(va) && ttisinteger(vb)) return ivalue(va) < ivalue(vb);
    return luaV_lessthan(L, va, vb);
  } else {
    // The frame keeps LUA_MINSTACK free slots and the sort holds at most five values.
    srt_place(L, a, b);
    srt_call(L, top);
    L->top.p--;
    return !l_isfalse(s2v(L->top.p));
  }
}

// With the pivot P at the top and at a[up - 1], partitions a[lo..up] so that
// a[lo..i-1] <= P == a[i] <= a[i+1..up]; returns i. Without an order function (with one,
// tab_partcmp).
IdxT tab_partition(lua_State *L, IdxT lo, IdxT up) {
  IdxT i = lo;
  IdxT j = up - 1;
  for (;;) {
    while (tab_geti(L, ++i), srt_less<false>(L, -1, -2)) {
      if (l_unlikely(i == up - 1)) luaL_error(L, "invalid order function for sorting");
      srt_pop(L, 1);
    }
    while (tab_geti(L, --j), srt_less<false>(L, -3, -1)) {
      if (l_unlikely(j < i)) luaL_error(L, "invalid order function for sorting");
      srt_pop(L, 1);
    }
    if (j < i) {
      srt_pop(L, 1);
      srt_set2(L, up - 1, i);  // the pivot goes to its final place
      return i;
    }
    srt_set2(L, i, j);
  }
}

// A partition with an order function takes the same steps as tab_partition, one comparison at a
// time (SortStep, lvm.h): the interpreter steps it between calls of a script order function
// (luaV_sortstep), tab_partcmp whenever the loop did not. Either way the order function sees
// the same pairs in the same order.
using SrtPart = SortStep;

// Takes the result r of the comparison placed last (the call's value already popped) and places
// the next one; answers false when the partition ended instead.
bool srt_partfeed(lua_State *L, SrtPart *s, bool r) {
  IdxT i = s->i, j = s->j, k;
  if (!s->down) {
    if (r) {  // a[i] < P: i goes on up
      if (l_unlikely(i == s->up - 1)) luaL_error(L, "invalid order function for sorting");
      srt_pop(L, 1);
      k = s->i = i + 1;
    } else {  // i stops; j starts down
      k = s->j = j - 1;
      s->down = true;
    }
  } else if (r) {  // P < a[j]: j goes on down
    if (l_unlikely(j < i)) luaL_error(L, "invalid order function for sorting");
    srt_pop(L, 1);
    k = s->j = j - 1;
  } else if (j < i) {
    srt_pop(L, 1);
    srt_set2(L, s->up - 1, i);  // the pivot goes to its final place
    s->done = true;
    return false;
  } else {
    srt_set2(L, i, j);
    k = s->i = i + 1;
    s->down = false;
  }
  tab_geti(L, k);
  if (s->down)
    srt_place(L, -3, -1);  // P < a[j]
  else
    srt_place(L, -1, -2);  // a[i] < P
  return true;
}

// Calls the order function placed at the top with its two values for the machine s (lvm.h): a
// script function srt_quick accepts is started by the sort itself, and the loop may take its
// result and go on with the next comparisons. Answers true when it did (s->done: the machine
// ended; else its next call is placed), false with the result popped into *r otherwise.
bool srt_callstep(lua_State *L, SortStep *s, bool *r) {
  StkId func = L->top.p - 3;
  Proto *p = srt_quick(L, func);
  if (l_likely(p != NULL)) {
    s->fed = false;
    s->cl = clLvalue(s2v(func));
    s->p = p;
    srt_run(L, func, p, CIST_SORTSTEP);
    if (s->fed) return true;
  } else {
    luaD_callnoyield(L, func, 1);
  }
  L->top.p--;
  *r = !l_isfalse(s2v(L->top.p));
  return false;
}

// tab_partition with an order function: the same partition, stepped one comparison at a time.
IdxT tab_partcmp(lua_State *L, IdxT lo, IdxT up) {
  SrtPart s{};
  s.i = lo;
  s.j = up - 1;
  s.up = up;
  L->ci->u.c.ctx = reinterpret_cast<lua_KContext>(&s);
  tab_geti(L, ++s.i);
  srt_place(L, -1, -2);
  for (;;) {
    bool r;
    if (srt_callstep(L, &s, &r)) {  // the loop took the last result
      if (s.done) return s.i;
      continue;  // and placed the next comparison, but left it for this loop to start
    }
    if (!srt_partfeed(L, &s, r)) return s.i;
  }
}

IdxT tab_choosepivot(IdxT lo, IdxT up, unsigned int rnd) {
  IdxT r4 = (up - lo) / 4;
  return lo + r4 + ((rnd ^ lo ^ up) % (r4 * 2));
}

template <bool hascomp>
void tab_auxsort(lua_State *L, IdxT lo, IdxT up, unsigned int rnd) {
  while (lo < up) {
    tab_geti(L, lo);
    tab_geti(L, up);
    if (srt_less<hascomp>(L, -1, -2))
      srt_set2(L, lo, up);
    else
      srt_pop(L, 2);
    if (up - lo == 1) break;
    IdxT p = (up - lo < TAB_RANLIMIT || rnd == 0) ? lo + (up - lo) / 2 : tab_choosepivot(lo, up, rnd);
    tab_geti(L, p);
    tab_geti(L, lo);
    if (srt_less<hascomp>(L, -2, -1)) {
      srt_set2(L, p, lo);
    } else {
      srt_pop(L, 1);
      tab_geti(L, up);
      if (srt_less<hascomp>(L, -1, -2))
        srt_set2(L, p, up);
      else
        srt_pop(L, 2);
    }
    if (up - lo == 2) break;
    tab_geti(L, p);  // the pivot
    setobjs2s(L, L->top.p, L->top.p - 1);
    L->top.p++;
    tab_geti(L, up - 1);
    srt_set2(L, p, up - 1);  // swap it with a[up - 1]
    if constexpr (hascomp)
      p = tab_partcmp(L, lo, up);
    else
      p = tab_partition(L, lo, up);
    IdxT n;
    // Recurse into the smaller half and loop on the larger, so the depth stays logarithmic.
    if (p - lo < up - p) {
      tab_auxsort<hascomp>(L, lo, p - 1, rnd);
      n = p - lo;
      lo = p + 1;
    } else {
      tab_auxsort<hascomp>(L, p + 1, up, rnd);
      n = up - p;
      up = p - 1;
    }
    if ((up - lo) / 128 > n) rnd = luaL_makeseed(L);  // badly unbalanced: randomise the pivots
  }
}

// Sorting with an order function: a merge of natural runs.
//
// A script order function costs a call per comparison, so with one the sort is the one that
// makes fewest: it copies a[1..n] onto the stack, finds the runs already in order (ascending,
// or strictly descending and then reversed), makes short runs up to minrun long by binary
// insertion, and merges neighbouring runs in the order their midpoints give (each boundary's
// power: the first binary digit in which the two midpoints, as fractions of n, differ; a
// boundary is merged before every one of lower power, which keeps the merges balanced). Before
// a merge of A and B, galloping finds the values of A not above B's first and those of B below
// A's last, which are in place already; inside it, once one side gave SORT_STREAK values in a
// row, galloping finds where its streak ends. Input in order costs n - 1 comparisons, a few
// values out of place a few more, random input about n log2 n - 1.2 n. The values go back into
// the table at the end, so an error or a yield in the order function leaves the table as it
// was, and a metamethod of the table runs only while the values are read out and written back.
//
// Stack layout above the sort's arguments (1 the table, 2 the order function): the values w
// (n slots), the merge's spare room t (n slots), then the call of the order function. Every
// step re-derives these from the record's base: a call may move the stack.

constexpr unsigned SRT_MERGEMAX = 400000u;  // longer arrays are partitioned in place
constexpr unsigned SRT_MAXRUNS = 64;         // runs pending a merge (powers rise up the stack)

struct SrtRun {
  unsigned s, e;  // w[s..e)
  unsigned power;  // of its boundary with the run after it
};

// The merge's state: the loop's part (SortStep, lvm.h) and the rest.
struct SrtMerge : SortStep {
  unsigned minrun;
  bool last;            // merging what remains once every run was found
  unsigned ofs;         // a gallop's stride
  unsigned cs, ce;      // the current run: the last found, or a merge's result
  unsigned ps, pe, pp;  // the run found after it, and the power of their boundary
  unsigned s1, e1;      // a merge of A = w[s1..e1) and B = w[e1..e2)
  unsigned nruns;
  SrtRun runs[SRT_MAXRUNS];
};

inline SrtMerge *srt_merge(SortStep *s) { return static_cast<SrtMerge *>(s); }

// The power of the boundary between w[s1..e1) and w[e1..e2) among n values.
unsigned srt_power(unsigned s1, unsigned e1, unsigned e2, unsigned n) {
  uint64_t a = (uint64_t)s1 + e1, b = (uint64_t)e1 + e2, n2 = 2 * (uint64_t)n;  // 2 * midpoints
  unsigned p = 1;
  while ((a << p) / n2 == (b << p) / n2) p++;
  return p;
}

// The length short runs are made up to: n itself below 64, else between 32 and 64 so that
// n / minrun is a power of two or just below one.
unsigned srt_minrun(unsigned n) {
  unsigned r = 0;
  while (n >= 64) {
    r |= n & 1u;
    n >>= 1;
  }
  return n + r;
}

// Places the call x < y (slots of this record's stack) of the order function (argument 2) and
// goes to phase; answers true.
inline bool srt_ask(lua_State *L, SrtMerge *m, SortPhase phase, StkId x, StkId y) {
  StkId f = L->ci->func.p;
  StkId c = f + m->call;
  setobj2s(L, c, s2v(f + 2));
  setobj2s(L, c + 1, s2v(x));
  setobj2s(L, c + 2, s2v(y));
  L->top.p = c + 3;
  m->phase = phase;
  return true;
}

// Takes the result r of the comparison asked last (none at SORT_START) and goes on to the next
// one, placing its call; answers false once the values in w are sorted. Raises "invalid order
// function for sorting" when a long run going down does not go up once reversed.
bool srt_mstep(lua_State *L, SrtMerge *m, bool r) {
  StkId w = L->ci->func.p + SORT_VALUES;
  StkId t = w + m->n;
  const unsigned n = m->n;
  switch (m->phase) {
    case SORT_START:
      m->lo = 0;
      goto newrun;
    case SORT_RUNFIRST:
      m->desc = r;
      m->hi = m->lo + 2;
      goto walk;
    case SORT_RUNWALK:
      if (r != m->desc) goto runend;
      m->hi++;
      goto walk;
    case SORT_RUNCHECK:
      if (r) luaL_error(L, "invalid order function for sorting");
      goto extend;
    case SORT_INSERT:
      if (r) m->r = m->mid;
      else m->l = m->mid + 1;
      goto search;
    case SORT_GALLOPA:
      if (r) {  // B's first goes before A[s1 + ofs - 1]
        m->r = m->s1 + m->ofs - 1;
        goto searcha;
      }
      m->l = m->s1 + m->ofs;
      m->ofs *= 2;
      goto gallopa;
    case SORT_SEARCHA:
      if (r) m->r = m->mid;
      else m->l = m->mid + 1;
      goto searcha;
    case SORT_GALLOPB:
      if (!r) {  // A's last goes before B[e2 - ofs]
        m->r = m->e2 - m->ofs;
        m->ofs *= 2;
        goto gallopb;
      }
      m->l = m->e2 - m->ofs + 1;
      goto searchb;
    case SORT_SEARCHB:
      if (r) m->l = m->mid + 1;
      else m->r = m->mid;
      goto searchb;
    case SORT_MERGE:
      if (r) {
        setobjs2s(L, w + m->d, w + m->bj);
        m->bj++;
      } else {
        setobjs2s(L, w + m->d, t + m->ti);
        m->ti++;
      }
      m->d++;
      if (r == m->bwins) {
        m->wins++;
      } else {
        m->wins = 1;
        m->bwins = r;
      }
      goto mergeloop;
    case SORT_MGALLOPA:
      if (r) {  // w[bj] goes before t[ti + ofs - 1]
        m->r = m->ti + m->ofs - 1;
        goto msearcha;
      }
      m->l = m->ti + m->ofs;
      m->ofs *= 2;
      goto mgallopa;
    case SORT_MSEARCHA:
      if (r) m->r = m->mid;
      else m->l = m->mid + 1;
      goto msearcha;
    case SORT_MGALLOPB:
      if (!r) {  // t[ti] goes before w[bj + ofs - 1]
        m->r = m->bj + m->ofs - 1;
        goto msearchb;
      }
      m->l = m->bj + m->ofs;
      m->ofs *= 2;
      goto mgallopb;
    case SORT_MSEARCHB:
      if (r) m->l = m->mid + 1;
      else m->r = m->mid;
      goto msearchb;
  }
  return false;

newrun:  // a run starts at lo < n
  if (m->lo + 1 == n) {
    m->hi = n;
    goto runfound;
  }
  return srt_ask(L, m, SORT_RUNFIRST, w + m->lo + 1, w + m->lo);
walk:
  if (m->hi < n) return srt_ask(L, m, SORT_RUNWALK, w + m->hi, w + m->hi - 1);
runend:
  if (m->desc) {
    for (unsigned a = m->lo, b = m->hi - 1; a < b; a++, b--) {
      TValue x = *s2v(w + a);
      setobjs2s(L, w + a, w + b);
      setobj2s(L, w + b, &x);
    }
    // Cheap to ask here, and what an order function that always answers true shows: its
    // every pair makes one long run going down. (A pair alone is not worth the extra call.)
    if (m->hi - m->lo >= m->minrun && m->hi - m->lo > 2)
      return srt_ask(L, m, SORT_RUNCHECK, w + m->lo + 1, w + m->lo);
  }
extend:
  m->end = (n - m->lo < m->minrun) ? n : m->lo + m->minrun;
  if (m->hi >= m->end) goto runfound;
  m->ins = m->hi;
insert:  // w[ins] into the sorted w[lo..ins)
  m->l = m->lo;
  m->r = m->ins;
search:
  if (m->l < m->r) {
    m->mid = m->l + (m->r - m->l) / 2;
    return srt_ask(L, m, SORT_INSERT, w + m->ins, w + m->mid);
  }
  {
    TValue x = *s2v(w + m->ins);
    for (unsigned k = m->ins; k > m->l; k--) setobjs2s(L, w + k, w + k - 1);
    setobj2s(L, w + m->l, &x);
  }
  if (++m->ins < m->end) goto insert;
  m->hi = m->end;
runfound:  // w[lo..hi) is in order
  if (m->lo == 0) {
    m->cs = 0;
    m->ce = m->hi;
    goto nextrun;
  }
  m->ps = m->lo;
  m->pe = m->hi;
  m->pp = srt_power(m->cs, m->ce, m->pe, n);
collapse:  // merge the runs below whose boundaries rank above the new one
  if (m->nruns > 0 && m->runs[m->nruns - 1].power > m->pp) goto mergestart;
  lua_assert(m->nruns < SRT_MAXRUNS);
  m->runs[m->nruns++] = {m->cs, m->ce, m->pp};
  m->cs = m->ps;
  m->ce = m->pe;
nextrun:
  if (m->ce < n) {
    m->lo = m->ce;
    goto newrun;
  }
  m->last = true;
final:
  if (m->nruns == 0) {
    m->done = true;
    return false;
  }
mergestart:  // the run below the current one, A, and the current one, B
  m->nruns--;
  m->s1 = m->runs[m->nruns].s;
  m->e1 = m->cs;
  m->e2 = m->ce;
  m->cs = m->s1;  // what the merge makes
  m->ofs = 1;
  m->l = m->s1;
gallopa:  // A's values not above B's first: probes at s1, s1 + 1, s1 + 3, s1 + 7...
  if (m->s1 + m->ofs - 1 < m->e1)
    return srt_ask(L, m, SORT_GALLOPA, w + m->e1, w + m->s1 + m->ofs - 1);
  m->r = m->e1;
searcha:  // the first of A above B's first lies in [l, r]
  if (m->l < m->r) {
    m->mid = m->l + (m->r - m->l) / 2;
    return srt_ask(L, m, SORT_SEARCHA, w + m->e1, w + m->mid);
  }
  m->s1 = m->l;
  if (m->s1 == m->e1) goto merged;  // the two runs were in order
  // B's values from the first one not below A's last are in place: probes at e2 - 1, e2 - 2,
  // e2 - 4... B's first is below A's first, hence below A's last, and needs no probe.
  m->ofs = 1;
  m->r = m->e2;
gallopb:
  if (m->ofs < m->e2 - m->e1) return srt_ask(L, m, SORT_GALLOPB, w + m->e2 - m->ofs, w + m->e1 - 1);
  m->l = m->e1 + 1;
searchb:  // the first of B not below A's last lies in [l, r]
  if (m->l < m->r) {
    m->mid = m->l + (m->r - m->l) / 2;
    return srt_ask(L, m, SORT_SEARCHB, w + m->mid, w + m->e1 - 1);
  }
  m->e2 = m->l;
  // Merge A = w[s1..e1) (copied to t) with B = w[e1..e2): B's first goes first, A's last last.
  m->na = m->e1 - m->s1;
  for (unsigned k = 0; k < m->na; k++) setobjs2s(L, t + k, w + m->s1 + k);
  setobjs2s(L, w + m->s1, w + m->e1);
  m->d = m->s1 + 1;
  m->bj = m->e1 + 1;
  m->ti = 0;
  m->wins = 0;
mergeloop:
  if (m->bj == m->e2 || m->ti == m->na - 1) {
    // B is used up, or A's last is all of A that is left, which goes after all of B.
    for (; m->bj < m->e2; m->bj++, m->d++) setobjs2s(L, w + m->d, w + m->bj);
    for (; m->ti < m->na; m->ti++, m->d++) setobjs2s(L, w + m->d, t + m->ti);
    goto merged;
  }
  if (m->wins >= SORT_STREAK) {  // one side keeps winning: look for where its streak ends
    m->wins = 0;
    m->ofs = 1;
    if (m->bwins) {
      m->l = m->bj;
      goto mgallopb;
    }
    m->l = m->ti;
    goto mgallopa;
  }
  return srt_ask(L, m, SORT_MERGE, w + m->bj, t + m->ti);
mgallopa:  // A's values from t[ti] not above w[bj]: probes at ti, ti + 1, ti + 3... below A's last
  if (m->ti + m->ofs - 1 < m->na - 1)
    return srt_ask(L, m, SORT_MGALLOPA, w + m->bj, t + m->ti + m->ofs - 1);
  m->r = m->na - 1;
msearcha:  // the first of A above w[bj] lies in [l, r]; they all go, then w[bj]
  if (m->l < m->r) {
    m->mid = m->l + (m->r - m->l) / 2;
    return srt_ask(L, m, SORT_MSEARCHA, w + m->bj, t + m->mid);
  }
  for (; m->ti < m->l; m->ti++, m->d++) setobjs2s(L, w + m->d, t + m->ti);
  setobjs2s(L, w + m->d, w + m->bj);
  m->d++;
  m->bj++;
  goto mergeloop;
mgallopb:  // B's values from w[bj] below t[ti]: probes at bj, bj + 1, bj + 3...
  if (m->bj + m->ofs - 1 < m->e2)
    return srt_ask(L, m, SORT_MGALLOPB, w + m->bj + m->ofs - 1, t + m->ti);
  m->r = m->e2;
msearchb:  // the first of B not below t[ti] lies in [l, r]; they all go, then t[ti] unless last
  if (m->l < m->r) {
    m->mid = m->l + (m->r - m->l) / 2;
    return srt_ask(L, m, SORT_MSEARCHB, w + m->mid, t + m->ti);
  }
  for (; m->bj < m->l; m->bj++, m->d++) setobjs2s(L, w + m->d, w + m->bj);
  if (m->bj < m->e2 && m->ti < m->na - 1) {
    setobjs2s(L, w + m->d, t + m->ti);
    m->d++;
    m->ti++;
  }
  goto mergeloop;
merged:  // the current run is w[cs..ce)
  if (m->last) goto final;
  goto collapse;
}

// Sorts argument 1 with the order function (argument 2) by merging, on the stack; answers
// false, having changed nothing, when the stack has no room for 2n values (the caller then
// partitions in place).
bool tab_mergesort(lua_State *L, IdxT n) {
  if (n > SRT_MERGEMAX || !lua_checkstack(L, (int)(2 * n + LUA_MINSTACK))) return false;
  lua_assert(L->top.p == L->ci->func.p + SORT_VALUES);
  for (IdxT i = 1; i <= n; i++) tab_geti(L, i);  // __index may run here
  for (IdxT i = 0; i < n; i++) setnilvalue(s2v(L->top.p++));
  SrtMerge m{};
  m.merge = true;
  m.n = n;
  m.minrun = srt_minrun(n);
  m.call = SORT_VALUES + 2 * n;
  m.phase = SORT_START;
  m.last = false;
  m.nruns = 0;
  L->ci->u.c.ctx = reinterpret_cast<lua_KContext>(static_cast<SortStep *>(&m));
  bool more = srt_mstep(L, &m, false);
  while (more) {
    bool r;
    if (srt_callstep(L, &m, &r))  // the loop took the last result and went on as far as it could
      more = !m.done;
    else
      more = srt_mstep(L, &m, r);
  }
  L->top.p = L->ci->func.p + SORT_VALUES + n;
  for (IdxT i = n; i >= 1; i--) {  // __newindex may run here
    setobjs2s(L, L->top.p, L->ci->func.p + SORT_VALUES + i - 1);
    L->top.p++;
    tab_seti(L, i);
  }
  return true;
}

int tab_sort(lua_State *L) {
  lua_Integer n = tab_getn(L, 1, TAB_RW);
  if (n > 1) {
    // The loop's quick steps swap array slots in place, which a read-only table refuses.
    const TValue *a = s2v(L->ci->func.p + 1);
    if (ttistable(a) && luaT_isreadonly(L, hvalue(a))) luaT_readonlyerror(L, hvalue(a));
    luaL_argcheck(L, n < INT_MAX, 1, "array too big");
    if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_settop(L, 2);
    // The two forms are apart so that each compiles without the other's test.
    if (lua_isnil(L, 2))
      tab_auxsort<false>(L, 1, (IdxT)n, 0);
    else if (!tab_mergesort(L, (IdxT)n))
      tab_auxsort<true>(L, 1, (IdxT)n, 0);
  }
  return 0;
}

const luaL_Reg tab_funcs[] = {
    {"concat", tab_concat}, {"create", tab_create}, {"insert", tab_insert}, {"pack", tab_pack},
    {"unpack", tab_unpack}, {"remove", tab_remove}, {"move", tab_move},     {"sort", tab_sort},
    {nullptr, nullptr},
};

}  // namespace

// Opens the table library and returns its table. Raises only on memory errors.
LUAMOD_API int luaopen_table(lua_State *L) {
  luaL_newlib(L, tab_funcs);
  return 1;
}

// The loop's side of tab_mergesort and tab_partcmp (see lvm.h): the order function returned its
// value into its own slot, the top just above it, and L->ci is the sort's record again.
int luaV_sortstep(lua_State *L) {
  SrtPart *s = reinterpret_cast<SrtPart *>(L->ci->u.c.ctx);
  StkId res = L->top.p - 1;
  bool r = !l_isfalse(s2v(res));
  L->top.p = res;
  s->fed = true;
  // The sort goes on as after its own call returned: outside the order function's C level, which
  // a metamethod called from tab_geti would otherwise count.
  L->nCcalls -= nyci;
  Proto *p = NULL;
  bool more = s->merge ? srt_mstep(L, srt_merge(s), r) : srt_partfeed(L, s, r);
  if (more && l_likely(L->hookmask == 0)) p = srt_quick(L, L->top.p - 3);
  L->nCcalls += nyci;
  if (p == NULL) return 0;  // the sort (or partition) ended, or its next call needs the general way
  s->fed = false;
  StkId func = L->top.p - 3;
  s->cl = clLvalue(s2v(func));
  s->p = p;
  CallInfo *ci = L->ci->next;
  L->ci = ci;
  luaD_scriptframe(ci, func, 2u | CIST_FRESH | CIST_SORTSTEP, p);
  return 1;
}
