// ldebug.h - Line information, variable naming for messages, run-time errors and hooks.
#pragma once

#include "lstate.h"

#define pcRel(pc, p) (cast_int((pc) - (p)->code) - 1)

#define resethookcount(L) (L->hookcount = L->basehookcount)

// Mark in the line list: the absolute table gives the line.
#define ABSLINEINFO (-0x80)

// Largest line difference kept in one byte, and the distance between absolute entries.
#define LIMLINEDIFF 0x80
#define MAXIWTHABS 128

int luaG_getfuncline(const Proto *f, int pc);
const char *luaG_findlocal(lua_State *L, CallInfo *ci, int n, StkId *pos);
[[noreturn]] void luaG_typeerror(lua_State *L, const TValue *o, const char *opname);
[[noreturn]] void luaG_callerror(lua_State *L, const TValue *o);
[[noreturn]] void luaG_forerror(lua_State *L, const TValue *o, const char *what);
[[noreturn]] void luaG_concaterror(lua_State *L, const TValue *p1, const TValue *p2);
[[noreturn]] void luaG_opinterror(lua_State *L, const TValue *p1, const TValue *p2, const char *msg);
[[noreturn]] void luaG_tointerror(lua_State *L, const TValue *p1, const TValue *p2);
[[noreturn]] void luaG_ordererror(lua_State *L, const TValue *p1, const TValue *p2);
[[noreturn]] void luaG_errnnil(lua_State *L, LClosure *cl, int k);
[[noreturn]] void luaG_runerror(lua_State *L, const char *fmt, ...);
// Raises msg at the script line that made a store: the running function's when it is script
// code, else its caller's (a native such as rawset, or a metamethod the interpreter called).
[[noreturn]] void luaG_storeerror(lua_State *L, const char *msg);
const char *luaG_addinfo(lua_State *L, const char *msg, TString *src, int line);
[[noreturn]] void luaG_errormsg(lua_State *L);
int luaG_traceexec(lua_State *L, const Instruction *pc);
int luaG_tracecall(lua_State *L);
