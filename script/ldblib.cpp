// ldblib.cpp - The debug library: introspection of activations, locals, upvalues, hooks and tracebacks.
#include <climits>
#include <cstdio>
#include <cstring>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

namespace {

// Registry key of the table that maps threads to their script hook (weak keys).
constexpr const char DB_HOOKKEY[] = "_HOOKKEY";

// Longest line the interactive console reads at once, terminating zero included.
constexpr int DB_LINESIZE = 250;

// A script integer as an int argument: values outside the int range become the nearest
// bound, which every caller treats as out of range, instead of wrapping to a valid one.
int db_toint(lua_Integer v) {
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// Work on another thread needs room on its stack for what is moved there.
void db_checkstack(lua_State *L, lua_State *L1, int n) {
  if (l_unlikely(L != L1 && !lua_checkstack(L1, n))) luaL_error(L, "stack overflow");
}

// The optional thread argument: answers the thread and sets *arg to 1 when the first
// argument is one, else the running thread and 0.
lua_State *db_getthread(lua_State *L, int *arg) {
  if (lua_isthread(L, 1)) {
    *arg = 1;
    return lua_tothread(L, 1);
  }
  *arg = 0;
  return L;
}

int db_getregistry(lua_State *L) {
  lua_pushvalue(L, LUA_REGISTRYINDEX);
  return 1;
}

int db_getmetatable(lua_State *L) {
  luaL_checkany(L, 1);
  if (!lua_getmetatable(L, 1)) lua_pushnil(L);
  return 1;
}

int db_setmetatable(lua_State *L) {
  int t = lua_type(L, 2);
  luaL_argexpected(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table");
  lua_settop(L, 2);
  lua_setmetatable(L, 1);
  return 1;
}

// getuservalue(u [, n]): the n-th user value and whether u has it; fail for a value that is
// not a full userdata.
int db_getuservalue(lua_State *L) {
  int n = db_toint(luaL_optinteger(L, 2, 1));
  if (lua_type(L, 1) != LUA_TUSERDATA) {
    luaL_pushfail(L);
    return 1;
  }
  bool exists = lua_getiuservalue(L, 1, n) != LUA_TNONE;
  lua_pushboolean(L, exists);
  return 2;
}

int db_setuservalue(lua_State *L) {
  int n = db_toint(luaL_optinteger(L, 3, 1));
  luaL_checktype(L, 1, LUA_TUSERDATA);
  luaL_checkany(L, 2);
  lua_settop(L, 2);
  if (!lua_setiuservalue(L, 1, n)) luaL_pushfail(L);
  return 1;
}

// ---------------------------------------------------------------------------------------------
// getinfo
// ---------------------------------------------------------------------------------------------

void db_settabss(lua_State *L, const char *k, const char *v) {
  lua_pushstring(L, v);
  lua_setfield(L, -2, k);
}

void db_settabsi(lua_State *L, const char *k, lua_Integer v) {
  lua_pushinteger(L, v);
  lua_setfield(L, -2, k);
}

void db_settabsb(lua_State *L, const char *k, int v) {
  lua_pushboolean(L, v);
  lua_setfield(L, -2, k);
}

// Moves the value that getinfo pushed ("f" or "L") into the result table under fname. On
// the running thread it lies just below the table; on another thread it is on that stack.
void db_treatstackoption(lua_State *L, lua_State *L1, const char *fname) {
  if (L == L1) lua_rotate(L, -2, 1);
  else lua_xmove(L1, L, 1);
  lua_setfield(L, -2, fname);
}

// getinfo([thread,] f [, what]): a table with the fields `what` selects, about the function
// f or the activation at level f; fail for a level beyond the stack.
int db_getinfo(lua_State *L) {
  lua_Debug ar;
  int arg;
  lua_State *L1 = db_getthread(L, &arg);
  const char *options = luaL_optstring(L, arg + 2, "flnSrtu");
  db_checkstack(L, L1, 3);
  luaL_argcheck(L, options[0] != '>', arg + 2, "invalid option '>'");
  int top1 = lua_gettop(L1);
  if (lua_isfunction(L, arg + 1)) {
    options = lua_pushfstring(L, ">%s", options);
    lua_pushvalue(L, arg + 1);
    lua_xmove(L, L1, 1);
  } else {
    if (!lua_isnumber(L, arg + 1)) return luaL_typeerror(L, arg + 1, "function or level");
    int level = db_toint(luaL_checkinteger(L, arg + 1));
    if (!lua_getstack(L1, level, &ar)) {
      luaL_pushfail(L);
      return 1;
    }
  }
  if (!lua_getinfo(L1, options, &ar)) {
    lua_settop(L1, top1);  // leave nothing behind on another thread's stack
    return luaL_argerror(L, arg + 2, "invalid option");
  }
  lua_newtable(L);
  if (std::strchr(options, 'S')) {
    lua_pushlstring(L, ar.source, ar.srclen);
    lua_setfield(L, -2, "source");
    db_settabss(L, "short_src", ar.short_src);
    db_settabsi(L, "linedefined", ar.linedefined);
    db_settabsi(L, "lastlinedefined", ar.lastlinedefined);
    db_settabss(L, "what", ar.what);
  }
  if (std::strchr(options, 'l')) db_settabsi(L, "currentline", ar.currentline);
  if (std::strchr(options, 'u')) {
    db_settabsi(L, "nups", ar.nups);
    db_settabsi(L, "nparams", ar.nparams);
    db_settabsb(L, "isvararg", ar.isvararg);
  }
  if (std::strchr(options, 'n')) {
    db_settabss(L, "name", ar.name);
    db_settabss(L, "namewhat", ar.namewhat);
  }
  if (std::strchr(options, 'r')) {
    db_settabsi(L, "ftransfer", ar.ftransfer);
    db_settabsi(L, "ntransfer", ar.ntransfer);
  }
  if (std::strchr(options, 't')) {
    db_settabsb(L, "istailcall", ar.istailcall);
    db_settabsi(L, "extraargs", ar.extraargs);
  }
  if (std::strchr(options, 'L')) db_treatstackoption(L, L1, "activelines");
  if (std::strchr(options, 'f')) db_treatstackoption(L, L1, "func");
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Locals and upvalues
// ---------------------------------------------------------------------------------------------

// getlocal([thread,] f, n): with a function, the name of its parameter n; with a level, the
// name and value of local n of that activation, or fail when there is none.
int db_getlocal(lua_State *L) {
  int arg;
  lua_State *L1 = db_getthread(L, &arg);
  int nvar = db_toint(luaL_checkinteger(L, arg + 2));
  if (lua_isfunction(L, arg + 1)) {
    lua_pushvalue(L, arg + 1);
    lua_pushstring(L, lua_getlocal(L, nullptr, nvar));
    return 1;
  }
  lua_Debug ar;
  int level = db_toint(luaL_checkinteger(L, arg + 1));
  if (l_unlikely(!lua_getstack(L1, level, &ar))) return luaL_argerror(L, arg + 1, "level out of range");
  db_checkstack(L, L1, 1);
  const char *name = lua_getlocal(L1, &ar, nvar);
  if (name == nullptr) {
    luaL_pushfail(L);
    return 1;
  }
  lua_xmove(L1, L, 1);
  lua_pushstring(L, name);
  lua_rotate(L, -2, 1);
  return 2;
}

// setlocal([thread,] level, n, value): the local's name, or fail when there is no such local.
int db_setlocal(lua_State *L) {
  int arg;
  lua_State *L1 = db_getthread(L, &arg);
  lua_Debug ar;
  int level = db_toint(luaL_checkinteger(L, arg + 1));
  int nvar = db_toint(luaL_checkinteger(L, arg + 2));
  if (l_unlikely(!lua_getstack(L1, level, &ar))) return luaL_argerror(L, arg + 1, "level out of range");
  luaL_checkany(L, arg + 3);
  lua_settop(L, arg + 3);
  db_checkstack(L, L1, 1);
  lua_xmove(L, L1, 1);
  const char *name = lua_setlocal(L1, &ar, nvar);
  if (name == nullptr) lua_pop(L1, 1);  // the value was not taken
  lua_pushstring(L, name);
  return 1;
}

// getupvalue / setupvalue: name (and value) of upvalue n, nothing when there is none.
int db_auxupvalue(lua_State *L, bool get) {
  int n = db_toint(luaL_checkinteger(L, 2));
  luaL_checktype(L, 1, LUA_TFUNCTION);
  const char *name = get ? lua_getupvalue(L, 1, n) : lua_setupvalue(L, 1, n);
  if (name == nullptr) return 0;
  lua_pushstring(L, name);
  if (!get) return 1;
  lua_insert(L, -2);
  return 2;
}

int db_getupvalue(lua_State *L) {
  return db_auxupvalue(L, true);
}

int db_setupvalue(lua_State *L) {
  luaL_checkany(L, 3);
  return db_auxupvalue(L, false);
}

// The identity of upvalue n of the function at argf, or null for an invalid index.
void *db_upvalid(lua_State *L, int argf, int argnup, int *pnup) {
  int nup = db_toint(luaL_checkinteger(L, argnup));
  luaL_checktype(L, argf, LUA_TFUNCTION);
  if (pnup != nullptr) *pnup = nup;
  return lua_upvalueid(L, argf, nup);
}

int db_upvalueid(lua_State *L) {
  void *id = db_upvalid(L, 1, 2, nullptr);
  if (id != nullptr) lua_pushlightuserdata(L, id);
  else luaL_pushfail(L);
  return 1;
}

int db_upvaluejoin(lua_State *L) {
  int n1, n2;
  void *id1 = db_upvalid(L, 1, 2, &n1);
  void *id2 = db_upvalid(L, 3, 4, &n2);
  luaL_argcheck(L, !lua_iscfunction(L, 1), 1, "Lua function expected");
  luaL_argcheck(L, !lua_iscfunction(L, 3), 3, "Lua function expected");
  luaL_argcheck(L, id1 != nullptr, 2, "invalid upvalue index");
  luaL_argcheck(L, id2 != nullptr, 4, "invalid upvalue index");
  lua_upvaluejoin(L, 1, n1, 3, n2);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Hooks
// ---------------------------------------------------------------------------------------------

// The native hook of every thread hooked from scripts: calls the thread's function from the
// hook table with the event name and, for line events, the line.
void db_hookf(lua_State *L, lua_Debug *ar) {
  static const char *const hooknames[] = {"call", "return", "line", "count", "tail call"};
  lua_getfield(L, LUA_REGISTRYINDEX, DB_HOOKKEY);
  lua_pushthread(L);
  if (lua_rawget(L, -2) == LUA_TFUNCTION) {
    lua_pushstring(L, hooknames[ar->event]);
    if (ar->event == LUA_HOOKLINE) lua_pushinteger(L, ar->currentline);
    else lua_pushnil(L);
    lua_call(L, 2, 0);
  }
}

int db_makemask(const char *smask, int count) {
  int mask = 0;
  if (std::strchr(smask, 'c')) mask |= LUA_MASKCALL;
  if (std::strchr(smask, 'r')) mask |= LUA_MASKRET;
  if (std::strchr(smask, 'l')) mask |= LUA_MASKLINE;
  if (count > 0) mask |= LUA_MASKCOUNT;
  return mask;
}

char *db_unmakemask(int mask, char *smask) {
  int i = 0;
  if (mask & LUA_MASKCALL) smask[i++] = 'c';
  if (mask & LUA_MASKRET) smask[i++] = 'r';
  if (mask & LUA_MASKLINE) smask[i++] = 'l';
  smask[i] = '\0';
  return smask;
}

// sethook([thread,] hook, mask [, count]); without a hook function the hook is removed.
int db_sethook(lua_State *L) {
  int arg, mask, count;
  lua_Hook func;
  lua_State *L1 = db_getthread(L, &arg);
  if (lua_isnoneornil(L, arg + 1)) {
    lua_settop(L, arg + 1);
    func = nullptr;
    mask = 0;
    count = 0;
  } else {
    const char *smask = luaL_checkstring(L, arg + 2);
    luaL_checktype(L, arg + 1, LUA_TFUNCTION);
    lua_Integer c = luaL_optinteger(L, arg + 3, 0);
    count = c > INT_MAX ? INT_MAX : (c < 0 ? 0 : static_cast<int>(c));
    func = db_hookf;
    mask = db_makemask(smask, count);
  }
  if (!luaL_getsubtable(L, LUA_REGISTRYINDEX, DB_HOOKKEY)) {
    // A new hook table: weak keys, so that it keeps no finished thread alive.
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_pushvalue(L, -1);
    lua_setmetatable(L, -2);
  }
  db_checkstack(L, L1, 1);
  lua_pushthread(L1);
  lua_xmove(L1, L, 1);
  lua_pushvalue(L, arg + 1);
  lua_rawset(L, -3);
  lua_sethook(L1, func, mask, count);
  return 0;
}

int db_gethook(lua_State *L) {
  int arg;
  lua_State *L1 = db_getthread(L, &arg);
  char buff[5];
  int mask = lua_gethookmask(L1);
  lua_Hook hook = lua_gethook(L1);
  if (hook == nullptr) {
    luaL_pushfail(L);
    return 1;
  }
  if (hook != db_hookf) {
    lua_pushliteral(L, "external hook");
  } else {
    lua_getfield(L, LUA_REGISTRYINDEX, DB_HOOKKEY);
    db_checkstack(L, L1, 1);
    lua_pushthread(L1);
    lua_xmove(L1, L, 1);
    lua_rawget(L, -2);
    lua_remove(L, -2);
  }
  lua_pushstring(L, db_unmakemask(mask, buff));
  lua_pushinteger(L, lua_gethookcount(L1));
  return 3;
}

// ---------------------------------------------------------------------------------------------
// Console and traceback
// ---------------------------------------------------------------------------------------------

// The interactive console: runs each line read from standard input until "cont" or the end
// of input; errors are shown on standard error and the loop goes on.
int db_debug(lua_State *L) {
  for (;;) {
    char buffer[DB_LINESIZE];
    std::fputs("lua_debug> ", stderr);
    std::fflush(stderr);
    if (std::fgets(buffer, sizeof(buffer), stdin) == nullptr || std::strcmp(buffer, "cont\n") == 0) return 0;
    if (luaL_loadbuffer(L, buffer, std::strlen(buffer), "=(debug command)") != LUA_OK ||
        lua_pcall(L, 0, 0, 0) != LUA_OK) {
      std::fprintf(stderr, "%s\n", luaL_tolstring(L, -1, nullptr));
      std::fflush(stderr);
    }
    lua_settop(L, 0);
  }
}

// traceback([thread,] [msg [, level]]): a message that is neither a string nor nil comes
// back unchanged.
int db_traceback(lua_State *L) {
  int arg;
  lua_State *L1 = db_getthread(L, &arg);
  const char *msg = lua_tostring(L, arg + 1);
  if (msg == nullptr && !lua_isnoneornil(L, arg + 1)) {
    lua_pushvalue(L, arg + 1);
  } else {
    int level = db_toint(luaL_optinteger(L, arg + 2, (L == L1) ? 1 : 0));
    luaL_traceback(L, L1, msg, level);
  }
  return 1;
}

const luaL_Reg dblib[] = {
    {"debug", db_debug},
    {"getuservalue", db_getuservalue},
    {"gethook", db_gethook},
    {"getinfo", db_getinfo},
    {"getlocal", db_getlocal},
    {"getregistry", db_getregistry},
    {"getmetatable", db_getmetatable},
    {"getupvalue", db_getupvalue},
    {"upvaluejoin", db_upvaluejoin},
    {"upvalueid", db_upvalueid},
    {"setuservalue", db_setuservalue},
    {"sethook", db_sethook},
    {"setlocal", db_setlocal},
    {"setmetatable", db_setmetatable},
    {"setupvalue", db_setupvalue},
    {"traceback", db_traceback},
    {nullptr, nullptr},
};

}  // namespace

// Opens the debug library and returns its table. Raises only on memory errors.
LUAMOD_API int luaopen_debug(lua_State *L) {
  luaL_newlib(L, dblib);
  return 1;
}
