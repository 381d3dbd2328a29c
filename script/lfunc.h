// lfunc.h - Closures, upvalues, prototypes and to-be-closed variables.
#pragma once

#include "lobject.h"

// Maximum number of upvalues of a closure (script or native).
#define MAXUPVAL 255

#define upisopen(up) ((up)->v.p != &(up)->u.value)
#define uplevel(up) check_exp(upisopen(up), cast(StkId, (up)->v.p))

// Largest distance between to-be-closed entries that one slot's 16-bit field holds.
#define MAXDELTA ((256ul << ((sizeof(L->stack.p->tbclist.delta) - 1) * 8)) - 1)

// Special status of luaF_close: a normal return that keeps the results above the level.
#define CLOSEKTOP (LUA_ERRERR + 1)

#define isintwups(L) (L->twups != L)

Proto *luaF_newproto(lua_State *L);
CClosure *luaF_newCclosure(lua_State *L, int nupvals);
LClosure *luaF_newLclosure(lua_State *L, int nupvals);
void luaF_initupvals(lua_State *L, LClosure *cl);
UpVal *luaF_findupval(lua_State *L, StkId level);
void luaF_newtbcupval(lua_State *L, StkId level);
void luaF_closeupval(lua_State *L, StkId level);
StkId luaF_close(lua_State *L, StkId level, int status, int yy);
// As luaF_close without yields, storing in *var the stack offset of each variable just before
// its __close handler runs (so that a caller can tell which handler an unwind came out of).
void luaF_closetracked(lua_State *L, StkId level, int status, ptrdiff_t *var);
void luaF_unlinkupval(UpVal *uv);
lu_mem luaF_protosize(Proto *p);
void luaF_freeproto(lua_State *L, Proto *f);
const char *luaF_getlocalname(const Proto *func, int local_number, int pc);
