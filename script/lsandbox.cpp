// lsandbox.cpp - The base library's `sandbox`: runs script text in a bare environment that reaches the host only through `import`.
#include <cstring>

#include "lauxlib.h"
#include "ldo.h"
#include "lua.h"
#include "lualib.h"
#include "lvekadd.h"

namespace {

// The base functions every sandbox gets, in the order they are installed.
const char *const vek_safe_funcs[] = {"assert", "error",  "ipairs",   "next",     "pairs", "pcall",
                                      "print",  "select", "tonumber", "tostring", "type",  "xpcall"};
constexpr int SANDBOX_NSAFE = sizeof vek_safe_funcs / sizeof vek_safe_funcs[0];

const char *const sandbox_kinds[] = {"variable", "func", "datatype", "tabletype", "value", "module"};

// Names `import` refuses whatever the built-in record says.
const char *const vek_denied_names[] = {
    "_G",     "_ENV",         "os",           "io",     "debug",  "package",  "require", "load",
    "loadfile", "dofile",     "loadstring",   "setmetatable", "getmetatable", "rawset", "rawget",
    "rawequal", "rawlen",     "collectgarbage", "web",  "sandbox", "coroutine", "string", "arg"};

// Registry key of the table name -> base function that luaB_opensandbox records.
constexpr const char SANDBOX_FUNCS[] = "_VEK_SANDBOX_FUNCS";
constexpr const char SANDBOX_NAMES[] = VEK_BUILTIN_NAMES;
constexpr const char SANDBOX_VALUES[] = VEK_BUILTIN_VALUES;
constexpr const char SANDBOX_STRMETA[] = VEK_STRING_META;

constexpr const char SANDBOX_NORECORD[] =
    "sandbox import is unavailable: the built-in record is missing (open the libraries with luaL_openlibs)";
constexpr const char SANDBOX_BUILTIN[] = "sandbox cannot import built-in '%s'";
constexpr int SANDBOX_MAXNEST = 100;

// The basic kinds whose metatable is one per kind, in save and restore order.
constexpr int SANDBOX_NKINDS = 7;
constexpr int SANDBOX_STRINGKIND = 4;

// Pushes the sample value of kind k; `empty` is the stack index of an anchored empty string,
// so that pushing a sample never allocates (restoring must not be able to fail).
void vek_pushtypesample(lua_State *L, int k, int empty) {
  switch (k) {
    case 0: lua_pushnil(L); break;
    case 1: lua_pushboolean(L, 0); break;
    case 2: lua_pushlightuserdata(L, nullptr); break;
    case 3: lua_pushinteger(L, 0); break;
    case 4: lua_pushvalue(L, empty); break;
    case 5: lua_pushcfunction(L, luaB_sandbox); break;
    default: lua_pushthread(L); break;
  }
}

// Gives every kind the metatable in slot k+1 of the table at `mts` (none when the slot is
// empty). Does not allocate, so it cannot raise.
void sandbox_setkinds(lua_State *L, int mts, int empty) {
  for (int k = 0; k < SANDBOX_NKINDS; k++) {
    vek_pushtypesample(L, k, empty);
    lua_rawgeti(L, mts, k + 1);
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
  }
}

// Pushes the copy of `v` (stack index) that import stores; `seen` maps source tables to
// their copies, `values` is the built-in value set or 0 when the record is missing.
void sandbox_copy(lua_State *L, int v, int seen, int values, int depth) {
  luaL_checkstack(L, 8, "sandbox import: table too large");
  int t = lua_type(L, v);
  if (t == LUA_TUSERDATA || t == LUA_TTHREAD) luaL_error(L, "sandbox cannot import a %s", lua_typename(L, t));
  if (lua_iscfunction(L, v)) luaL_error(L, "sandbox cannot import a built-in function");
  if (t == LUA_TTABLE || t == LUA_TFUNCTION) {
    if (values == 0) luaL_error(L, SANDBOX_NORECORD);
    lua_pushvalue(L, v);
    if (lua_rawget(L, values) != LUA_TNIL) luaL_error(L, "sandbox cannot import a built-in library value");
    lua_pop(L, 1);
  }
  if (t != LUA_TTABLE) {
    // Script functions are shared: called from the sandbox they still run with the host's globals.
    lua_pushvalue(L, v);
    return;
  }
  lua_pushvalue(L, v);
  if (lua_rawget(L, seen) != LUA_TNIL) return;  // shared and cyclic tables stay so
  lua_pop(L, 1);
  if (depth >= SANDBOX_MAXNEST) luaL_error(L, "sandbox cannot import tables nested more than %d levels", SANDBOX_MAXNEST);
  lua_newtable(L);
  int copy = lua_gettop(L);
  lua_pushvalue(L, v);
  lua_pushvalue(L, copy);
  lua_rawset(L, seen);
  lua_pushnil(L);
  while (lua_next(L, v)) {
    int key = lua_gettop(L) - 1;
    sandbox_copy(L, key, seen, values, depth + 1);
    sandbox_copy(L, key + 1, seen, values, depth + 1);
    lua_rawset(L, copy);
    lua_pop(L, 1);  // the source value; the key stays for next
  }
}

// import(kind, name): copies the host global `name` into the sandbox environment. Upvalue 1
// is the host's global table, upvalue 2 the environment. Nothing is stored on failure.
int luaB_sandbox_import(lua_State *L) {
  const char *kind = luaL_checkstring(L, 1);
  size_t len;
  const char *name = luaL_checklstring(L, 2, &len);
  if (std::memchr(name, '\0', len) != nullptr) luaL_error(L, "sandbox import names cannot contain '\\0'");
  bool known = false;
  for (const char *k : sandbox_kinds) known = known || std::strcmp(kind, k) == 0;
  if (!known) luaL_error(L, "unknown sandbox import kind '%s'", kind);
  for (const char *d : vek_denied_names) {
    if (std::strcmp(name, d) == 0) luaL_error(L, SANDBOX_BUILTIN, name);
  }
  lua_settop(L, 2);
  if (lua_getfield(L, LUA_REGISTRYINDEX, SANDBOX_NAMES) != LUA_TTABLE) luaL_error(L, SANDBOX_NORECORD);
  lua_pushvalue(L, 2);
  lua_rawget(L, 3);
  if (lua_toboolean(L, -1)) luaL_error(L, SANDBOX_BUILTIN, name);
  lua_settop(L, 2);
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TNIL) luaL_error(L, "cannot import undefined global '%s'", name);
  int v = lua_gettop(L);  // 3
  int values = 0;
  if (lua_getfield(L, LUA_REGISTRYINDEX, SANDBOX_VALUES) == LUA_TTABLE) values = lua_gettop(L);
  lua_newtable(L);
  int seen = lua_gettop(L);
  sandbox_copy(L, v, seen, values, 0);
  lua_pushvalue(L, 2);
  lua_insert(L, -2);
  lua_rawset(L, lua_upvalueindex(2));
  return 0;
}

}  // namespace

// Records the twelve safe base functions and sets the global `sandbox`.
LUALIB_API void luaB_opensandbox(lua_State *L) {
  lua_createtable(L, 0, SANDBOX_NSAFE);
  for (const char *name : vek_safe_funcs) {
    lua_getglobal(L, name);
    lua_CFunction f = lua_tocfunction(L, -1);
    if (f == nullptr || lua_getupvalue(L, -1, 1) != nullptr)
      luaL_error(L, "sandbox needs the base library's own '%s'", name);
    lua_pop(L, 1);
    lua_pushcfunction(L, f);  // a fresh closure without upvalues
    lua_setfield(L, -2, name);
  }
  lua_setfield(L, LUA_REGISTRYINDEX, SANDBOX_FUNCS);
  lua_pushcfunction(L, luaB_sandbox);
  lua_setglobal(L, "sandbox");
}

LUALIB_API int luaB_sandbox(lua_State *L) {
  size_t len;
  const char *code = luaL_checklstring(L, 1, &len);
  lua_settop(L, 1);

  // 2: the environment: safe functions, the six kind names, import.
  lua_createtable(L, 0, SANDBOX_NSAFE + 7);
  int env = lua_gettop(L);
  if (lua_getfield(L, LUA_REGISTRYINDEX, SANDBOX_FUNCS) != LUA_TTABLE)
    luaL_error(L, "sandbox is unavailable: open it with luaB_opensandbox");
  for (const char *name : vek_safe_funcs) {
    lua_getfield(L, -1, name);
    lua_setfield(L, env, name);
  }
  lua_pop(L, 1);
  for (const char *k : sandbox_kinds) {
    lua_pushstring(L, k);
    lua_setfield(L, env, k);
  }
  lua_pushglobaltable(L);
  lua_pushvalue(L, env);
  lua_pushcclosure(L, luaB_sandbox_import, 2);
  lua_setfield(L, env, "import");

  // 3: the chunk, text only; a compile error is raised as the loader reported it.
  if (luaL_loadbufferx(L, code, len, "=sandbox", "t") != LUA_OK) return lua_error(L);
  lua_pushvalue(L, env);
  if (lua_setupvalue(L, -2, 1) == nullptr) lua_pop(L, 1);

  luaL_checkstack(L, 8, "sandbox");
  // 4: the kinds' own metatables; 5: an anchored empty string (the string kind's sample);
  // 6: the kinds' sandbox metatables. Everything that can fail happens before the swap.
  lua_createtable(L, SANDBOX_NKINDS, 0);
  int saved = lua_gettop(L);
  lua_pushliteral(L, "");
  int empty = lua_gettop(L);
  for (int k = 0; k < SANDBOX_NKINDS; k++) {
    vek_pushtypesample(L, k, empty);
    if (lua_getmetatable(L, -1)) lua_rawseti(L, saved, k + 1);
    lua_pop(L, 1);
  }
  lua_createtable(L, SANDBOX_NKINDS, 0);
  int inside = lua_gettop(L);
  if (lua_getfield(L, LUA_REGISTRYINDEX, SANDBOX_STRMETA) == LUA_TTABLE)
    lua_rawseti(L, inside, SANDBOX_STRINGKIND + 1);
  else
    lua_pop(L, 1);

  sandbox_setkinds(L, inside, empty);
  lua_pushvalue(L, 3);
  int status;
  try {
    status = lua_pcall(L, 0, LUA_MULTRET, 0);
  } catch (const LuaUnwind &u) {
    // The running coroutine closed itself from inside: the host's kinds come back all the same
    // (lua_pcall has closed what the code left pending and dropped its frames).
    if (u.closing == L) sandbox_setkinds(L, saved, empty);
    throw;
  }
  // Restoring pushes two values above the results, which may fill the checked room.
  if (!lua_checkstack(L, 2)) {
    lua_settop(L, inside);
    sandbox_setkinds(L, saved, empty);
    return luaL_error(L, "sandbox: too many results");
  }
  sandbox_setkinds(L, saved, empty);
  if (status != LUA_OK) return lua_error(L);  // the error value exactly as raised
  return lua_gettop(L) - inside;
}
