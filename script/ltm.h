// ltm.h - Metamethod events, their fast absence cache, type names and vararg frames.
#pragma once

#include "lobject.h"
#include "lvekfast.h"

// Event order matters: arithmetic events are operator code + TM_ADD; the first six are
// the "fast" events whose absence a table caches in its flags.
typedef enum {
  TM_INDEX,
  TM_NEWINDEX,
  TM_GC,
  TM_MODE,
  TM_LEN,
  TM_EQ, // last fast event
  TM_ADD,
  TM_SUB,
  TM_MUL,
  TM_MOD,
  TM_POW,
  TM_DIV,
  TM_IDIV,
  TM_BAND,
  TM_BOR,
  TM_BXOR,
  TM_SHL,
  TM_SHR,
  TM_UNM,
  TM_BNOT,
  TM_LT,
  TM_LE,
  TM_CONCAT,
  TM_CALL,
  TM_CLOSE,
  TM_N // number of events
} TMS;

// Mask of the fast events' absence bits in a table's flags.
#define maskflagsTM (~(~0u << (TM_EQ + 1)))

#define notm(tm) ttisnil(tm)

#define gfasttm(g, et, e) \
  ((et) == NULL ? NULL : ((et)->flags & (1u << (e))) ? NULL : luaT_gettm(et, e, (g)->tmname[e]))
#define fasttm(l, et, e) gfasttm(G(l), et, e)

#define ttypename(x) luaT_typenames_[(x) + 1]

extern const char *const luaT_typenames_[LUA_TOTALTYPES];

const char *luaT_objtypename(lua_State *L, const TValue *o);

// Whether tm (a __newindex) makes its tables read-only: it is lua_readonlynewindex.
#define luaT_isreadonlytm(tm) (ttislcf(tm) && fvalue(tm) == lua_readonlynewindex)
// Whether the tables of metatable mt (NULL: none) are read-only: its __newindex is
// lua_readonlynewindex.
bool luaT_isreadonlymt(lua_State *L, Table *mt);
#define luaT_isreadonly(L, t) ((t)->metatable != NULL && luaT_isreadonlymt(L, (t)->metatable))
// Raises the refusal of a store into the read-only table t (see lua_readonlynewindex).
[[noreturn]] void luaT_readonlyerror(lua_State *L, Table *t);
const TValue *luaT_gettm(Table *events, TMS event, TString *ename);
const TValue *luaT_gettmbyobj(lua_State *L, const TValue *o, TMS event);
void luaT_init(lua_State *L);

void luaT_callTM(lua_State *L, const TValue *f, const TValue *p1, const TValue *p2, const TValue *p3);
lu_byte luaT_callTMres(lua_State *L, const TValue *f, const TValue *p1, const TValue *p2, StkId p3);
void luaT_trybinTM(lua_State *L, const TValue *p1, const TValue *p2, StkId res, TMS event);
void luaT_tryconcatTM(lua_State *L);
void luaT_trybinassocTM(lua_State *L, const TValue *p1, const TValue *p2, int inv, StkId res, TMS event);
void luaT_trybiniTM(lua_State *L, const TValue *p1, lua_Integer i2, int inv, StkId res, TMS event);
int luaT_callorderTM(lua_State *L, const TValue *p1, const TValue *p2, TMS event);
int luaT_callorderiTM(lua_State *L, const TValue *p1, int v2, int inv, int isfloat, TMS event);

void luaT_adjustvarargs(lua_State *L, struct CallInfo *ci, const Proto *p);
lu_byte luaT_getvararg(struct CallInfo *ci, StkId ra, TValue *rc);
void luaT_getvarargs(lua_State *L, struct CallInfo *ci, StkId where, int wanted, int vatab);
