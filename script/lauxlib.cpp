// lauxlib.cpp - The auxiliary library: state creation, argument checks, buffers, references,
// loading chunks, tracebacks, metatables and module helpers, built on the lua_* interface only.
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <sys/wait.h>
#endif

#include "lalloc.h"
#include "lauxlib.h"
#include "lua.h"

// Levels shown at the start and at the end of a long traceback.
#define LEVELS1 10
#define LEVELS2 11

// Size of the file reader's buffer.
#define LOADF_BUFFSIZE 512

// Metatable of the boxes that hold grown buffers.
#define UBOX_NAME "_UBOX*"

// Texts written once and used in several places.
static const char MSG_NOMEM[] = "not enough memory";

// ---------------------------------------------------------------------------------------------
// Tracebacks and function names
// ---------------------------------------------------------------------------------------------

// Searches the table on top for a value primitively equal to the one at objidx, up to `level`
// tables deep, over string keys only. On success leaves the dotted name on top and answers 1;
// otherwise leaves the stack as it was.
static int findfield(lua_State *L, int objidx, int level) {
  if (level == 0 || !lua_istable(L, -1)) return 0;
  lua_pushnil(L);
  while (lua_next(L, -2)) {
    if (lua_type(L, -2) == LUA_TSTRING) {
      if (lua_rawequal(L, objidx, -1)) {
        lua_pop(L, 1); // leave the key
        return 1;
      }
      if (findfield(L, objidx, level - 1)) {
        // stack: table, key, subtable, name -> table, "key.name"
        lua_pushliteral(L, ".");
        lua_replace(L, -3);
        lua_concat(L, 3);
        return 1;
      }
    }
    lua_pop(L, 1);
  }
  return 0;
}

// Looks the function of activation ar up in the loaded modules. On success pushes its name
// ("_G." dropped for globals) and answers 1; otherwise pushes nothing.
static int pushglobalfuncname(lua_State *L, lua_Debug *ar) {
  int top = lua_gettop(L);
  luaL_checkstack(L, 6, "not enough stack");
  lua_getinfo(L, "f", ar);
  lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
  if (findfield(L, top + 1, 2)) {
    const char *name = lua_tostring(L, -1);
    if (strncmp(name, LUA_GNAME ".", 3) == 0) {
      lua_pushstring(L, name + 3);
      lua_remove(L, -2);
    }
    lua_copy(L, -1, top + 1); // the name replaces the function
    lua_settop(L, top + 1);
    return 1;
  }
  lua_settop(L, top);
  return 0;
}

static void pushfuncname(lua_State *L, lua_Debug *ar) {
  if (*ar->namewhat != '\0') {
    lua_pushfstring(L, "%s '%s'", ar->namewhat, ar->name);
  } else if (*ar->what == 'm') {
    lua_pushliteral(L, "main chunk");
  } else if (pushglobalfuncname(L, ar)) {
    lua_pushfstring(L, "function '%s'", lua_tostring(L, -1));
    lua_remove(L, -2);
  } else if (*ar->what == 'C') {
    lua_pushliteral(L, "?");
  } else {
    lua_pushfstring(L, "function <%s:%d>", ar->short_src, ar->linedefined);
  }
}

// The last valid level of L: double a probe while it is valid, then bisect.
static int lastlevel(lua_State *L) {
  lua_Debug ar;
  int li = 1;
  int le = 1;
  while (lua_getstack(L, le, &ar)) {
    li = le;
    le *= 2;
  }
  while (li < le) {
    int m = (li + le) / 2;
    if (lua_getstack(L, m, &ar)) li = m + 1;
    else le = m;
  }
  return le - 1;
}

// Pushes a traceback of L1 from `level` on, after msg (when given) and a newline. Between the
// first 10 and the last 11 levels of a long stack the rest is replaced by a skip line.
void luaL_traceback(lua_State *L, lua_State *L1, const char *msg, int level) {
  luaL_Buffer b;
  lua_Debug ar;
  int last = lastlevel(L1);
  int skipfrom = -1; // first level left out, when some are
  int nskip = 0;
  if (last - level > LEVELS1 + LEVELS2) {
    skipfrom = level + LEVELS1;
    nskip = (last - level + 1) - (LEVELS1 + LEVELS2);
  }
  luaL_buffinit(L, &b);
  if (msg) {
    luaL_addstring(&b, msg);
    luaL_addchar(&b, '\n');
  }
  luaL_addstring(&b, "stack traceback:");
  while (lua_getstack(L1, level, &ar)) {
    if (level == skipfrom) {
      lua_pushfstring(L, "\n\t...\t(skipping %d levels)", nskip);
      luaL_addvalue(&b);
      level += nskip;
      continue;
    }
    lua_getinfo(L1, "Slnt", &ar);
    if (ar.currentline <= 0) lua_pushfstring(L, "\n\t%s: in ", ar.short_src);
    else lua_pushfstring(L, "\n\t%s:%d: in ", ar.short_src, ar.currentline);
    luaL_addvalue(&b);
    pushfuncname(L, &ar);
    luaL_addvalue(&b);
    if (ar.istailcall) luaL_addstring(&b, "\n\t(...tail calls...)");
    level++;
  }
  luaL_pushresult(&b);
}

// ---------------------------------------------------------------------------------------------
// Error reporting
// ---------------------------------------------------------------------------------------------

// Raises "bad argument #arg to 'name' (extramsg)", naming methods, arguments inserted by
// __call, and functions known only by their place in a loaded module. Never returns.
int luaL_argerror(lua_State *L, int arg, const char *extramsg) {
  lua_Debug ar;
  if (!lua_getstack(L, 0, &ar)) return luaL_error(L, "bad argument #%d (%s)", arg, extramsg);
  lua_getinfo(L, "nt", &ar);
  const char *argword;
  if (arg <= ar.extraargs) {
    argword = "extra argument";
  } else {
    arg -= ar.extraargs;
    argword = "argument";
    if (strcmp(ar.namewhat, "method") == 0) {
      arg--; // do not count self
      if (arg == 0) return luaL_error(L, "calling '%s' on bad self (%s)", ar.name, extramsg);
    }
  }
  if (ar.name == NULL) ar.name = pushglobalfuncname(L, &ar) ? lua_tostring(L, -1) : "?";
  return luaL_error(L, "bad %s #%d to '%s' (%s)", argword, arg, ar.name, extramsg);
}

// Raises "<tname> expected, got <actual type>" for argument arg. Never returns.
int luaL_typeerror(lua_State *L, int arg, const char *tname) {
  const char *typearg;
  if (luaL_getmetafield(L, arg, "__name") == LUA_TSTRING) typearg = lua_tostring(L, -1);
  else if (lua_type(L, arg) == LUA_TLIGHTUSERDATA) typearg = "light userdata";
  else typearg = luaL_typename(L, arg);
  const char *msg = lua_pushfstring(L, "%s expected, got %s", tname, typearg);
  return luaL_argerror(L, arg, msg);
}

static void tag_error(lua_State *L, int arg, int tag) {
  luaL_typeerror(L, arg, lua_typename(L, tag));
}

// Pushes "chunk:line: " for the function at level lvl, or "" when its line is unknown.
void luaL_where(lua_State *L, int level) {
  lua_Debug ar;
  if (lua_getstack(L, level, &ar)) {
    lua_getinfo(L, "Sl", &ar);
    if (ar.currentline > 0) {
      lua_pushfstring(L, "%s:%d: ", ar.short_src, ar.currentline);
      return;
    }
  }
  lua_pushfstring(L, "");
}

// Raises the formatted message prefixed with the caller's position. Never returns.
int luaL_error(lua_State *L, const char *fmt, ...) {
  luaL_where(L, 1);
  va_list argp;
  va_start(argp, fmt);
  const char *msg = lua_pushvfstring(L, fmt, argp);
  va_end(argp);
  if (msg == NULL) {
    // Formatting ran out of memory: raise the memory error itself (the message exists
    // already, so pushing it allocates nothing).
    lua_pushstring(L, MSG_NOMEM);
    return lua_error(L);
  }
  lua_concat(L, 2);
  return lua_error(L);
}

// Results of a file operation: true, or fail, "fname: reason" and the error number.
int luaL_fileresult(lua_State *L, int stat, const char *fname) {
  int en = errno; // before any call that may change it
  if (stat) {
    lua_pushboolean(L, 1);
    return 1;
  }
  luaL_pushfail(L);
  const char *msg = (en != 0) ? strerror(en) : "(no extra info)";
  if (fname) lua_pushfstring(L, "%s: %s", fname, msg);
  else lua_pushstring(L, msg);
  lua_pushinteger(L, en);
  return 3;
}

// Results of running a command: true/fail, "exit" or "signal", and the exit status or signal.
int luaL_execresult(lua_State *L, int stat) {
  if (stat != 0 && errno != 0) return luaL_fileresult(L, 0, NULL);
  const char *what = "exit";
#if defined(__unix__) || defined(__APPLE__)
  // The platform reports a wait status: take the exit code or the signal out of it.
  if (stat != -1) {
    if (WIFEXITED(stat)) {
      stat = WEXITSTATUS(stat);
    } else if (WIFSIGNALED(stat)) {
      stat = WTERMSIG(stat);
      what = "signal";
    }
  }
#endif
  if (*what == 'e' && stat == 0) lua_pushboolean(L, 1);
  else luaL_pushfail(L);
  lua_pushstring(L, what);
  lua_pushinteger(L, stat);
  return 3;
}

// ---------------------------------------------------------------------------------------------
// Userdata types and metatables
// ---------------------------------------------------------------------------------------------

// Pushes registry[tname] and answers 0 when it exists; otherwise creates it as a new table with
// __name = tname, pushes it and answers 1.
int luaL_newmetatable(lua_State *L, const char *tname) {
  if (luaL_getmetatable(L, tname) != LUA_TNIL) return 0;
  lua_pop(L, 1);
  lua_createtable(L, 0, 2);
  lua_pushstring(L, tname);
  lua_setfield(L, -2, "__name");
  lua_pushvalue(L, -1);
  lua_setfield(L, LUA_REGISTRYINDEX, tname);
  return 1;
}

void luaL_setmetatable(lua_State *L, const char *tname) {
  luaL_getmetatable(L, tname);
  lua_setmetatable(L, -2);
}

// The block of the userdata at ud when its metatable is registry[tname]; NULL otherwise.
void *luaL_testudata(lua_State *L, int ud, const char *tname) {
  void *p = lua_touserdata(L, ud);
  if (p == NULL || !lua_getmetatable(L, ud)) return NULL;
  luaL_getmetatable(L, tname);
  if (!lua_rawequal(L, -1, -2)) p = NULL;
  lua_pop(L, 2);
  return p;
}

void *luaL_checkudata(lua_State *L, int ud, const char *tname) {
  void *p = luaL_testudata(L, ud, tname);
  luaL_argexpected(L, p != NULL, ud, tname);
  return p;
}

// ---------------------------------------------------------------------------------------------
// Argument checks
// ---------------------------------------------------------------------------------------------

int luaL_checkoption(lua_State *L, int arg, const char *def, const char *const lst[]) {
  const char *name = def ? luaL_optstring(L, arg, def) : luaL_checkstring(L, arg);
  for (int i = 0; lst[i]; i++)
    if (strcmp(lst[i], name) == 0) return i;
  return luaL_argerror(L, arg, lua_pushfstring(L, "invalid option '%s'", name));
}

// Makes room for sz more values or raises "stack overflow (msg)".
void luaL_checkstack(lua_State *L, int space, const char *msg) {
  if (l_unlikely(!lua_checkstack(L, space))) {
    if (msg) luaL_error(L, "stack overflow (%s)", msg);
    else luaL_error(L, "stack overflow");
  }
}

void luaL_checktype(lua_State *L, int arg, int t) {
  if (l_unlikely(lua_type(L, arg) != t)) tag_error(L, arg, t);
}

void luaL_checkany(lua_State *L, int arg) {
  if (l_unlikely(lua_type(L, arg) == LUA_TNONE)) luaL_argerror(L, arg, "value expected");
}

const char *luaL_checklstring(lua_State *L, int arg, size_t *len) {
  const char *s = lua_tolstring(L, arg, len);
  if (l_unlikely(!s)) tag_error(L, arg, LUA_TSTRING);
  return s;
}

const char *luaL_optlstring(lua_State *L, int arg, const char *def, size_t *len) {
  if (lua_isnoneornil(L, arg)) {
    if (len) *len = def ? strlen(def) : 0;
    return def;
  }
  return luaL_checklstring(L, arg, len);
}

lua_Number luaL_checknumber(lua_State *L, int arg) {
  int isnum;
  lua_Number d = lua_tonumberx(L, arg, &isnum);
  if (l_unlikely(!isnum)) tag_error(L, arg, LUA_TNUMBER);
  return d;
}

lua_Number luaL_optnumber(lua_State *L, int arg, lua_Number def) {
  return luaL_opt(L, luaL_checknumber, arg, def);
}

static void interror(lua_State *L, int arg) {
  if (lua_isnumber(L, arg)) luaL_argerror(L, arg, "number has no integer representation");
  else tag_error(L, arg, LUA_TNUMBER);
}

lua_Integer luaL_checkinteger(lua_State *L, int arg) {
  int isnum;
  lua_Integer d = lua_tointegerx(L, arg, &isnum);
  if (l_unlikely(!isnum)) interror(L, arg);
  return d;
}

lua_Integer luaL_optinteger(lua_State *L, int arg, lua_Integer def) {
  return luaL_opt(L, luaL_checkinteger, arg, def);
}

// ---------------------------------------------------------------------------------------------
// String buffers
// ---------------------------------------------------------------------------------------------

// A box: the native block that holds a buffer's contents once they outgrow the inline storage.
// Its memory comes straight from the state's allocator; the box frees it when closed or
// collected, so an error between buffinit and pushresult leaks nothing.
namespace {
struct UBox {
  void *box;
  size_t bsize;
};
}

// Resizes the block of the box at idx (0 frees it). The block counts as the state's memory, so
// a buffer grows only within the memory limit. Raises the memory error on failure.
static void *resizebox(lua_State *L, int idx, size_t newsize) {
  UBox *box = static_cast<UBox *>(lua_touserdata(L, idx));
  void *temp = lua_reallocblock(L, box->box, box->bsize, newsize);
  box->box = temp;
  box->bsize = newsize;
  return temp;
}

// __gc and __close of a box. The metatable sits in the registry, where the debug library
// reaches it: a value of another kind is left alone.
static int boxgc(lua_State *L) {
  if (luaL_testudata(L, 1, UBOX_NAME) != NULL) resizebox(L, 1, 0);
  return 0;
}

static const luaL_Reg boxmt[] = {{"__gc", boxgc}, {"__close", boxgc}, {NULL, NULL}};

static void newbox(lua_State *L) {
  UBox *box = static_cast<UBox *>(lua_newuserdatauv(L, sizeof(UBox), 0));
  box->box = NULL;
  box->bsize = 0;
  if (luaL_newmetatable(L, UBOX_NAME)) luaL_setfuncs(L, boxmt, 0);
  lua_setmetatable(L, -2);
}

#define buffonstack(B) ((B)->b != (B)->init.b)

// New capacity for sz more bytes: 1.5 times the old one, or what is needed (with room for the
// terminating zero) when that is more.
static size_t newbuffsize(luaL_Buffer *B, size_t sz) {
  const size_t maxsize = static_cast<size_t>(LUA_MAXINTEGER);
  if (l_unlikely(sz >= maxsize - B->n)) {
    luaL_error(B->L, "resulting string too large");
  }
  size_t newsize = (B->size < SIZE_MAX / 3) ? B->size + B->size / 2 : B->size;
  if (newsize < B->n + sz + 1) newsize = B->n + sz + 1;
  return newsize;
}

// Makes room for sz bytes; boxidx is where the buffer's slot is. The first growth swaps the
// placeholder for a to-be-closed box.
static char *prepbuffsize(luaL_Buffer *B, size_t sz, int boxidx) {
  if (B->size - B->n >= sz) return B->b + B->n;
  lua_State *L = B->L;
  size_t newsize = newbuffsize(B, sz);
  char *newbuff;
  if (buffonstack(B)) {
    newbuff = static_cast<char *>(resizebox(L, boxidx, newsize));
  } else {
    lua_remove(L, boxidx); // the placeholder
    newbox(L);
    lua_insert(L, boxidx);
    lua_toclose(L, boxidx);
    newbuff = static_cast<char *>(resizebox(L, boxidx, newsize));
    memcpy(newbuff, B->b, B->n);
  }
  B->b = newbuff;
  B->size = newsize;
  return newbuff + B->n;
}

// Returns room for sz bytes at the end of the buffer; raises on memory exhaustion.
char *luaL_prepbuffsize(luaL_Buffer *B, size_t sz) {
  return prepbuffsize(B, sz, -1);
}

void luaL_addlstring(luaL_Buffer *B, const char *s, size_t l) {
  if (l > 0) {
    char *b = prepbuffsize(B, l, -1);
    memcpy(b, s, l);
    luaL_addsize(B, l);
  }
}

void luaL_addstring(luaL_Buffer *B, const char *s) {
  luaL_addlstring(B, s, strlen(s));
}

// Pushes the buffer's contents as a string and removes the buffer's slot. Grown contents are
// handed over to the string without a copy.
void luaL_pushresult(luaL_Buffer *B) {
  lua_State *L = B->L;
  if (!buffonstack(B)) {
    lua_pushlstring(L, B->b, B->n);
  } else {
    UBox *box = static_cast<UBox *>(lua_touserdata(L, -1));
    size_t len = B->n;
    resizebox(L, -1, len + 1);
    char *s = static_cast<char *>(box->box);
    s[len] = '\0';
    // Empty the box before the string takes the block: if making the string fails, the
    // string code frees the block and the box must not free it again.
    box->box = NULL;
    box->bsize = 0;
    lua_pushblockstring(L, s, len); // the block's count passes to the string
    lua_closeslot(L, -2);
  }
  lua_remove(L, -2);
}

void luaL_pushresultsize(luaL_Buffer *B, size_t sz) {
  luaL_addsize(B, sz);
  luaL_pushresult(B);
}

// Appends the string or number on top (the buffer's slot is just below it) and pops it.
void luaL_addvalue(luaL_Buffer *B) {
  lua_State *L = B->L;
  size_t len;
  const char *s = lua_tolstring(L, -1, &len);
  char *b = prepbuffsize(B, len, -2);
  memcpy(b, s, len);
  luaL_addsize(B, len);
  lua_pop(L, 1);
}

// Starts a buffer; it owns one stack slot (a placeholder) until pushresult.
void luaL_buffinit(lua_State *L, luaL_Buffer *B) {
  B->L = L;
  B->b = B->init.b;
  B->n = 0;
  B->size = LUAL_BUFFERSIZE;
  lua_pushlightuserdata(L, static_cast<void *>(B));
}

char *luaL_buffinitsize(lua_State *L, luaL_Buffer *B, size_t sz) {
  luaL_buffinit(L, B);
  return prepbuffsize(B, sz, -1);
}

// Appends s with every occurrence of the plain text p replaced by r. An empty p matches
// nothing (it would otherwise match forever at the same place).
void luaL_addgsub(luaL_Buffer *b, const char *s, const char *p, const char *r) {
  size_t l = strlen(p);
  if (l > 0) {
    const char *wild;
    while ((wild = strstr(s, p)) != NULL) {
      luaL_addlstring(b, s, static_cast<size_t>(wild - s));
      luaL_addstring(b, r);
      s = wild + l;
    }
  }
  luaL_addstring(b, s);
}

const char *luaL_gsub(lua_State *L, const char *s, const char *p, const char *r) {
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  luaL_addgsub(&b, s, p, r);
  luaL_pushresult(&b);
  return lua_tostring(L, -1);
}

// ---------------------------------------------------------------------------------------------
// References
// ---------------------------------------------------------------------------------------------

// Entry of the table that holds the head of the free list of references.
#define freelist 1

// Pops the top value into table t under a new reference and returns it; nil gives LUA_REFNIL.
// Freed references are reused first.
int luaL_ref(lua_State *L, int t) {
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    return LUA_REFNIL;
  }
  t = lua_absindex(L, t);
  int ref;
  if (lua_rawgeti(L, t, freelist) == LUA_TNUMBER && lua_isinteger(L, -1)) {
    ref = static_cast<int>(lua_tointeger(L, -1));
  } else { // first use: start an empty free list
    ref = 0;
    lua_pushinteger(L, 0);
    lua_rawseti(L, t, freelist);
  }
  lua_pop(L, 1);
  if (ref != 0) { // reuse a free reference: its entry holds the next free one
    lua_rawgeti(L, t, ref);
    lua_rawseti(L, t, freelist);
  } else {
    ref = static_cast<int>(lua_rawlen(L, t)) + 1;
  }
  lua_rawseti(L, t, ref);
  return ref;
}

// Releases reference ref of table t; negative references are ignored.
void luaL_unref(lua_State *L, int t, int ref) {
  if (ref >= 0) {
    t = lua_absindex(L, t);
    lua_rawgeti(L, t, freelist);
    lua_rawseti(L, t, ref); // t[ref] = old head
    lua_pushinteger(L, ref);
    lua_rawseti(L, t, freelist); // head = ref
  }
}

// ---------------------------------------------------------------------------------------------
// Loading chunks
// ---------------------------------------------------------------------------------------------

namespace {
struct LoadF {
  int n;   // pre-read bytes in buff
  FILE *f;
  char buff[LOADF_BUFFSIZE];
};
}

static const char *getF(lua_State *L, void *ud, size_t *size) {
  (void)L;
  LoadF *lf = static_cast<LoadF *>(ud);
  if (lf->n > 0) { // the pre-read bytes first
    *size = static_cast<size_t>(lf->n);
    lf->n = 0;
  } else {
    if (feof(lf->f)) return NULL;
    *size = fread(lf->buff, 1, sizeof(lf->buff), lf->f);
  }
  return lf->buff;
}

// Replaces the chunk name at fnameindex by "cannot <what> <file>[: reason]".
static int errfile(lua_State *L, const char *what, int fnameindex) {
  int err = errno;
  const char *filename = lua_tostring(L, fnameindex) + 1;
  if (err != 0) lua_pushfstring(L, "cannot %s %s: %s", what, filename, strerror(err));
  else lua_pushfstring(L, "cannot %s %s", what, filename);
  lua_remove(L, fnameindex);
  return LUA_ERRFILE;
}

// Skips a UTF-8 byte order mark; answers the first byte after it (an incomplete mark leaves
// its first byte as the answer).
static int skipBOM(FILE *f) {
  int c = getc(f);
  if (c == 0xEF && getc(f) == 0xBB && getc(f) == 0xBF) return getc(f);
  return c;
}

// Skips a mark and a first line starting with '#'. *cp receives the first byte that counts;
// answers 1 when a line was skipped.
static int skipcomment(FILE *f, int *cp) {
  int c = *cp = skipBOM(f);
  if (c == '#') {
    do {
      c = getc(f);
    } while (c != EOF && c != '\n');
    *cp = getc(f);
    return 1;
  }
  return 0;
}

// Loads a file (stdin for NULL) as a chunk named "@filename". File problems do not raise:
// they answer LUA_ERRFILE with "cannot open/read ..." on the stack.
int luaL_loadfilex(lua_State *L, const char *filename, const char *mode) {
  LoadF lf;
  int fnameindex = lua_gettop(L) + 1;
  if (filename == NULL) {
    lua_pushliteral(L, "=stdin");
    lf.f = stdin;
  } else {
    lua_pushfstring(L, "@%s", filename);
    errno = 0;
    lf.f = fopen(filename, "r");
    if (lf.f == NULL) return errfile(L, "open", fnameindex);
  }
  lf.n = 0;
  int c;
  if (skipcomment(lf.f, &c)) lf.buff[lf.n++] = '\n'; // keeps the line numbers right
  if (c == LUA_SIGNATURE[0]) { // a precompiled chunk: read it in binary mode
    lf.n = 0;
    if (filename) {
      errno = 0;
      lf.f = freopen(filename, "rb", lf.f);
      if (lf.f == NULL) return errfile(L, "reopen", fnameindex);
      skipcomment(lf.f, &c);
    }
  }
  if (c != EOF) lf.buff[lf.n++] = static_cast<char>(c);
  errno = 0;
  int status;
  try {
    status = lua_load(L, getF, &lf, lua_tostring(L, -1), mode);
  } catch (...) { // a coroutine closing itself (from a finalizer run by the parser) passes through
    if (filename) fclose(lf.f);
    throw;
  }
  int readstatus = ferror(lf.f);
  if (filename) fclose(lf.f);
  if (readstatus) {
    lua_settop(L, fnameindex); // drop the results of lua_load
    return errfile(L, "read", fnameindex);
  }
  lua_remove(L, fnameindex);
  return status;
}

namespace {
struct LoadS {
  const char *s;
  size_t size;
};
}

static const char *getS(lua_State *L, void *ud, size_t *size) {
  (void)L;
  LoadS *ls = static_cast<LoadS *>(ud);
  if (ls->size == 0) return NULL;
  *size = ls->size;
  ls->size = 0;
  return ls->s;
}

// Loads size bytes at buff as one chunk.
int luaL_loadbufferx(lua_State *L, const char *buff, size_t size, const char *name, const char *mode) {
  LoadS ls;
  ls.s = buff;
  ls.size = size;
  return lua_load(L, getS, &ls, name, mode);
}

// Loads source text s, named by itself; precompiled chunks are refused.
int luaL_loadstring(lua_State *L, const char *s) {
  return luaL_loadbufferx(L, s, strlen(s), s, "t");
}

// ---------------------------------------------------------------------------------------------
// Metafields, lengths and conversions
// ---------------------------------------------------------------------------------------------

// Pushes field e of the metatable of obj (raw) and returns its type; LUA_TNIL (pushing
// nothing) when there is no metatable or no such field.
int luaL_getmetafield(lua_State *L, int obj, const char *event) {
  if (!lua_getmetatable(L, obj)) return LUA_TNIL;
  lua_pushstring(L, event);
  int tt = lua_rawget(L, -2);
  if (tt == LUA_TNIL) lua_pop(L, 2);
  else lua_remove(L, -2);
  return tt;
}

// Calls metafield e of obj with obj, leaving one result; 0 when there is no such field.
int luaL_callmeta(lua_State *L, int obj, const char *event) {
  obj = lua_absindex(L, obj);
  if (luaL_getmetafield(L, obj, event) == LUA_TNIL) return 0;
  lua_pushvalue(L, obj);
  lua_call(L, 1, 1);
  return 1;
}

// Length with __len, which must be an integer.
lua_Integer luaL_len(lua_State *L, int idx) {
  int isnum;
  lua_len(L, idx);
  lua_Integer l = lua_tointegerx(L, -1, &isnum);
  if (!isnum) luaL_error(L, "object length is not an integer");
  lua_pop(L, 1);
  return l;
}

// Pushes the printable form of any value (honouring __tostring and __name) and returns it.
const char *luaL_tolstring(lua_State *L, int idx, size_t *len) {
  idx = lua_absindex(L, idx);
  if (luaL_callmeta(L, idx, "__tostring")) {
    if (!lua_isstring(L, -1)) luaL_error(L, "'__tostring' must return a string");
  } else {
    switch (lua_type(L, idx)) {
      case LUA_TNUMBER:
      case LUA_TSTRING: lua_pushvalue(L, idx); break; // a number becomes text in the copy
      case LUA_TBOOLEAN: lua_pushstring(L, lua_toboolean(L, idx) ? "true" : "false"); break;
      case LUA_TNIL: lua_pushliteral(L, "nil"); break;
      default: {
        int tt = luaL_getmetafield(L, idx, "__name");
        const char *kind = (tt == LUA_TSTRING) ? lua_tostring(L, -1) : luaL_typename(L, idx);
        lua_pushfstring(L, "%s: %p", kind, lua_topointer(L, idx));
        if (tt != LUA_TNIL) lua_remove(L, -2);
        break;
      }
    }
  }
  return lua_tolstring(L, -1, len);
}

// ---------------------------------------------------------------------------------------------
// Libraries and modules
// ---------------------------------------------------------------------------------------------

// Sets the functions of l into the table below the nup values on top, each a closure sharing
// copies of those values; a row without a function sets false. Pops the nup values.
void luaL_setfuncs(lua_State *L, const luaL_Reg *l, int nup) {
  luaL_checkstack(L, nup, "too many upvalues");
  for (; l->name != NULL; l++) {
    if (l->func == NULL) {
      lua_pushboolean(L, 0);
    } else {
      for (int i = 0; i < nup; i++) lua_pushvalue(L, -nup);
      lua_pushcclosure(L, l->func, nup);
    }
    lua_setfield(L, -(nup + 2), l->name);
  }
  lua_pop(L, nup);
}

// Pushes t[fname] when it is a table (answer 1), else a new table stored there (answer 0).
int luaL_getsubtable(lua_State *L, int idx, const char *fname) {
  if (lua_getfield(L, idx, fname) == LUA_TTABLE) return 1;
  lua_pop(L, 1);
  idx = lua_absindex(L, idx);
  lua_newtable(L);
  lua_pushvalue(L, -1);
  lua_setfield(L, idx, fname);
  return 0;
}

// Opens module modname with openf unless it is already loaded, optionally sets it as a global,
// and leaves it on the stack.
void luaL_requiref(lua_State *L, const char *modname, lua_CFunction openf, int glb) {
  luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
  lua_getfield(L, -1, modname);
  if (!lua_toboolean(L, -1)) {
    lua_pop(L, 1);
    lua_pushcfunction(L, openf);
    lua_pushstring(L, modname);
    lua_call(L, 1, 1);
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, modname); // LOADED[modname] = module
  }
  lua_remove(L, -2);
  if (glb) {
    lua_pushvalue(L, -1);
    lua_setglobal(L, modname);
  }
}

void luaL_checkversion_(lua_State *L, lua_Number ver, size_t sz) {
  lua_Number v = lua_version(L);
  if (sz != LUAL_NUMSIZES) luaL_error(L, "core and library have incompatible numeric types");
  else if (v != ver) luaL_error(L, "version mismatch: app. needs %f, Lua core provides %f", ver, v);
}

// ---------------------------------------------------------------------------------------------
// State creation
// ---------------------------------------------------------------------------------------------

// Blocks of at least this many bytes (a large table's array or node vector, a long string)
// are mapped from the system on their own and unmapped when freed. The heap allocator would
// keep the pages of a dead block and, as such blocks come in ever new sizes while a table
// doubles, keep taking fresh ones: a program that builds and drops large tables would hold
// several times the memory it uses. A mapping starts on a 2 MiB boundary and asks the kernel
// for large pages: on virtual machines every first touch of a 4 KiB page traps into the
// hypervisor, and a fresh block of megabytes would take hundreds of traps. Smaller blocks stay
// in the heap, whose pages are reused. The sanitizer builds keep every block in the C
// library's heap, where their checks see it.
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
#define LUAL_BIGBLOCKS 1
static constexpr size_t luaL_bigblock = 1024 * 1024;
static constexpr size_t luaL_hugepage = 2 * 1024 * 1024;

// Bytes mapped for a big block of n bytes: whole 4 KiB pages, or whole large pages when the
// last large page would be more than half used (a large page is backed only when whole).
static size_t luaL_maplen(size_t n) {
  size_t len = (n + 4095) & ~static_cast<size_t>(4095);
  if ((len & (luaL_hugepage - 1)) > luaL_hugepage / 2) len = (len + luaL_hugepage - 1) & ~(luaL_hugepage - 1);
  return len;
}

// A mapping of len bytes (from luaL_maplen), or NULL.
static void *luaL_bigmap(size_t len) {
  void *block = luaL_mapaligned(len, luaL_hugepage);
  if (block == NULL) return NULL;
  madvise(block, len, MADV_HUGEPAGE); // only advice: without large pages the block still works
  return block;
}
#endif

#if defined(LUAL_POOL)
// The pool is told of every block the state takes and gives back, its own or the heap's, so
// that it can free itself with the state's last block.
static void luaL_poolend(luaL_Pool *p) {
  if (p->gone != NULL) *p->gone = true;
  luaL_poolfree(p);
}

// luaL_alloc for a state with a pool: small blocks in the pool, the rest as without one.
static inline void *luaL_poolalloc(luaL_Pool *p, void *ptr, size_t osize, size_t nsize) {
  bool oldsmall = ptr != NULL && luaL_poolsize(osize);
  if (nsize == 0) {
    if (ptr == NULL) return NULL;
    if (oldsmall)
      luaL_poolput(p, ptr);
    else
      luaL_alloc(NULL, ptr, osize, 0);
    if (--p->blocks == 0) luaL_poolend(p);
    return NULL;
  }
  void *nb;
  if (luaL_poolsize(nsize)) {
    if (oldsmall && luaL_classof(osize) == luaL_classof(nsize)) return ptr;
    nb = luaL_poolget(p, nsize);
    if (nb == NULL) return NULL;
    if (ptr != NULL) {
      memcpy(nb, ptr, osize < nsize ? osize : nsize);
      if (oldsmall)
        luaL_poolput(p, ptr);
      else
        luaL_alloc(NULL, ptr, osize, 0);
    }
  } else if (oldsmall) {
    nb = luaL_alloc(NULL, NULL, 0, nsize);
    if (nb == NULL) return NULL;
    memcpy(nb, ptr, osize);
    luaL_poolput(p, ptr);
  } else {
    nb = luaL_alloc(NULL, ptr, osize, nsize);
    if (nb == NULL) return NULL;
  }
  if (ptr == NULL) p->blocks++;
  return nb;
}
#endif

// The default allocator: realloc, and free for a new size of 0. osize must be the block's
// size whenever ptr is not NULL (the allocation-function contract): it tells which blocks
// were mapped on their own and, with a pool as ud (luaL_newstate's states), which blocks are
// the pool's. Without a pool every block is the heap's.
void *luaL_alloc(void *ud, void *ptr, size_t osize, size_t nsize) {
#if defined(LUAL_POOL)
  if (ud != NULL) return luaL_poolalloc(static_cast<luaL_Pool *>(ud), ptr, osize, nsize);
#endif
  (void)ud;
#if defined(LUAL_BIGBLOCKS)
  bool oldbig = ptr != NULL && osize >= luaL_bigblock;
  bool newbig = nsize >= luaL_bigblock;
  if (oldbig || newbig) {
    size_t olen = oldbig ? luaL_maplen(osize) : 0;
    size_t nlen = newbig ? luaL_maplen(nsize) : 0;
    if (nsize == 0) {
      munmap(ptr, olen);
      return NULL;
    }
    if (oldbig && newbig) {
      if (nlen == olen) return ptr;
      if (nlen < olen) {
        munmap(static_cast<char *>(ptr) + nlen, olen - nlen);
        return ptr;
      }
      // Growing in place keeps the alignment; it works when the addresses above are free.
      if (mremap(ptr, olen, nlen, 0) != MAP_FAILED) return ptr;
      // Otherwise the old pages move to the start of a fresh mapping of the new length: the
      // kernel hands them over without copying them, so the block's bytes are never held
      // twice (a buffer of hundreds of megabytes would otherwise need its old and new block
      // at once, and the copy's time).
      if (void *nb = luaL_bigmap(nlen)) {
        if (mremap(ptr, olen, olen, MREMAP_MAYMOVE | MREMAP_FIXED, nb) != MAP_FAILED) return nb;
        munmap(nb, nlen); // the old block stays as it was; the copy below takes over
      }
    }
    void *nb = newbig ? luaL_bigmap(nlen) : malloc(nsize);
    if (nb == NULL) return NULL; // the old block stays as it was
    if (ptr != NULL) {
      memcpy(nb, ptr, osize < nsize ? osize : nsize);
      if (oldbig)
        munmap(ptr, olen);
      else
        free(ptr);
    }
    return nb;
  }
#else
  (void)osize;
#endif
  if (nsize == 0) {
    free(ptr);
    return NULL;
  }
  // realloc of no block is malloc; asking for malloc itself skips the allocator's search for
  // the old block, and new objects are most of the calls.
  if (ptr == NULL) return malloc(nsize);
  return realloc(ptr, nsize);
}

static int panic(lua_State *L) {
  const char *msg = (lua_type(L, -1) == LUA_TSTRING) ? lua_tostring(L, -1) : "error object is not a string";
  fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", msg);
  fflush(stderr);
  return 0; // the runtime ends the process
}

// Warning function, in three states (on, continuing a message, off). Its user pointer is the
// state, so it can switch itself.
static void warnfoff(void *ud, const char *message, int tocont);
static void warnfon(void *ud, const char *message, int tocont);
static void warnfcont(void *ud, const char *message, int tocont);

// A control message is a whole (not continued) piece starting with '@'. Answers 1 for one.
static int checkcontrol(lua_State *L, const char *message, int tocont) {
  if (tocont || *(message++) != '@') return 0;
  if (strcmp(message, "off") == 0) lua_setwarnf(L, warnfoff, L);
  else if (strcmp(message, "on") == 0) lua_setwarnf(L, warnfon, L);
  return 1; // other control messages are ignored
}

static void warnfoff(void *ud, const char *message, int tocont) {
  checkcontrol(static_cast<lua_State *>(ud), message, tocont);
}

static void warnfcont(void *ud, const char *message, int tocont) {
  lua_State *L = static_cast<lua_State *>(ud);
  fputs(message, stderr);
  fflush(stderr);
  if (tocont) {
    lua_setwarnf(L, warnfcont, L);
  } else {
    fputs("\n", stderr);
    fflush(stderr);
    lua_setwarnf(L, warnfon, L);
  }
}

static void warnfon(void *ud, const char *message, int tocont) {
  if (checkcontrol(static_cast<lua_State *>(ud), message, tocont)) return;
  fputs("Lua warning: ", stderr);
  fflush(stderr);
  warnfcont(ud, message, tocont);
}

// A 32-bit seed from the address of a local variable and the calendar time.
unsigned luaL_makeseed(lua_State *L) {
  (void)L;
  unsigned char buff[16];
  uint64_t addr = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&buff));
  int64_t t = static_cast<int64_t>(time(NULL));
  memcpy(buff, &addr, 8);
  memcpy(buff + 8, &t, 8);
  uint32_t w[4];
  for (int i = 0; i < 4; i++) {
    w[i] = static_cast<uint32_t>(buff[4 * i]) | (static_cast<uint32_t>(buff[4 * i + 1]) << 8) |
           (static_cast<uint32_t>(buff[4 * i + 2]) << 16) | (static_cast<uint32_t>(buff[4 * i + 3]) << 24);
  }
  uint32_t h = w[0];
  for (int i = 1; i < 4; i++) h ^= (h >> 3) + (h << 7) + w[i];
  return h;
}

// A new state with the default allocator, the panic function and warnings switched on.
// Returns NULL when memory runs out.
lua_State *luaL_newstate(void) {
#if defined(LUAL_POOL)
  // Without memory for a pool the state still works, on the heap alone.
  luaL_Pool *pool = luaL_poolnew();
  bool gone = false; // the state was made and closed again: it freed the pool
  if (pool != NULL) pool->gone = &gone;
  lua_State *L = lua_newstate(luaL_alloc, pool, luaL_makeseed(NULL));
  if (pool != NULL && !gone) {
    pool->gone = NULL;
    if (L == NULL) luaL_poolfree(pool); // not even the state's first block was made
  }
#else
  lua_State *L = lua_newstate(luaL_alloc, NULL, luaL_makeseed(NULL));
#endif
  if (l_likely(L)) {
    lua_atpanic(L, &panic);
    lua_setwarnf(L, warnfon, L);
  }
  return L;
}
