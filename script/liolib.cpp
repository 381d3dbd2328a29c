// liolib.cpp - The io library: file handles, the standard streams, process pipes and read formats.
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/types.h>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

namespace {

// Positions are 64-bit: a file at or beyond 2 GiB must not report a wrapped offset.
static_assert(sizeof(off_t) >= sizeof(int64_t), "file positions must be 64-bit");

// Registry keys of the default files; the text after the prefix names them in messages.
constexpr const char IO_INPUT[] = "_IO_input";
constexpr const char IO_OUTPUT[] = "_IO_output";
constexpr size_t IO_PREFLEN = sizeof("_IO_") - 1;

// Most formats a lines iterator keeps (they live in its upvalues).
constexpr int IO_MAXARGLINE = 250;
// Longest numeral the "n" format reads.
constexpr int IO_MAXLENNUM = 200;

using LStream = luaL_Stream;

// ---------------------------------------------------------------------------------------------
// Handles
// ---------------------------------------------------------------------------------------------

LStream *io_tolstream(lua_State *L) {
  return static_cast<LStream *>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
}

bool io_isclosed(const LStream *p) {
  return p->closef == nullptr;
}

// The open stream of the handle at index 1; raises for a closed handle.
FILE *io_tofile(lua_State *L) {
  LStream *p = io_tolstream(L);
  if (l_unlikely(io_isclosed(p))) luaL_error(L, "attempt to use a closed file");
  return p->f;
}

// Pushes a new handle that counts as closed until its creator fills it in, so that a failed
// open leaves nothing for the finaliser to close.
LStream *io_newprefile(lua_State *L) {
  LStream *p = static_cast<LStream *>(lua_newuserdatauv(L, sizeof(LStream), 0));
  p->f = nullptr;
  p->closef = nullptr;
  luaL_setmetatable(L, LUA_FILEHANDLE);
  return p;
}

// Closes the handle at index 1 through its close function, marking it closed first so that
// nothing closes the stream twice. Returns the close function's results.
int io_auxclose(lua_State *L) {
  LStream *p = io_tolstream(L);
  lua_CFunction cf = p->closef;
  p->closef = nullptr;
  return (*cf)(L);
}

int io_fclose(lua_State *L) {
  LStream *p = io_tolstream(L);
  errno = 0;
  return luaL_fileresult(L, std::fclose(p->f) == 0, nullptr);
}

// Closing a pipe waits for the command and answers its status as os.execute does.
int io_pclose(lua_State *L) {
  LStream *p = io_tolstream(L);
  errno = 0;
  return luaL_execresult(L, pclose(p->f));
}

// The standard streams refuse to close and stay usable.
int io_noclose(lua_State *L) {
  LStream *p = io_tolstream(L);
  p->closef = &io_noclose;
  luaL_pushfail(L);
  lua_pushliteral(L, "cannot close standard file");
  return 2;
}

LStream *io_newfile(lua_State *L) {
  LStream *p = io_newprefile(L);
  p->closef = &io_fclose;
  return p;
}

// Pushes a handle for fname opened with mode; raises when it cannot be opened.
void io_opencheckfile(lua_State *L, const char *fname, const char *mode) {
  LStream *p = io_newfile(L);
  errno = 0;
  p->f = std::fopen(fname, mode);
  if (l_unlikely(p->f == nullptr)) {
    luaL_error(L, "cannot open file '%s' (%s)", fname, std::strerror(errno));
  }
}

// Modes of open: r, w or a, an optional '+', then any number of 'b'.
bool io_checkmode(const char *mode, size_t len) {
  if (std::strlen(mode) != len) return false;
  if (*mode != 'r' && *mode != 'w' && *mode != 'a') return false;
  mode++;
  if (*mode == '+') mode++;
  while (*mode == 'b') mode++;
  return *mode == '\0';
}

// Modes of popen: r or w, optionally followed by one 'b' or 't'.
bool io_checkpopenmode(const char *mode, size_t len) {
  if (std::strlen(mode) != len) return false;
  if (*mode != 'r' && *mode != 'w') return false;
  mode++;
  if (*mode == 'b' || *mode == 't') mode++;
  return *mode == '\0';
}

// Pushes the default input or output file; raises when it has been closed.
FILE *io_getiofile(lua_State *L, const char *findex) {
  lua_getfield(L, LUA_REGISTRYINDEX, findex);
  LStream *p = static_cast<LStream *>(lua_touserdata(L, -1));
  if (l_unlikely(p == nullptr || io_isclosed(p))) {
    luaL_error(L, "default %s file is closed", findex + IO_PREFLEN);
  }
  return p->f;
}

// ---------------------------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------------------------

// A numeral being read: the stream, the lookahead character and the characters kept so far.
struct IoNumeral {
  FILE *f;
  int c;
  int n;
  char buff[IO_MAXLENNUM + 1];
};

// Keeps the lookahead and reads the next character. A numeral that grows too long is spoilt
// (its text emptied) so that it converts to nothing.
bool io_nextc(IoNumeral *rn) {
  if (l_unlikely(rn->n >= IO_MAXLENNUM)) {
    rn->buff[0] = '\0';
    return false;
  }
  rn->buff[rn->n++] = static_cast<char>(rn->c);
  rn->c = getc_unlocked(rn->f);
  return true;
}

// Accepts the lookahead when it is one of the two characters.
bool io_test2(IoNumeral *rn, char a, char b) {
  if (rn->c == static_cast<unsigned char>(a) || rn->c == static_cast<unsigned char>(b)) return io_nextc(rn);
  return false;
}

// Character classes of numerals, fixed whatever the locale says.
bool io_isdigit(int c) {
  return c >= '0' && c <= '9';
}

bool io_isxdigit(int c) {
  return io_isdigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool io_isspace(int c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

int io_readdigits(IoNumeral *rn, bool hex) {
  int count = 0;
  while ((hex ? io_isxdigit(rn->c) : io_isdigit(rn->c)) && io_nextc(rn)) count++;
  return count;
}

// Reads the longest prefix that can start a numeral and converts it; pushes the number, or
// fail when the text is no numeral. The first character that does not fit is put back.
bool io_readnumber(lua_State *L, FILE *f) {
  IoNumeral rn;
  rn.f = f;
  rn.n = 0;
  char point = std::localeconv()->decimal_point[0];
  int count = 0;
  bool hex = false;
  flockfile(f);
  do {
    rn.c = getc_unlocked(f);
  } while (io_isspace(rn.c));
  io_test2(&rn, '-', '+');
  if (io_test2(&rn, '0', '0')) {
    if (io_test2(&rn, 'x', 'X')) hex = true;
    else count = 1;
  }
  count += io_readdigits(&rn, hex);
  if (io_test2(&rn, point, '.')) count += io_readdigits(&rn, hex);
  if (count > 0 && io_test2(&rn, hex ? 'p' : 'e', hex ? 'P' : 'E')) {
    io_test2(&rn, '-', '+');
    io_readdigits(&rn, false);
  }
  ungetc(rn.c, f);
  funlockfile(f);
  rn.buff[rn.n] = '\0';
  if (l_likely(lua_stringtonumber(L, rn.buff) != 0)) return true;
  lua_pushnil(L);
  return false;
}

// A count of 0: pushes "" and answers whether anything is left to read.
bool io_testeof(lua_State *L, FILE *f) {
  int c = getc(f);
  ungetc(c, f);
  lua_pushliteral(L, "");
  return c != EOF;
}

// Reads a line in pieces of the buffer size; with chop the line feed is dropped. Answers
// false only at the end of the file with nothing read.
bool io_readline(lua_State *L, FILE *f, bool chop) {
  luaL_Buffer b;
  int c = 0;
  luaL_buffinit(L, &b);
  do {
    char *buff = luaL_prepbuffer(&b);
    int i = 0;
    flockfile(f);
    while (i < LUAL_BUFFERSIZE && (c = getc_unlocked(f)) != EOF && c != '\n') buff[i++] = static_cast<char>(c);
    funlockfile(f);
    luaL_addsize(&b, i);
  } while (c != EOF && c != '\n');
  if (!chop && c == '\n') luaL_addchar(&b, '\n');
  luaL_pushresult(&b);
  return c == '\n' || lua_rawlen(L, -1) > 0;
}

void io_readall(lua_State *L, FILE *f) {
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  size_t r;
  do {
    char *p = luaL_prepbuffer(&b);
    r = std::fread(p, 1, LUAL_BUFFERSIZE, f);
    luaL_addsize(&b, r);
  } while (r == LUAL_BUFFERSIZE);
  luaL_pushresult(&b);
}

// Reads up to n bytes. The buffer grows with what arrives, so a large count on a short file
// costs no more than the file.
bool io_readchars(lua_State *L, FILE *f, size_t n) {
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  size_t total = 0;
  while (total < n) {
    size_t want = n - total < LUAL_BUFFERSIZE ? n - total : LUAL_BUFFERSIZE;
    char *p = luaL_prepbuffsize(&b, want);
    size_t r = std::fread(p, 1, want, f);
    luaL_addsize(&b, r);
    total += r;
    if (r < want) break;
  }
  luaL_pushresult(&b);
  return total > 0;
}

// Reads with the formats at first.. (none: one line); pushes one result per format, stopping
// at the first that fails (it gives fail). A read error gives fail, message and number.
int io_gread(lua_State *L, FILE *f, int first) {
  int nargs = lua_gettop(L) - 1;
  int n;
  bool success;
  clearerr(f);
  errno = 0;
  if (nargs == 0) {
    success = io_readline(L, f, true);
    n = first + 1;
  } else {
    luaL_checkstack(L, nargs + LUA_MINSTACK, "too many arguments");
    success = true;
    for (n = first; nargs-- && success; n++) {
      if (lua_type(L, n) == LUA_TNUMBER) {
        lua_Integer l = luaL_checkinteger(L, n);
        luaL_argcheck(L, l >= 0, n, "invalid format");
        success = (l == 0) ? io_testeof(L, f) : io_readchars(L, f, static_cast<size_t>(l));
      } else {
        const char *p = luaL_checkstring(L, n);
        if (*p == '*') p++;
        switch (*p) {
          case 'n': success = io_readnumber(L, f); break;
          case 'l': success = io_readline(L, f, true); break;
          case 'L': success = io_readline(L, f, false); break;
          case 'a':
            io_readall(L, f);
            success = true;
            break;
          default: return luaL_argerror(L, n, "invalid format");
        }
      }
    }
  }
  if (std::ferror(f)) return luaL_fileresult(L, 0, nullptr);
  if (!success) {
    lua_pop(L, 1);
    luaL_pushfail(L);
  }
  return n - first;
}

int io_read(lua_State *L) {
  return io_gread(L, io_getiofile(L, IO_INPUT), 1);
}

int f_read(lua_State *L) {
  return io_gread(L, io_tofile(L), 2);
}

// The iterator of lines: upvalues are the handle, the number of formats, whether to close the
// file at the end, then the formats.
int io_readlineiter(lua_State *L) {
  LStream *p = static_cast<LStream *>(lua_touserdata(L, lua_upvalueindex(1)));
  int n = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));
  if (io_isclosed(p)) return luaL_error(L, "file is already closed");
  lua_settop(L, 1);
  luaL_checkstack(L, n, "too many arguments");
  for (int i = 1; i <= n; i++) lua_pushvalue(L, lua_upvalueindex(3 + i));
  n = io_gread(L, p->f, 2);
  if (lua_toboolean(L, -n)) return n;
  // Nothing read: the end of the file, or an error whose message is the second result.
  if (n > 1) return luaL_error(L, "%s", lua_tostring(L, -n + 1));
  if (lua_toboolean(L, lua_upvalueindex(3))) {
    lua_settop(L, 0);
    lua_pushvalue(L, lua_upvalueindex(1));
    io_auxclose(L);
  }
  return 0;
}

// Pushes a lines iterator over the handle at index 1 with the formats at 2...
void io_auxlines(lua_State *L, bool toclose) {
  int n = lua_gettop(L) - 1;
  luaL_argcheck(L, n <= IO_MAXARGLINE, IO_MAXARGLINE + 2, "too many arguments");
  lua_pushvalue(L, 1);
  lua_pushinteger(L, n);
  lua_pushboolean(L, toclose);
  lua_rotate(L, 2, 3);
  lua_pushcclosure(L, io_readlineiter, 3 + n);
}

int f_lines(lua_State *L) {
  io_tofile(L);
  io_auxlines(L, false);
  return 1;
}

// io.lines(): the default input, left open. io.lines(name): a file opened now and closed at
// its end; the handle is also returned as the loop's to-be-closed value, so a loop left early
// closes it too.
int io_lines(lua_State *L) {
  if (lua_isnone(L, 1)) lua_pushnil(L);
  if (lua_isnil(L, 1)) {
    lua_getfield(L, LUA_REGISTRYINDEX, IO_INPUT);
    lua_replace(L, 1);
    io_tofile(L);
    io_auxlines(L, false);
    return 1;
  }
  const char *filename = luaL_checkstring(L, 1);
  io_opencheckfile(L, filename, "r");
  lua_replace(L, 1);
  io_auxlines(L, true);
  lua_pushnil(L);
  lua_pushnil(L);
  lua_pushvalue(L, 1);
  return 4;
}

// ---------------------------------------------------------------------------------------------
// Writing and positioning
// ---------------------------------------------------------------------------------------------

// Writes the values from arg on; the file (already on top) is the result. After a failed
// write nothing more is written and the result is fail, message, number and the byte count
// that did reach the stream.
int io_gwrite(lua_State *L, FILE *f, int arg) {
  int nargs = lua_gettop(L) - arg;
  bool ok = true;
  lua_Integer total = 0;
  errno = 0;
  for (; nargs--; arg++) {
    char nbuff[LUA_N2SBUFFSZ];
    const char *s;
    size_t len;
    if (lua_type(L, arg) == LUA_TNUMBER) {
      len = lua_numbertocstring(L, arg, nbuff) - 1;
      s = nbuff;
    } else {
      s = luaL_checklstring(L, arg, &len);
    }
    if (ok) {
      size_t w = std::fwrite(s, 1, len, f);
      total += static_cast<lua_Integer>(w);
      ok = (w == len);
    }
  }
  if (l_likely(ok)) return 1;
  int n = luaL_fileresult(L, 0, nullptr);
  lua_pushinteger(L, total);
  return n + 1;
}

int io_write(lua_State *L) {
  return io_gwrite(L, io_getiofile(L, IO_OUTPUT), 1);
}

int f_write(lua_State *L) {
  FILE *f = io_tofile(L);
  lua_pushvalue(L, 1);
  return io_gwrite(L, f, 2);
}

int f_seek(lua_State *L) {
  static const int mode[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  static const char *const modenames[] = {"set", "cur", "end", nullptr};
  FILE *f = io_tofile(L);
  int op = luaL_checkoption(L, 2, "cur", modenames);
  lua_Integer offset = luaL_optinteger(L, 3, 0);
  luaL_argcheck(L, offset >= INT32_MIN && offset <= INT32_MAX, 3, "not an integer in proper range");
  errno = 0;
  if (fseeko(f, static_cast<off_t>(offset), mode[op]) != 0) return luaL_fileresult(L, 0, nullptr);
  off_t pos = ftello(f);
  if (pos < 0) return luaL_fileresult(L, 0, nullptr);
  lua_pushinteger(L, static_cast<lua_Integer>(pos));
  return 1;
}

int f_setvbuf(lua_State *L) {
  static const int mode[] = {_IONBF, _IOFBF, _IOLBF};
  static const char *const modenames[] = {"no", "full", "line", nullptr};
  FILE *f = io_tofile(L);
  int op = luaL_checkoption(L, 2, nullptr, modenames);
  lua_Integer sz = luaL_optinteger(L, 3, LUAL_BUFFERSIZE);
  errno = 0;
  int res = std::setvbuf(f, nullptr, mode[op], static_cast<size_t>(sz));
  return luaL_fileresult(L, res == 0, nullptr);
}

int io_flush(lua_State *L) {
  FILE *f = io_getiofile(L, IO_OUTPUT);
  errno = 0;
  return luaL_fileresult(L, std::fflush(f) == 0, nullptr);
}

int f_flush(lua_State *L) {
  FILE *f = io_tofile(L);
  errno = 0;
  return luaL_fileresult(L, std::fflush(f) == 0, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------------------------

int f_close(lua_State *L) {
  io_tofile(L);
  return io_auxclose(L);
}

// io.close([file]): without a file, the default output.
int io_close(lua_State *L) {
  if (lua_isnone(L, 1)) lua_getfield(L, LUA_REGISTRYINDEX, IO_OUTPUT);
  return f_close(L);
}

int f_gc(lua_State *L) {
  LStream *p = io_tolstream(L);
  if (!io_isclosed(p) && p->f != nullptr) io_auxclose(L);
  return 0;
}

int f_tostring(lua_State *L) {
  LStream *p = io_tolstream(L);
  if (io_isclosed(p)) lua_pushliteral(L, "file (closed)");
  else lua_pushfstring(L, "file (%p)", static_cast<void *>(p->f));
  return 1;
}

int io_open(lua_State *L) {
  const char *filename = luaL_checkstring(L, 1);
  size_t mlen;
  const char *mode = luaL_optlstring(L, 2, "r", &mlen);
  LStream *p = io_newfile(L);
  luaL_argcheck(L, io_checkmode(mode, mlen), 2, "invalid mode");
  errno = 0;
  p->f = std::fopen(filename, mode);
  return (p->f == nullptr) ? luaL_fileresult(L, 0, filename) : 1;
}

int io_popen(lua_State *L) {
  const char *command = luaL_checkstring(L, 1);
  size_t mlen;
  const char *mode = luaL_optlstring(L, 2, "r", &mlen);
  LStream *p = io_newprefile(L);
  luaL_argcheck(L, io_checkpopenmode(mode, mlen), 2, "invalid mode");
  // The platform's pipe knows only "r" and "w"; text and binary are the same here.
  const char pmode[2] = {mode[0], '\0'};
  // Output still buffered here must come out before the command's own output.
  std::fflush(nullptr);
  errno = 0;
  p->f = popen(command, pmode);
  p->closef = &io_pclose;
  return (p->f == nullptr) ? luaL_fileresult(L, 0, command) : 1;
}

int io_tmpfile(lua_State *L) {
  LStream *p = io_newfile(L);
  errno = 0;
  p->f = std::tmpfile();
  return (p->f == nullptr) ? luaL_fileresult(L, 0, nullptr) : 1;
}

int io_type(lua_State *L) {
  luaL_checkany(L, 1);
  LStream *p = static_cast<LStream *>(luaL_testudata(L, 1, LUA_FILEHANDLE));
  if (p == nullptr) luaL_pushfail(L);
  else if (io_isclosed(p)) lua_pushliteral(L, "closed file");
  else lua_pushliteral(L, "file");
  return 1;
}

// io.input / io.output: with a name, opens it (raising on failure); with a handle, takes
// it; then answers the current default file.
int io_giofile(lua_State *L, const char *findex, const char *mode) {
  if (!lua_isnoneornil(L, 1)) {
    const char *filename = lua_tostring(L, 1);
    if (filename != nullptr) {
      io_opencheckfile(L, filename, mode);
    } else {
      io_tofile(L);
      lua_pushvalue(L, 1);
    }
    lua_setfield(L, LUA_REGISTRYINDEX, findex);
  }
  lua_getfield(L, LUA_REGISTRYINDEX, findex);
  return 1;
}

int io_input(lua_State *L) {
  return io_giofile(L, IO_INPUT, "r");
}

int io_output(lua_State *L) {
  return io_giofile(L, IO_OUTPUT, "w");
}

const luaL_Reg iolib[] = {
    {"close", io_close}, {"flush", io_flush},   {"input", io_input}, {"lines", io_lines},
    {"open", io_open},   {"output", io_output}, {"popen", io_popen}, {"read", io_read},
    {"tmpfile", io_tmpfile}, {"type", io_type}, {"write", io_write}, {nullptr, nullptr},
};

const luaL_Reg meth[] = {
    {"read", f_read},   {"write", f_write}, {"lines", f_lines},     {"flush", f_flush},
    {"seek", f_seek},   {"close", f_close}, {"setvbuf", f_setvbuf}, {nullptr, nullptr},
};

const luaL_Reg metameth[] = {
    {"__index", nullptr}, {"__gc", f_gc}, {"__close", f_gc}, {"__tostring", f_tostring}, {nullptr, nullptr},
};

void io_createmeta(lua_State *L) {
  luaL_newmetatable(L, LUA_FILEHANDLE);
  luaL_setfuncs(L, metameth, 0);
  luaL_newlibtable(L, meth);
  luaL_setfuncs(L, meth, 0);
  lua_setfield(L, -2, "__index");
  lua_pop(L, 1);
}

// Adds a standard stream to the library table on top, and as a default file when k is set.
void io_createstdfile(lua_State *L, FILE *f, const char *k, const char *fname) {
  LStream *p = io_newprefile(L);
  p->f = f;
  p->closef = &io_noclose;
  if (k != nullptr) {
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, k);
  }
  lua_setfield(L, -2, fname);
}

}  // namespace

// Opens the io library: returns its table, with stdin, stdout and stderr, and makes stdin and
// stdout the default input and output. Raises only on memory errors.
LUAMOD_API int luaopen_io(lua_State *L) {
  luaL_newlib(L, iolib);
  io_createmeta(L);
  io_createstdfile(L, stdin, IO_INPUT, "stdin");
  io_createstdfile(L, stdout, IO_OUTPUT, "stdout");
  io_createstdfile(L, stderr, nullptr, "stderr");
  return 1;
}
