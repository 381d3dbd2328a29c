// loslib.cpp - The os library: clock and calendar time, commands, environment, files and locale.
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

namespace {

// Room for one strftime conversion.
constexpr size_t OS_SIZETIMEFMT = 250;

// Conversions that date accepts after '%': single letters, and the E and O modified forms.
constexpr const char OS_SINGLECONV[] = "aAbBcCdDeFgGhHIjmMnprRStTuUVwWxXyYzZ%";
constexpr const char OS_PAIRCONV[] = "EcECExEXEyEYOdOeOHOIOmOMOSOuOUOVOwOWOy";

// Template of temporary names; mkstemp fills in the X's.
constexpr const char OS_TMPNAME[] = "/tmp/lua_XXXXXX";

static_assert(sizeof(time_t) >= sizeof(lua_Integer), "times are 64-bit");

// ---------------------------------------------------------------------------------------------
// Commands, files and environment
// ---------------------------------------------------------------------------------------------

int os_execute(lua_State *L) {
  const char *cmd = luaL_optstring(L, 1, nullptr);
  if (cmd == nullptr) {
    lua_pushboolean(L, std::system(nullptr) != 0);
    return 1;
  }
  // Our buffered output must come out before the command's.
  std::fflush(nullptr);
  errno = 0;
  int stat = std::system(cmd);
  return luaL_execresult(L, stat);
}

int os_remove(lua_State *L) {
  const char *filename = luaL_checkstring(L, 1);
  errno = 0;
  return luaL_fileresult(L, std::remove(filename) == 0, filename);
}

int os_rename(lua_State *L) {
  const char *fromname = luaL_checkstring(L, 1);
  const char *toname = luaL_checkstring(L, 2);
  errno = 0;
  return luaL_fileresult(L, std::rename(fromname, toname) == 0, nullptr);
}

// A fresh, empty file under /tmp whose name is returned. The file is created (not only named)
// so that no other process can take the name between this call and the script's open.
int os_tmpname(lua_State *L) {
  char buff[sizeof(OS_TMPNAME)];
  std::memcpy(buff, OS_TMPNAME, sizeof(OS_TMPNAME));
  int fd = mkstemp(buff);
  if (l_unlikely(fd == -1)) return luaL_error(L, "unable to generate a unique filename");
  close(fd);
  lua_pushstring(L, buff);
  return 1;
}

int os_getenv(lua_State *L) {
  lua_pushstring(L, std::getenv(luaL_checkstring(L, 1)));
  return 1;
}

int os_clock(lua_State *L) {
  lua_pushnumber(L, static_cast<lua_Number>(std::clock()) / static_cast<lua_Number>(CLOCKS_PER_SEC));
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Calendar time
// ---------------------------------------------------------------------------------------------

void os_setfield(lua_State *L, const char *key, lua_Integer value) {
  lua_pushinteger(L, value);
  lua_setfield(L, -2, key);
}

// Fills the table on top with the fields of stm; isdst only when it is known.
void os_setallfields(lua_State *L, const struct tm *stm) {
  os_setfield(L, "year", static_cast<lua_Integer>(stm->tm_year) + 1900);
  os_setfield(L, "month", static_cast<lua_Integer>(stm->tm_mon) + 1);
  os_setfield(L, "day", stm->tm_mday);
  os_setfield(L, "hour", stm->tm_hour);
  os_setfield(L, "min", stm->tm_min);
  os_setfield(L, "sec", stm->tm_sec);
  os_setfield(L, "yday", static_cast<lua_Integer>(stm->tm_yday) + 1);
  os_setfield(L, "wday", static_cast<lua_Integer>(stm->tm_wday) + 1);
  if (stm->tm_isdst >= 0) {
    lua_pushboolean(L, stm->tm_isdst);
    lua_setfield(L, -2, "isdst");
  }
}

// Field `key` of the date table on top, less `delta`. A missing field takes d, or raises when
// d is negative (the field is required). The value must be an integer that fits an int after
// removing delta.
int os_getfield(lua_State *L, const char *key, int d, int delta) {
  int isnum;
  int t = lua_getfield(L, -1, key);
  lua_Integer res = lua_tointegerx(L, -1, &isnum);
  if (!isnum) {
    if (l_unlikely(t != LUA_TNIL)) return luaL_error(L, "field '%s' is not an integer", key);
    if (l_unlikely(d < 0)) return luaL_error(L, "field '%s' missing in date table", key);
    res = d;
  } else {
    bool fits = (res >= 0) ? res - delta <= INT_MAX : static_cast<lua_Integer>(INT_MIN) + delta <= res;
    if (l_unlikely(!fits)) return luaL_error(L, "field '%s' is out-of-bound", key);
    res -= delta;
  }
  lua_pop(L, 1);
  return static_cast<int>(res);
}

// isdst of the date table on top: -1 (let the system decide) when absent.
int os_getboolfield(lua_State *L, const char *key) {
  int res = (lua_getfield(L, -1, key) == LUA_TNIL) ? -1 : lua_toboolean(L, -1);
  lua_pop(L, 1);
  return res;
}

time_t os_checktime(lua_State *L, int arg) {
  return static_cast<time_t>(luaL_checkinteger(L, arg));
}

// Copies the conversion that starts at conv (convlen bytes remain) into buff, after its '%';
// returns the position after it. Raises for a conversion the formatter does not take.
const char *os_checkoption(lua_State *L, const char *conv, size_t convlen, char *buff) {
  size_t len = 0;
  if (convlen >= 1 && *conv != '\0' && std::strchr(OS_SINGLECONV, *conv) != nullptr) {
    len = 1;
  } else if (convlen >= 2) {
    for (const char *p = OS_PAIRCONV; *p != '\0'; p += 2) {
      if (p[0] == conv[0] && p[1] == conv[1]) {
        len = 2;
        break;
      }
    }
  }
  if (l_unlikely(len == 0)) {
    luaL_argerror(L, 1, lua_pushfstring(L, "invalid conversion specifier '%%%s'", conv));
  }
  std::memcpy(buff, conv, len);
  buff[len] = '\0';
  return conv + len;
}

int os_date(lua_State *L) {
  size_t slen;
  const char *s = luaL_optlstring(L, 1, "%c", &slen);
  time_t t = luaL_opt(L, os_checktime, 2, std::time(nullptr));
  const char *se = s + slen;
  struct tm tmr;
  struct tm *stm;
  if (*s == '!') {
    stm = gmtime_r(&t, &tmr);
    s++;
  } else {
    stm = localtime_r(&t, &tmr);
  }
  if (stm == nullptr) return luaL_error(L, "date result cannot be represented in this installation");
  if (se - s == 2 && s[0] == '*' && s[1] == 't') {
    lua_createtable(L, 0, 9);
    os_setallfields(L, stm);
    return 1;
  }
  char cc[4];
  cc[0] = '%';
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  while (s < se) {
    if (*s != '%') {
      luaL_addchar(&b, *s++);
    } else {
      s = os_checkoption(L, s + 1, static_cast<size_t>(se - s - 1), cc + 1);
      char *buff = luaL_prepbuffsize(&b, OS_SIZETIMEFMT);
      size_t reslen = std::strftime(buff, OS_SIZETIMEFMT, cc, stm);
      luaL_addsize(&b, reslen);
    }
  }
  luaL_pushresult(&b);
  return 1;
}

int os_time(lua_State *L) {
  time_t t;
  if (lua_isnoneornil(L, 1)) {
    t = std::time(nullptr);
  } else {
    struct tm ts;
    std::memset(&ts, 0, sizeof(ts));
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 1);
    ts.tm_year = os_getfield(L, "year", -1, 1900);
    ts.tm_mon = os_getfield(L, "month", -1, 1);
    ts.tm_mday = os_getfield(L, "day", -1, 0);
    ts.tm_hour = os_getfield(L, "hour", 12, 0);
    ts.tm_min = os_getfield(L, "min", 0, 0);
    ts.tm_sec = os_getfield(L, "sec", 0, 0);
    ts.tm_isdst = os_getboolfield(L, "isdst");
    // -1 is also the valid time one second before the epoch; only errno tells them apart.
    errno = 0;
    t = std::mktime(&ts);
    if (t == static_cast<time_t>(-1) && errno != 0) {
      return luaL_error(L, "time result cannot be represented in this installation");
    }
    os_setallfields(L, &ts);
  }
  lua_pushinteger(L, static_cast<lua_Integer>(t));
  return 1;
}

int os_difftime(lua_State *L) {
  time_t t1 = os_checktime(L, 1);
  time_t t2 = os_checktime(L, 2);
  lua_pushnumber(L, static_cast<lua_Number>(std::difftime(t1, t2)));
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Locale and exit
// ---------------------------------------------------------------------------------------------

int os_setlocale(lua_State *L) {
  static const int cat[] = {LC_ALL, LC_COLLATE, LC_CTYPE, LC_MONETARY, LC_NUMERIC, LC_TIME};
  static const char *const catnames[] = {"all", "collate", "ctype", "monetary", "numeric", "time", nullptr};
  const char *l = luaL_optstring(L, 1, nullptr);
  int op = luaL_checkoption(L, 2, "all", catnames);
  lua_pushstring(L, std::setlocale(cat[op], l));
  return 1;
}

int os_exit(lua_State *L) {
  int status;
  if (lua_isboolean(L, 1)) status = lua_toboolean(L, 1) ? EXIT_SUCCESS : EXIT_FAILURE;
  else status = static_cast<int>(luaL_optinteger(L, 1, EXIT_SUCCESS));
  if (lua_toboolean(L, 2)) lua_close(L);
  std::exit(status);
}

const luaL_Reg syslib[] = {
    {"clock", os_clock},     {"date", os_date},         {"difftime", os_difftime}, {"execute", os_execute},
    {"exit", os_exit},       {"getenv", os_getenv},     {"remove", os_remove},     {"rename", os_rename},
    {"setlocale", os_setlocale}, {"time", os_time},     {"tmpname", os_tmpname},   {nullptr, nullptr},
};

}  // namespace

// Opens the os library and returns its table. Raises only on memory errors.
LUAMOD_API int luaopen_os(lua_State *L) {
  luaL_newlib(L, syslib);
  return 1;
}
