// loadlib.cpp - The package library and require: search paths, searchers and native modules.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

namespace {

// Default search paths; ";;" in an environment path stands for these.
constexpr const char PK_PATH_DEFAULT[] =
    "/usr/local/share/vek/5.5/?.vek;/usr/local/share/vek/5.5/?/init.vek;"
    "/usr/local/lib/vek/5.5/?.vek;/usr/local/lib/vek/5.5/?/init.vek;"
    "./?.vek;./?/init.vek";
constexpr const char PK_CPATH_DEFAULT[] = "/usr/local/lib/vek/5.5/?.so;/usr/local/lib/vek/5.5/loadall.so;./?.so";

// Directory separator, template separator, substitution mark, executable-folder mark and
// ignore mark, one a line.
constexpr const char PK_CONFIG[] = "/\n;\n?\n!\n-\n";
constexpr const char PK_DIRSEP[] = "/";
constexpr char PK_PATHSEP = ';';
constexpr const char PK_PATHMARK[] = "?";
constexpr char PK_IGMARK = '-';

// Registry table of the opened native libraries: path -> handle, plus the handles in opening
// order in its array part, which its finaliser closes.
constexpr const char PK_CLIBS[] = "_CLIBS";

// Results of looking up a native entry point.
constexpr int PK_ERRLIB = 1;   // the library did not load
constexpr int PK_ERRFUNC = 2;  // the entry point is missing

// ---------------------------------------------------------------------------------------------
// Native libraries
// ---------------------------------------------------------------------------------------------

// Pushes the text of the loader's last error.
void pk_pushdlerror(lua_State *L) {
  const char *msg = dlerror();
  lua_pushstring(L, msg != nullptr ? msg : "dynamic library error");
}

// The handle of an already opened library, or null.
void *pk_checkclib(lua_State *L, const char *path) {
  lua_getfield(L, LUA_REGISTRYINDEX, PK_CLIBS);
  lua_getfield(L, -1, path);
  // Handles are light userdata; anything else (the debug library reaches this table) is none.
  void *plib = lua_islightuserdata(L, -1) ? lua_touserdata(L, -1) : nullptr;
  lua_pop(L, 2);
  return plib;
}

void pk_addtoclib(lua_State *L, const char *path, void *plib) {
  lua_getfield(L, LUA_REGISTRYINDEX, PK_CLIBS);
  lua_pushlightuserdata(L, plib);
  lua_pushvalue(L, -1);
  lua_setfield(L, -3, path);
  lua_rawseti(L, -2, luaL_len(L, -2) + 1);
  lua_pop(L, 1);
}

// Finaliser of _CLIBS: closes every opened library, the latest first. Only light userdata
// are handles: a full userdata put there by a script is not closed as one.
int pk_gctm(lua_State *L) {
  lua_Integer n = luaL_len(L, 1);
  for (; n >= 1; n--) {
    lua_rawgeti(L, 1, n);
    void *lib = lua_islightuserdata(L, -1) ? lua_touserdata(L, -1) : nullptr;
    if (lib != nullptr) dlclose(lib);
    lua_pop(L, 1);
  }
  return 0;
}

// Opens the library at path (once per state) and pushes its function sym as a native
// function; sym "*" only opens the library (with its symbols made global) and pushes true.
// Returns 0, or PK_ERRLIB / PK_ERRFUNC with the loader's message pushed.
int pk_lookforfunc(lua_State *L, const char *path, const char *sym) {
  bool loadonly = (std::strcmp(sym, "*") == 0);
  void *reg = pk_checkclib(L, path);
  if (reg == nullptr) {
    reg = dlopen(path, RTLD_NOW | (loadonly ? RTLD_GLOBAL : RTLD_LOCAL));
    if (reg == nullptr) {
      pk_pushdlerror(L);
      return PK_ERRLIB;
    }
    pk_addtoclib(L, path, reg);
  }
  if (loadonly) {
    lua_pushboolean(L, 1);
    return 0;
  }
  dlerror();  // clear an old error, so that a missing symbol reports its own
  lua_CFunction f = reinterpret_cast<lua_CFunction>(dlsym(reg, sym));
  if (f == nullptr) {
    pk_pushdlerror(L);
    return PK_ERRFUNC;
  }
  lua_pushcfunction(L, f);
  return 0;
}

int pk_loadlib(lua_State *L) {
  const char *path = luaL_checkstring(L, 1);
  const char *init = luaL_checkstring(L, 2);
  int stat = pk_lookforfunc(L, path, init);
  if (l_likely(stat == 0)) return 1;
  luaL_pushfail(L);
  lua_insert(L, -2);
  lua_pushstring(L, (stat == PK_ERRLIB) ? "open" : "init");
  return 3;
}

// ---------------------------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------------------------

bool pk_readable(const char *filename) {
  FILE *f = std::fopen(filename, "r");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

// Searches path for name (every sep in it turned into dirsep first; no turning when sep is
// empty). Found: pushes the file name and returns it. Otherwise pushes the report, "no file
// '...'" for every template tried joined by a line feed and a tab, and returns null.
const char *pk_searchpath(lua_State *L, const char *name, const char *path, const char *sep, const char *dirsep) {
  if (*sep != '\0' && std::strstr(name, sep) != nullptr) name = luaL_gsub(L, name, sep, dirsep);
  int base = lua_gettop(L);
  // Every template with the name filled in, one after the other, separators kept.
  const char *filled = luaL_gsub(L, path, PK_PATHMARK, name);
  luaL_Buffer report;
  luaL_buffinit(L, &report);
  const char *p = filled;
  for (;;) {
    while (*p == PK_PATHSEP) p++;
    if (*p == '\0') break;
    const char *e = std::strchr(p, PK_PATHSEP);
    if (e == nullptr) e = p + std::strlen(p);
    lua_pushlstring(L, p, static_cast<size_t>(e - p));
    const char *filename = lua_tostring(L, -1);
    if (pk_readable(filename)) {
      lua_replace(L, base + 1);
      lua_settop(L, base + 1);
      return lua_tostring(L, -1);
    }
    lua_pop(L, 1);
    if (luaL_bufflen(&report) > 0) luaL_addstring(&report, "\n\t");
    luaL_addstring(&report, "no file '");
    luaL_addlstring(&report, p, static_cast<size_t>(e - p));
    luaL_addstring(&report, "'");
    p = e;
  }
  luaL_pushresult(&report);
  lua_replace(L, base + 1);
  lua_settop(L, base + 1);
  return nullptr;
}

int pk_searchpath_fn(lua_State *L) {
  const char *f = pk_searchpath(L, luaL_checkstring(L, 1), luaL_checkstring(L, 2), luaL_optstring(L, 3, "."),
                                luaL_optstring(L, 4, PK_DIRSEP));
  if (f != nullptr) return 1;
  luaL_pushfail(L);
  lua_insert(L, -2);
  return 2;
}

// Searches package[pname] (through the searcher's upvalue) for name; as pk_searchpath.
const char *pk_findfile(lua_State *L, const char *name, const char *pname) {
  lua_getfield(L, lua_upvalueindex(1), pname);
  const char *path = lua_tostring(L, -1);
  if (l_unlikely(path == nullptr)) luaL_error(L, "'package.%s' must be a string", pname);
  return pk_searchpath(L, name, path, ".", PK_DIRSEP);
}

// Ends a searcher that found filename: with the loader on top, answers loader and file name;
// after a failed load (message on top) raises the error-loading message.
int pk_checkload(lua_State *L, bool ok, const char *filename) {
  if (l_likely(ok)) {
    lua_pushstring(L, filename);
    return 2;
  }
  return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", lua_tostring(L, 1), filename,
                    lua_tostring(L, -1));
}

// Finds the entry point of modname in the library: "luaopen_" and the name with dots as
// underscores. For a name with the ignore mark the part before it is tried first, the part
// after it only when that entry point is missing. Returns as pk_lookforfunc.
int pk_loadfunc(lua_State *L, const char *filename, const char *modname) {
  modname = luaL_gsub(L, modname, ".", "_");
  const char *mark = std::strchr(modname, PK_IGMARK);
  if (mark != nullptr) {
    lua_pushlstring(L, modname, static_cast<size_t>(mark - modname));
    const char *openfunc = lua_pushfstring(L, "luaopen_%s", lua_tostring(L, -1));
    int stat = pk_lookforfunc(L, filename, openfunc);
    if (stat != PK_ERRFUNC) return stat;
    modname = mark + 1;
  }
  const char *openfunc = lua_pushfstring(L, "luaopen_%s", modname);
  return pk_lookforfunc(L, filename, openfunc);
}

// ---------------------------------------------------------------------------------------------
// Searchers
// ---------------------------------------------------------------------------------------------

int pk_searcher_preload(lua_State *L) {
  const char *name = luaL_checkstring(L, 1);
  if (lua_getfield(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE) != LUA_TTABLE) {
    return luaL_error(L, "'package.preload' must be a table");
  }
  if (lua_getfield(L, -1, name) == LUA_TNIL) {
    lua_pushfstring(L, "no field package.preload['%s']", name);
    return 1;
  }
  lua_pushliteral(L, ":preload:");
  return 2;
}

int pk_searcher_script(lua_State *L) {
  const char *name = luaL_checkstring(L, 1);
  const char *filename = pk_findfile(L, name, "path");
  if (filename == nullptr) return 1;
  return pk_checkload(L, luaL_loadfilex(L, filename, "bt") == LUA_OK, filename);
}

int pk_searcher_native(lua_State *L) {
  const char *name = luaL_checkstring(L, 1);
  const char *filename = pk_findfile(L, name, "cpath");
  if (filename == nullptr) return 1;
  return pk_checkload(L, pk_loadfunc(L, filename, name) == 0, filename);
}

// "a.b.c" in the library of "a": the library file is searched by the root name and must hold
// the entry point of the full name.
int pk_searcher_root(lua_State *L) {
  const char *name = luaL_checkstring(L, 1);
  const char *p = std::strchr(name, '.');
  if (p == nullptr) return 0;
  lua_pushlstring(L, name, static_cast<size_t>(p - name));
  const char *filename = pk_findfile(L, lua_tostring(L, -1), "cpath");
  if (filename == nullptr) return 1;
  int stat = pk_loadfunc(L, filename, name);
  if (stat == 0) {
    lua_pushstring(L, filename);
    return 2;
  }
  if (stat != PK_ERRFUNC) return pk_checkload(L, false, filename);
  lua_pushfstring(L, "no module '%s' in file '%s'", name, filename);
  return 1;
}

// ---------------------------------------------------------------------------------------------
// require
// ---------------------------------------------------------------------------------------------

// Asks each searcher in turn; pushes the loader and its extra value. When none finds the
// module, raises the not-found message with every searcher's report.
void pk_findloader(lua_State *L, const char *name) {
  if (l_unlikely(lua_getfield(L, lua_upvalueindex(1), "searchers") != LUA_TTABLE)) {
    luaL_error(L, "'package.searchers' must be a table");
  }
  int searchers = lua_gettop(L);
  lua_pushliteral(L, "");  // the report so far
  for (lua_Integer i = 1;; i++) {
    if (l_unlikely(lua_rawgeti(L, searchers, i) == LUA_TNIL)) {
      luaL_error(L, "module '%s' not found:%s", name, lua_tostring(L, searchers + 1));
    }
    lua_pushstring(L, name);
    lua_call(L, 1, 2);
    if (lua_isfunction(L, -2)) {
      lua_rotate(L, searchers, 2);
      lua_pop(L, 2);
      return;
    }
    if (lua_isstring(L, -2)) {
      lua_pop(L, 1);
      lua_pushliteral(L, "\n\t");
      lua_insert(L, -2);
      lua_concat(L, 3);
    } else {
      lua_pop(L, 2);
    }
  }
}

int pk_require(lua_State *L) {
  const char *name = luaL_checkstring(L, 1);
  lua_settop(L, 1);
  lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);  // 2: package.loaded
  lua_getfield(L, 2, name);
  if (lua_toboolean(L, -1)) return 1;
  lua_pop(L, 1);
  pk_findloader(L, name);  // 3: loader, 4: its extra value
  lua_pushvalue(L, 3);
  lua_pushvalue(L, 1);
  lua_pushvalue(L, 4);
  lua_call(L, 2, 1);  // 5: the loader's result
  if (!lua_isnil(L, -1)) lua_setfield(L, 2, name);
  else lua_pop(L, 1);
  if (lua_getfield(L, 2, name) == LUA_TNIL) {
    lua_pop(L, 1);
    lua_pushboolean(L, 1);
    lua_pushvalue(L, -1);
    lua_setfield(L, 2, name);
  }
  lua_pushvalue(L, 4);  // the extra value
  return 2;
}

// ---------------------------------------------------------------------------------------------
// Opening
// ---------------------------------------------------------------------------------------------

bool pk_noenv(lua_State *L) {
  lua_getfield(L, LUA_REGISTRYINDEX, "LUA_NOENV");
  bool b = lua_toboolean(L, -1);
  lua_pop(L, 1);
  return b;
}

// Sets package[fieldname] from the environment: envname with the version suffix, else envname
// itself, else (or when the registry asks to ignore the environment) the default. The first
// ";;" of a value stands for the default path.
void pk_setpath(lua_State *L, const char *fieldname, const char *envname, const char *dft) {
  const char *nver = lua_pushfstring(L, "%s%s", envname, LUA_VERSUFFIX);
  const char *path = std::getenv(nver);
  if (path == nullptr) path = std::getenv(envname);
  const char *mark;
  if (path == nullptr || pk_noenv(L)) {
    lua_pushstring(L, dft);
  } else if ((mark = std::strstr(path, ";;")) == nullptr) {
    lua_pushstring(L, path);
  } else {
    const char *end = path + std::strlen(path);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    if (path < mark) {
      luaL_addlstring(&b, path, static_cast<size_t>(mark - path));
      luaL_addchar(&b, PK_PATHSEP);
    }
    luaL_addstring(&b, dft);
    if (mark + 2 < end) {
      luaL_addchar(&b, PK_PATHSEP);
      luaL_addlstring(&b, mark + 2, static_cast<size_t>(end - (mark + 2)));
    }
    luaL_pushresult(&b);
  }
  lua_setfield(L, -3, fieldname);
  lua_pop(L, 1);
}

const luaL_Reg pk_funcs[] = {
    {"loadlib", pk_loadlib}, {"searchpath", pk_searchpath_fn},
    // placeholders
    {"preload", nullptr},    {"cpath", nullptr},
    {"path", nullptr},       {"searchers", nullptr},
    {"loaded", nullptr},     {nullptr, nullptr},
};

const luaL_Reg ll_funcs[] = {
    {"require", pk_require},
    {nullptr, nullptr},
};

// Sets package.searchers on the package table on top.
void pk_createsearcherstable(lua_State *L) {
  static const lua_CFunction searchers[] = {pk_searcher_preload, pk_searcher_script, pk_searcher_native,
                                            pk_searcher_root};
  constexpr int n = static_cast<int>(sizeof(searchers) / sizeof(searchers[0]));
  lua_createtable(L, n, 0);
  for (int i = 0; i < n; i++) {
    lua_pushvalue(L, -2);
    lua_pushcclosure(L, searchers[i], 1);
    lua_rawseti(L, -2, i + 1);
  }
  lua_setfield(L, -2, "searchers");
}

// Makes sure the registry has _CLIBS with its finaliser.
void pk_createclibstable(lua_State *L) {
  if (!luaL_getsubtable(L, LUA_REGISTRYINDEX, PK_CLIBS)) {
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, pk_gctm);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
  }
  lua_pop(L, 1);
}

}  // namespace

// Opens the package library: returns its table and registers require in the global table.
// Reads VEK_PATH_5_5 / VEK_PATH and VEK_CPATH_5_5 / VEK_CPATH once, here. Raises only on
// memory errors.
LUAMOD_API int luaopen_package(lua_State *L) {
  pk_createclibstable(L);
  luaL_newlib(L, pk_funcs);
  pk_createsearcherstable(L);
  pk_setpath(L, "path", "VEK_PATH", PK_PATH_DEFAULT);
  pk_setpath(L, "cpath", "VEK_CPATH", PK_CPATH_DEFAULT);
  lua_pushstring(L, PK_CONFIG);
  lua_setfield(L, -2, "config");
  luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
  lua_setfield(L, -2, "loaded");
  luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
  lua_setfield(L, -2, "preload");
  lua_pushglobaltable(L);
  lua_pushvalue(L, -2);
  luaL_setfuncs(L, ll_funcs, 1);
  lua_pop(L, 1);
  return 1;
}
