// vekrun.cpp - Development tool: runs a script, lists its compiled code, or precompiles it.
//
//   vekrun FILE [args]          run FILE (source or precompiled) with the arguments in `arg` and `...`
//   vekrun -e CODE              run CODE
//   vekrun -l FILE              list the instructions of every function of FILE
//   vekrun -c -o OUT [-s] FILE  write FILE precompiled to OUT (-s: without debug information)
//
// A script error prints the message and a traceback on standard error and exits with 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lauxlib.h"
#include "ldebug.h"
#include "lobject.h"
#include "lopcodes.h"
#include "lstate.h"
#include "lua.h"
#include "lualib.h"

namespace {

// Names the tool in the usage text and its own error messages; main points it at the last path
// component of argv[0] before any mode runs.
const char *progname = "vekrun";

void usage() {
  std::fprintf(stderr,
               "usage: %s FILE [args]\n"
               "       %s -e CODE\n"
               "       %s -l FILE\n"
               "       %s -c -o OUT [-s] FILE\n",
               progname, progname, progname, progname);
}

// Message handler: turns the error into its text plus a traceback.
int msghandler(lua_State *L) {
  // Strings and numbers come back as text here; any other error value, such as a table or nil,
  // gives NULL and takes the branch below.
  const char *msg = lua_tostring(L, 1);
  if (msg == NULL) {
    // An object whose __tostring yields a string is reported by that string alone, without a
    // traceback. luaL_callmeta leaves the result on top, where return 1 picks it up.
    if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) return 1;
    msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
  }
  // Level 0 would be this handler itself, so the traceback starts at level 1.
  luaL_traceback(L, L, msg, 1);
  return 1;
}

// Reports a failed load or run (the message is on top) and answers the exit status.
int report(lua_State *L, int status) {
  if (status == LUA_OK) return 0;
  const char *msg = lua_tostring(L, -1);
  // The fallback text keeps a NULL from reaching %s.
  std::fprintf(stderr, "%s\n", msg != NULL ? msg : "(error object is not a string)");
  std::fflush(stderr);
  lua_pop(L, 1);
  return 1;
}

// Calls the function below the `narg` arguments on top with the traceback handler.
int docall(lua_State *L, int narg) {
  // This is the index of the function. With the function at 1 and two arguments the top is 3, so
  // base is 1; inserting the handler there moves the function to 2. The handler has to lie below
  // the function because lua_pcall removes the function and its arguments.
  int base = lua_gettop(L) - narg;
  lua_pushcfunction(L, msghandler);
  lua_insert(L, base);
  // Zero results are kept, so whatever the script returns is dropped. After an error the message
  // sits just above the handler, and removing the handler leaves it on top for report.
  int status = lua_pcall(L, narg, 0, base);
  lua_remove(L, base);
  return status;
}

// Ends the process when no state can be made, so callers use the result unchecked. Each caller
// closes the state itself.
lua_State *newstate() {
  lua_State *L = luaL_newstate();
  if (L == NULL) {
    std::fprintf(stderr, "%s: cannot create state: not enough memory\n", progname);
    std::exit(1);
  }
  // The mask ~0 opens every standard library; 0 leaves none to be merely preloaded.
  luaL_openselectedlibs(L, ~0, 0);
  return L;
}

// The `arg` table: arg[0] is the script, arg[1..] its arguments, negative indices the
// program and the options before the script.
void createargtable(lua_State *L, char **argv, int argc, int script) {
  // These are size hints: the arguments after the script go to the array part, the script and what
  // precedes it to the hash part. For "vekrun FILE x y" argc is 4 and script is 1, giving 2 and 2:
  // arg[-1] is vekrun, arg[0] FILE, arg[1] x and arg[2] y.
  lua_createtable(L, argc - script - 1, script + 1);
  for (int i = 0; i < argc; i++) {
    lua_pushstring(L, argv[i]);
    lua_rawseti(L, -2, i - script);
  }
  lua_setglobal(L, "arg");
}

// A load failure skips the call and leaves its message on the stack, so one report serves both
// kinds of error.
int runfile(char **argv, int argc, int script) {
  lua_State *L = newstate();
  createargtable(L, argv, argc, script);
  int status = luaL_loadfile(L, argv[script]);
  if (status == LUA_OK) {
    int narg = argc - script - 1;
    // Lua guarantees only a small number of free stack slots, so room for a long argument list is
    // reserved before pushing. The extra slots leave space for the handler docall adds.
    luaL_checkstack(L, narg + 3, "too many arguments to script");
    for (int i = script + 1; i < argc; i++) lua_pushstring(L, argv[i]);
    status = docall(L, narg);
  }
  int rc = report(L, status);
  lua_close(L);
  return rc;
}

int runstring(const char *code) {
  lua_State *L = newstate();
  // The leading '=' makes Lua show the rest of the chunk name as it stands in messages, instead of
  // quoting the code.
  int status = luaL_loadbuffer(L, code, std::strlen(code), "=(command line)");
  if (status == LUA_OK) status = docall(L, 0);
  int rc = report(L, status);
  lua_close(L);
  return rc;
}

// ---------------------------------------------------------------------------------------
// Listing.

void printstring(const TString *ts) {
  size_t len;
  // The length is fetched too because a Lua string may contain zero bytes.
  const char *s = getlstr(ts, len);
  std::putchar('"');
  for (size_t i = 0; i < len; i++) {
    // Without the unsigned cast, bytes from 128 up could turn negative and pass the control
    // character test below.
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': std::fputs("\\\"", stdout); break;
      case '\\': std::fputs("\\\\", stdout); break;
      case '\n': std::fputs("\\n", stdout); break;
      case '\r': std::fputs("\\r", stdout); break;
      case '\t': std::fputs("\\t", stdout); break;
      default:
        // Three digits keep a following digit out of the escape: byte 1 followed by '2' prints as
        // \0012, not \12. Bytes from 128 up are written unchanged, so UTF-8 text stays readable.
        if (c < 32 || c == 127) std::printf("\\%03u", c);
        else std::putchar(c);
    }
  }
  std::putchar('"');
}

void printconstant(const Proto *f, int i) {
  // The index comes straight from an instruction operand, so it is checked before k is read.
  if (i < 0 || i >= f->sizek) {
    std::fputs("?", stdout);
    return;
  }
  const TValue *o = &f->k[i];
  switch (ttypetag(o)) {
    case LUA_VNIL: std::fputs("nil", stdout); break;
    case LUA_VFALSE: std::fputs("false", stdout); break;
    case LUA_VTRUE: std::fputs("true", stdout); break;
    case LUA_VNUMINT: std::printf(LUA_INTEGER_FMT, ivalue(o)); break;
    case LUA_VNUMFLT: {
      char buff[64];
      std::snprintf(buff, sizeof(buff), "%.17g", fltvalue(o));
      std::fputs(buff, stdout);
      // A float that printed as digits only gets ".0" to tell it from an integer: 3.0 prints as
      // 3.0, not 3. Forms such as 1e+20 or inf contain other characters and stay as they are.
      if (std::strspn(buff, "-0123456789") == std::strlen(buff)) std::fputs(".0", stdout);
      break;
    }
    case LUA_VSHRSTR:
    case LUA_VLNGSTR: printstring(tsvalue(o)); break;
    default: std::printf("?%d", ttypetag(o)); break;
  }
}

const char *upname(const Proto *f, int i) {
  // Names are debug information, so a stripped chunk shows "-" here.
  if (i < 0 || i >= f->sizeupvalues || f->upvalues[i].name == NULL) return "-";
  return getstr(f->upvalues[i].name);
}

void printcode(const Proto *f) {
  for (int pc = 0; pc < f->sizecode; pc++) {
    Instruction i = f->code[pc];
    OpCode op = GET_OPCODE(i);
    int line = luaG_getfuncline(f, pc);
    // Positions are shown from 1 while pc counts from 0; the jump targets below are converted the
    // same way.
    std::printf("\t%d\t", pc + 1);
    if (line > 0) std::printf("[%d]\t", line);
    else std::fputs("[-]\t", stdout);
    // Tested before the opcode indexes luaP_opnames.
    if (op >= NUM_OPCODES) {
      std::printf("?%d\n", static_cast<int>(op));
      continue;
    }
    std::printf("%-9s\t", luaP_opnames[op]);
    int a = GETARG_A(i), b = GETARG_B(i), c = GETARG_C(i), k = GETARG_k(i);
    switch (getOpMode(op)) {
      case iABC:
        // Immediate operands are shown with their value, not their stored (offset) form.
        switch (op) {
          case OP_ADDIMM: case OP_SHLIMM: case OP_SHRIMM: c = GETARG_sC(i); break;
          case OP_MMBINIMM: case OP_EQIMM: case OP_LTIMM: case OP_LEIMM: case OP_GTIMM: case OP_GEIMM:
            b = GETARG_sB(i);
            break;
          default: break;
        }
        std::printf("%d %d %d%s", a, b, c, k ? "k" : "");
        break;
      case ivABC: std::printf("%d %d %d%s", a, GETARG_vB(i), GETARG_vC(i), k ? "k" : ""); break;
      case iABx: std::printf("%d %d", a, GETARG_Bx(i)); break;
      case iAsBx: std::printf("%d %d", a, GETARG_sBx(i)); break;
      case iAx: std::printf("%d", GETARG_Ax(i)); break;
      case isJ: std::printf("%d", GETARG_sJ(i)); break;
    }
    // A few comments that make listings readable.
    switch (op) {
      case OP_LOADK: std::fputs("\t; ", stdout); printconstant(f, GETARG_Bx(i)); break;
      case OP_GETUPVAL:
      case OP_SETUPVAL: std::printf("\t; %s", upname(f, b)); break;
      case OP_GETTABUP: std::printf("\t; %s ", upname(f, b)); printconstant(f, c); break;
      case OP_SETTABUP: std::printf("\t; %s ", upname(f, a)); printconstant(f, b); break;
      case OP_GETFIELD:
      case OP_SELF: std::fputs("\t; ", stdout); printconstant(f, c); break;
      case OP_SETFIELD: std::fputs("\t; ", stdout); printconstant(f, b); break;
      case OP_EQK:
      case OP_MMBINK: std::fputs("\t; ", stdout); printconstant(f, b); break;
      case OP_ADDK: case OP_SUBK: case OP_MULK: case OP_MODK: case OP_POWK:
      case OP_DIVK: case OP_IDIVK: case OP_BANDK: case OP_BORK: case OP_BXORK:
        std::fputs("\t; ", stdout);
        printconstant(f, c);
        break;
      // The offset counts from the instruction after the jump, and the listing counts from 1,
      // hence 2. At pc 4, shown as 5, an offset of 3 leads to index 8, shown as 9.
      case OP_JMP: std::printf("\t; to %d", pc + GETARG_sJ(i) + 2); break;
      case OP_FORLOOP:
      // Loop instructions store the backward distance as a positive number: at pc 9 a Bx of 4
      // gives 7.
      case OP_TFORLOOP: std::printf("\t; to %d", pc - GETARG_Bx(i) + 2); break;
      // One more than a plain jump, because skipping the loop also passes over its closing loop
      // instruction.
      case OP_FORPREP: std::printf("\t; exit to %d", pc + GETARG_Bx(i) + 3); break;
      case OP_TFORPREP: std::printf("\t; to %d", pc + GETARG_Bx(i) + 2); break;
      // This number is a 0-based index into the p array of this function, not a position in the
      // whole listing.
      case OP_CLOSURE: std::printf("\t; function %d", GETARG_Bx(i)); break;
      default: break;
    }
    std::putchar('\n');
  }
}

void printfunction(const Proto *f, bool main) {
  const char *source = f->source != NULL ? getstr(f->source) : "=?";
  // Lua marks a file name with '@' and a literal name with '='; the mark is dropped. A stripped
  // chunk has no source and shows "?".
  if (*source == '@' || *source == '=') source++;
  std::printf("\n%s <%s:%d,%d> (%d instruction%s)\n", main ? "main" : "function", source, f->linedefined,
              f->lastlinedefined, f->sizecode, f->sizecode == 1 ? "" : "s");
  std::printf("%d%s param%s, %d slot%s, %d upvalue%s, %d local%s, %d constant%s, %d function%s\n",
              f->numparams, isvararg(f) ? "+" : "", f->numparams == 1 ? "" : "s", f->maxstacksize,
              f->maxstacksize == 1 ? "" : "s", f->sizeupvalues, f->sizeupvalues == 1 ? "" : "s",
              f->sizelocvars, f->sizelocvars == 1 ? "" : "s", f->sizek, f->sizek == 1 ? "" : "s", f->sizep,
              f->sizep == 1 ? "" : "s");
  printcode(f);
  // Nested functions follow their parent depth first, so a child's own children come before its
  // next sibling.
  for (int i = 0; i < f->sizep; i++) printfunction(f->p[i], false);
}

int listfile(const char *file) {
  lua_State *L = newstate();
  int status = luaL_loadfile(L, file);
  if (status == LUA_OK) {
    // top points one past the last value, so the loaded main function is just below it. It is only
    // read, not run.
    const Proto *f = getproto(s2v(L->top.p - 1));
    printfunction(f, true);
    std::fflush(stdout);
  }
  int rc = report(L, status);
  lua_close(L);
  return rc;
}

// ---------------------------------------------------------------------------------------
// Precompiling. The chunk goes to a temporary file that replaces OUT only when complete.

int filewriter(lua_State *L, const void *p, size_t size, void *ud) {
  (void)L;
  // A call without a block has nothing to write and counts as success.
  if (p == NULL) return 0;
  // The block is written as one item, so a short write gives 0 and the nonzero answer stops the
  // dump.
  return std::fwrite(p, size, 1, static_cast<FILE *>(ud)) == 1 ? 0 : 1;
}

int compilefile(const char *file, const char *out, int strip) {
  lua_State *L = newstate();
  int status = luaL_loadfile(L, file);
  if (status != LUA_OK) {
    int rc = report(L, status);
    lua_close(L);
    return rc;
  }
  // The temporary file stands beside OUT, so the rename replaces OUT within one directory.
  std::string tmp = std::string(out) + ".tmp";
  FILE *fp = std::fopen(tmp.c_str(), "wb");
  if (fp == NULL) {
    std::fprintf(stderr, "%s: cannot open %s\n", progname, tmp.c_str());
    lua_close(L);
    return 1;
  }
  int werr = lua_dump(L, filewriter, fp, strip);
  werr |= std::ferror(fp);
  // Buffered data may fail to reach the disk only at the close, so its result counts as well, and
  // the rename waits for it.
  werr |= std::fclose(fp) != 0;
  if (werr == 0 && std::rename(tmp.c_str(), out) != 0) werr = 1;
  if (werr != 0) {
    // On failure the partial file goes.
    std::remove(tmp.c_str());
    std::fprintf(stderr, "%s: cannot write %s\n", progname, out);
  }
  lua_close(L);
  return werr != 0 ? 1 : 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc > 0 && argv[0] != NULL && argv[0][0] != '\0') {
    const char *slash = std::strrchr(argv[0], '/');
    progname = slash != NULL ? slash + 1 : argv[0];
  }
  if (argc < 2) {
    usage();
    return 1;
  }
  if (std::strcmp(argv[1], "-e") == 0) {
    if (argc != 3) {
      usage();
      return 1;
    }
    return runstring(argv[2]);
  }
  if (std::strcmp(argv[1], "-l") == 0) {
    if (argc != 3) {
      usage();
      return 1;
    }
    return listfile(argv[2]);
  }
  if (std::strcmp(argv[1], "-c") == 0) {
    const char *out = NULL, *file = NULL;
    int strip = 0;
    // Options and FILE may come in any order, and the last -o wins. A second file, an unknown
    // option or an -o with nothing after it ends in the usage text.
    for (int i = 2; i < argc; i++) {
      if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) out = argv[++i];
      else if (std::strcmp(argv[i], "-s") == 0) strip = 1;
      else if (file == NULL && argv[i][0] != '-') file = argv[i];
      else {
        usage();
        return 1;
      }
    }
    if (out == NULL || file == NULL) {
      usage();
      return 1;
    }
    return compilefile(file, out, strip);
  }
  // Unknown options stop here, but a lone "-" goes on to runfile as a file name.
  if (argv[1][0] == '-' && argv[1][1] != '\0') {
    usage();
    return 1;
  }
  return runfile(argv, argc, 1);
}
