// lundump.cpp - Reads precompiled chunks and verifies every prototype before it can run.
//
// Chunks come from outside (files, other players), so nothing read here is trusted: counts
// never size an allocation beyond what the input has actually delivered, and every loaded
// function passes a verifier that rejects any code able to reach outside its frame, its
// constants, its upvalues or its code.
#include <cstring>

#include "ldebug.h"
#include "ldo.h"
#include "lfunc.h"
#include "lgc.h"
#include "lmem.h"
#include "lobject.h"
#include "lopcodes.h"
#include "lstate.h"
#include "lstring.h"
#include "ltable.h"
#include "ltm.h"
#include "lundump.h"

namespace {

// Reasons given in "bad binary format (...)" messages.
const char *const R_TRUNCATED = "truncated chunk";
const char *const R_TRUNCFIXED = "truncated fixed buffer";
const char *const R_OVERFLOW = "integer overflow";
const char *const R_STRINDEX = "invalid string index";
const char *const R_CONSTANT = "invalid constant";
const char *const R_CONSTSTR = "bad format for constant string";
const char *const R_CORRUPTED = "corrupted chunk";
const char *const R_STRING = "malformed string";
const char *const R_NESTING = "functions nested too deeply";
const char *const R_MISALIGNED = "misaligned fixed buffer";
const char *const R_HEADER = "bad function header";
const char *const R_UPVALUES = "bad upvalue description";
const char *const R_OPCODE = "bad opcode";
const char *const R_REGISTER = "register out of range";
const char *const R_KINDEX = "constant index out of range";
const char *const R_KTYPE = "constant of wrong type";
const char *const R_UPINDEX = "upvalue index out of range";
const char *const R_PINDEX = "prototype index out of range";
const char *const R_JUMP = "jump out of range";
const char *const R_EXTRAARG = "missing extra argument";
const char *const R_RETURN = "missing final return";
const char *const R_SEQUENCE = "bad instruction sequence";
const char *const R_VARARG = "bad vararg use";
const char *const R_CLOSE = "bad closing of variables";
const char *const R_EVENT = "bad metamethod event";
const char *const R_TABLE = "table register expected";
const char *const R_LINES = "bad line information";
const char *const R_LOCALS = "bad local variables";

// Arrays whose length comes from the chunk start this small and double as their contents
// actually arrive, so a short chunk claiming huge counts cannot cause a huge allocation.
constexpr int FIRST_GROWTH = 64;

struct LoadState {
  lua_State *L;
  ZIO *Z;
  const char *name;
  Table *h;          // anchor table: numbered strings and the closure
  lua_Unsigned nstr; // strings numbered so far
  size_t offset;     // bytes consumed, counted from the escape byte
  int fixed;
  int depth;         // nesting of function records
};

[[noreturn]] void error(LoadState *S, const char *why) {
  luaO_pushfstring(S->L, "%s: bad binary format (%s)", S->name, why);
  luaD_throw(S->L, LUA_ERRSYNTAX);
}

void loadBlock(LoadState *S, void *b, size_t size) {
  if (size == 0) return;
  if (luaZ_read(S->Z, b, size) != 0) error(S, R_TRUNCATED);
  S->offset += size;
}

// Bytes that can be read at once from the current block (refilling it when empty); 0 at the
// end of the stream.
size_t available(LoadState *S) {
  ZIO *z = S->Z;
  if (z->n == 0) {
    if (luaZ_fill(z) == EOZ) return 0;
    z->n++; // luaZ_fill consumed the block's first byte: put it back
    z->p--;
  }
  return z->n;
}

const void *getAddr(LoadState *S, size_t size) {
  const void *p = luaZ_getaddr(S->Z, size);
  if (p == NULL) error(S, R_TRUNCFIXED);
  S->offset += size;
  return p;
}

void loadAlign(LoadState *S, unsigned align) {
  unsigned padding = align - cast_uint(S->offset % align);
  if (padding < align) {
    char skip[8];
    loadBlock(S, skip, padding);
  }
}

lu_byte loadByte(LoadState *S) {
  int b = zgetc(S->Z);
  if (b == EOZ) error(S, R_TRUNCATED);
  S->offset++;
  return cast_byte(b);
}

lua_Unsigned loadVarint(LoadState *S, lua_Unsigned limit) {
  lua_Unsigned x = 0;
  int b;
  limit >>= 7;
  do {
    b = loadByte(S);
    if (x > limit) error(S, R_OVERFLOW);
    x = (x << 7) | cast(lua_Unsigned, b & 0x7f);
  } while ((b & 0x80) != 0);
  return x;
}

int loadInt(LoadState *S) { return cast_int(loadVarint(S, cast(lua_Unsigned, INT_MAX))); }

size_t loadSize(LoadState *S) { return cast_sizet(loadVarint(S, cast(lua_Unsigned, MAX_SIZE))); }

lua_Integer loadInteger(LoadState *S) {
  lua_Unsigned cx = loadVarint(S, ~cast(lua_Unsigned, 0));
  return l_castU2S((cx >> 1) ^ (0u - (cx & 1)));
}

lua_Number loadNumber(LoadState *S) {
  lua_Number x;
  loadBlock(S, &x, sizeof(x));
  return x;
}

// Makes room for element i of a prototype array whose final length is n. The array and its
// size field are the prototype's own, updated together only after a successful resize, so a
// collection or an error at any point frees exactly what exists. New elements get `init`.
template <typename T, typename Init>
void growFor(LoadState *S, T *&arr, int &size, int i, int n, Init init) {
  if (i < size) return;
  int nsize = (size < FIRST_GROWTH) ? FIRST_GROWTH : (size <= n / 2 ? size * 2 : n);
  if (nsize > n) nsize = n;
  T *na = cast(T *, luaM_saferealloc_(S->L, arr, cast_sizet(size) * sizeof(T), cast_sizet(nsize) * sizeof(T)));
  for (int j = size; j < nsize; j++) init(na[j]);
  arr = na;
  size = nsize;
}

// A temporary byte buffer in the state's memory, freed however the load ends.
struct TempBuf {
  lua_State *L;
  char *p = nullptr;
  size_t size = 0;
  explicit TempBuf(lua_State *l) : L(l) {}
  ~TempBuf() {
    if (p != nullptr) luaM_freemem(L, p, size);
  }
  TempBuf(const TempBuf &) = delete;
  TempBuf &operator=(const TempBuf &) = delete;
};

// Reads `size` bytes that do not lie in the current block, growing the buffer only as the
// bytes arrive. Returns the bytes (owned by buf).
char *loadScattered(LoadState *S, TempBuf &buf, size_t size) {
  size_t done = 0;
  while (done < size) {
    size_t avail = available(S);
    if (avail == 0) error(S, R_TRUNCATED);
    size_t take = size - done < avail ? size - done : avail;
    if (done + take > buf.size) {
      size_t nsize = buf.size < 1024 ? 1024 : buf.size;
      while (nsize < done + take) nsize = (nsize <= MAX_SIZE / 2) ? nsize * 2 : MAX_SIZE;
      if (nsize > size) nsize = size;
      buf.p = luaM_reallocvchar(S->L, buf.p, buf.size, nsize);
      buf.size = nsize;
    }
    loadBlock(S, buf.p + done, take);
    done += take;
  }
  return buf.p;
}

// Where a loaded string goes: a string field of `owner`, or a constant slot of `owner`.
struct StrDest {
  TString **field;
  TValue *slot;
};

void storeString(LoadState *S, GCObject *owner, StrDest d, TString *ts) {
  if (d.field != NULL) *d.field = ts;
  else setsvalue2n(S->L, d.slot, ts);
  if (ts != NULL && isblack(owner) && iswhite(ts)) luaC_barrier_(S->L, owner, obj2gco(ts));
}

// Reads a string into its destination. The string is stored there as soon as it exists, so
// it is reachable while it is numbered (which allocates) or while its bytes are read.
// Returns 0 for an absent string, 1 otherwise.
int loadString(LoadState *S, GCObject *owner, StrDest d) {
  lua_State *L = S->L;
  size_t size = loadSize(S);
  if (size == 0) {
    lua_Unsigned idx = loadVarint(S, ~cast(lua_Unsigned, 0));
    if (idx == 0) {
      if (d.field != NULL) *d.field = NULL;
      return 0;
    }
    TValue stv;
    if (idx > S->nstr || !ttisstring((luaH_getint(S->h, l_castU2S(idx), &stv), &stv)))
      error(S, R_STRINDEX);
    storeString(S, owner, d, tsvalue(&stv));
    return 1;
  }
  size_t l = size - 1;
  TString *ts;
  if (l <= LUAI_MAXSHORTLEN) {
    char buff[LUAI_MAXSHORTLEN + 1];
    loadBlock(S, buff, size);
    if (buff[l] != '\0') error(S, R_STRING);
    ts = luaS_newlstr(L, buff, l);
    storeString(S, owner, d, ts);
  } else if (S->fixed) {
    const char *s = cast(const char *, getAddr(S, size));
    if (s[l] != '\0') error(S, R_STRING);
    ts = luaS_newextlstr(L, s, l, NULL, NULL);
    storeString(S, owner, d, ts);
  } else if (available(S) >= size) {
    ts = luaS_createlngstrobj(L, l);
    storeString(S, owner, d, ts);
    loadBlock(S, getlngstr(ts), size); // the bytes and the terminating zero
    if (getlngstr(ts)[l] != '\0') error(S, R_STRING);
  } else {
    TempBuf buf(L);
    const char *s = loadScattered(S, buf, size);
    if (s[l] != '\0') error(S, R_STRING);
    ts = luaS_newlstr(L, s, l);
    storeString(S, owner, d, ts);
  }
  S->nstr++;
  TValue sv;
  setsvalue(L, &sv, ts);
  luaH_setint(L, S->h, l_castU2S(S->nstr), &sv);
  luaC_barrierback(L, obj2gco(S->h), &sv);
  return 1;
}

void loadFunction(LoadState *S, Proto *f);

// Code (and, below, the line lists) point into the buffer in fixed mode. Instructions must
// be read at 4-byte boundaries; a buffer placed at an odd address gets its code copied and
// the prototype loses the fixed flag, since the flag covers code and line lists together.
void loadCode(LoadState *S, Proto *f) {
  int n = loadInt(S);
  loadAlign(S, sizeof(Instruction));
  if (n == 0) return;
  if (f->flag & PF_FIXED) {
    const void *p = getAddr(S, cast_sizet(n) * sizeof(Instruction));
    if (reinterpret_cast<uintptr_t>(p) % alignof(Instruction) == 0) {
      f->code = cast(Instruction *, const_cast<void *>(p));
      f->sizecode = n;
      return;
    }
    f->flag &= cast_byte(~PF_FIXED);
    f->code = luaM_newvectorchecked(S->L, n, Instruction);
    f->sizecode = n;
    std::memcpy(f->code, p, cast_sizet(n) * sizeof(Instruction));
    return;
  }
  int done = 0;
  while (done < n) {
    growFor(S, f->code, f->sizecode, done, n, [](Instruction &i) { i = 0; });
    loadBlock(S, f->code + done, cast_sizet(f->sizecode - done) * sizeof(Instruction));
    done = f->sizecode;
  }
}

void loadConstants(LoadState *S, Proto *f) {
  int n = loadInt(S);
  for (int i = 0; i < n; i++) {
    // Slots are nil until read, so a collection meanwhile sees only valid values.
    growFor(S, f->k, f->sizek, i, n, [](TValue &v) { setnilvalue(&v); });
    TValue *o = &f->k[i];
    int t = loadByte(S);
    switch (t) {
      case LUA_VNIL: setnilvalue(o); break;
      case LUA_VFALSE: setbfvalue(o); break;
      case LUA_VTRUE: setbtvalue(o); break;
      case LUA_VNUMFLT: setfltvalue(o, loadNumber(S)); break;
      case LUA_VNUMINT: setivalue(o, loadInteger(S)); break;
      case LUA_VSHRSTR:
      case LUA_VLNGSTR:
        if (!loadString(S, obj2gco(f), StrDest{NULL, o})) error(S, R_CONSTSTR);
        break;
      default: error(S, R_CONSTANT);
    }
  }
}

void loadUpvalues(LoadState *S, Proto *f) {
  int n = loadInt(S);
  if (n > MAXUPVAL) error(S, R_UPVALUES); // a closure counts its upvalues in one byte
  if (n == 0) return;
  f->upvalues = luaM_newvectorchecked(S->L, n, Upvaldesc);
  f->sizeupvalues = n;
  for (int i = 0; i < n; i++) f->upvalues[i].name = NULL;
  for (int i = 0; i < n; i++) {
    f->upvalues[i].instack = loadByte(S);
    f->upvalues[i].idx = loadByte(S);
    f->upvalues[i].kind = loadByte(S);
  }
}

void loadProtos(LoadState *S, Proto *f) {
  int n = loadInt(S);
  for (int i = 0; i < n; i++) {
    growFor(S, f->p, f->sizep, i, n, [](Proto *&p) { p = NULL; });
    f->p[i] = luaF_newproto(S->L);
    luaC_objbarrier(S->L, f, f->p[i]);
    loadFunction(S, f->p[i]);
  }
}

void loadDebug(LoadState *S, Proto *f) {
  lua_State *L = S->L;
  int n = loadInt(S);
  // Line lists describe the code: one byte per instruction, and no more absolute entries
  // than instructions. Checking this first also bounds their allocation by the code read.
  if (n != 0 && n != f->sizecode) error(S, R_LINES);
  if (n > 0) {
    if (f->flag & PF_FIXED) {
      f->lineinfo = cast(ls_byte *, const_cast<void *>(getAddr(S, cast_sizet(n))));
      f->sizelineinfo = n;
    } else {
      f->lineinfo = luaM_newvectorchecked(L, n, ls_byte);
      f->sizelineinfo = n;
      loadBlock(S, f->lineinfo, cast_sizet(n));
    }
  }
  n = loadInt(S);
  if (n > f->sizelineinfo) error(S, R_LINES);
  if (n > 0) {
    loadAlign(S, sizeof(int));
    if (f->flag & PF_FIXED) {
      const void *p = getAddr(S, cast_sizet(n) * sizeof(AbsLineInfo));
      if (reinterpret_cast<uintptr_t>(p) % alignof(AbsLineInfo) != 0) error(S, R_MISALIGNED);
      f->abslineinfo = cast(AbsLineInfo *, const_cast<void *>(p));
      f->sizeabslineinfo = n;
    } else {
      f->abslineinfo = luaM_newvectorchecked(L, n, AbsLineInfo);
      f->sizeabslineinfo = n;
      loadBlock(S, f->abslineinfo, cast_sizet(n) * sizeof(AbsLineInfo));
    }
  }
  n = loadInt(S);
  for (int i = 0; i < n; i++) {
    growFor(S, f->locvars, f->sizelocvars, i, n, [](LocVar &v) {
      v.varname = NULL;
      v.startpc = v.endpc = 0;
    });
    if (!loadString(S, obj2gco(f), StrDest{&f->locvars[i].varname, NULL})) error(S, R_LOCALS);
    f->locvars[i].startpc = loadInt(S);
    f->locvars[i].endpc = loadInt(S);
  }
  n = loadInt(S);
  if (n != 0) { // the count only says whether names follow
    for (int i = 0; i < f->sizeupvalues; i++)
      loadString(S, obj2gco(f), StrDest{&f->upvalues[i].name, NULL});
  }
}

void verifyFunction(LoadState *S, const Proto *f);

void loadFunction(LoadState *S, Proto *f) {
  // Function records nest recursively: a crafted chain must not exhaust the native stack.
  // Source text cannot nest functions this deep either.
  if (++S->depth > LUAI_MAXCCALLS) error(S, R_NESTING);
  f->linedefined = loadInt(S);
  f->lastlinedefined = loadInt(S);
  f->numparams = loadByte(S);
  f->flag = loadByte(S);
  if (S->fixed) f->flag |= PF_FIXED;
  else f->flag &= cast_byte(~PF_FIXED);
  f->maxstacksize = loadByte(S);
  loadCode(S, f);
  loadConstants(S, f);
  loadUpvalues(S, f);
  loadProtos(S, f);
  loadString(S, obj2gco(f), StrDest{&f->source, NULL});
  loadDebug(S, f);
  verifyFunction(S, f);
  S->depth--;
}

void checkLiteral(LoadState *S, const char *s, const char *msg) {
  char buff[sizeof(LUA_SIGNATURE) + sizeof(LUAC_DATA)];
  size_t len = strlen(s);
  loadBlock(S, buff, len);
  if (memcmp(s, buff, len) != 0) error(S, msg);
}

void checkSize(LoadState *S, size_t size, const char *tname) {
  if (loadByte(S) != size) error(S, luaO_pushfstring(S->L, "%s size mismatch", tname));
}

void checkHeader(LoadState *S) {
  checkLiteral(S, &LUA_SIGNATURE[1], "not a binary chunk"); // the escape byte was read already
  if (loadByte(S) != LUAC_VERSION) error(S, "version mismatch");
  if (loadByte(S) != LUAC_FORMAT) error(S, "format mismatch");
  checkLiteral(S, LUAC_DATA, R_CORRUPTED);
  int i;
  Instruction ins;
  lua_Integer li;
  lua_Number ln;
  checkSize(S, sizeof(i), "int");
  loadBlock(S, &i, sizeof(i));
  if (i != LUAC_INT) error(S, "int format mismatch");
  checkSize(S, sizeof(ins), "instruction");
  loadBlock(S, &ins, sizeof(ins));
  if (ins != LUAC_INST) error(S, "instruction format mismatch");
  checkSize(S, sizeof(li), "Lua integer");
  loadBlock(S, &li, sizeof(li));
  if (li != LUAC_INT) error(S, "Lua integer format mismatch");
  checkSize(S, sizeof(ln), "Lua number");
  loadBlock(S, &ln, sizeof(ln));
  if (ln != LUAC_NUM) error(S, "Lua number format mismatch");
}

// ---------------------------------------------------------------------------------------
// Verification.
//
// The interpreter trusts its code: operands index registers, constants, upvalues and
// nested prototypes without checks, jumps are taken blindly, paired instructions are
// assumed present. The checks below restore exactly those assumptions, in the form the
// compiler guarantees them, so a chunk that passes cannot make the interpreter touch memory
// outside the function's frame and arrays.

// A register set of one bit per register (registers are 0..255).
struct RegSet {
  uint64_t w[4];
};

inline void rs_clear(RegSet &s, int r) {
  if (r < 256) s.w[r >> 6] &= ~(uint64_t(1) << (r & 63));
}
inline void rs_clearfrom(RegSet &s, int first, int count) {
  for (int r = first; r < first + count && r < 256; r++) rs_clear(s, r);
}
inline void rs_set(RegSet &s, int r) { s.w[r >> 6] |= uint64_t(1) << (r & 63); }
inline bool rs_has(const RegSet &s, int r) { return r < 256 && ((s.w[r >> 6] >> (r & 63)) & 1); }

// A scratch array in the state's memory, freed however verification ends.
template <typename T>
struct TempArray {
  lua_State *L;
  T *p = nullptr;
  int n = 0;
  TempArray(lua_State *l, int count) : L(l) {
    p = luaM_newvectorchecked(L, count, T);
    n = count;
  }
  ~TempArray() {
    if (p != nullptr) luaM_freearray(L, p, cast_sizet(n));
  }
  TempArray(const TempArray &) = delete;
  TempArray &operator=(const TempArray &) = delete;
  T &operator[](int i) { return p[i]; }
};

inline bool isArith(OpCode op) { return op >= OP_ADDIMM && op <= OP_SHR; }

// The metamethod fallback that completes a two-operand arithmetic instruction: its operand
// form (immediate, constant or register) matches the arithmetic's.
inline OpCode fallbackOf(OpCode op) {
  if (op == OP_ADDIMM || op == OP_SHLIMM || op == OP_SHRIMM) return OP_MMBINIMM;
  if (op >= OP_ADDK && op <= OP_BXORK) return OP_MMBINK;
  return OP_MMBIN;
}
inline bool isTest(OpCode op) { return op >= OP_EQ && op <= OP_TESTSET; }

// Instructions that leave the top after their results for the next instruction to use.
inline bool isOutTop(Instruction i) {
  OpCode op = GET_OPCODE(i);
  return ((op == OP_CALL || op == OP_VARARG) && GETARG_C(i) == 0) || op == OP_TAILCALL;
}

struct Verifier {
  LoadState *S;
  const Proto *f;
  int ms;           // frame size
  int n;            // instructions
  bool hidvararg;   // extra arguments stay hidden below the frame
  bool tabvararg;   // extra arguments come as a table in register numparams
  bool needclose;   // the function captures registers or has to-be-closed variables

  [[noreturn]] void fail(const char *why) { error(S, why); }
  void reg(int r) {
    if (r >= ms) fail(R_REGISTER);
  }
  // Registers first .. first+count-1 (count may be 0: then first may equal the frame size).
  void regs(int first, int count) {
    if (first + count > ms || first > ms) fail(R_REGISTER);
  }
  void kidx(int k) {
    if (k >= f->sizek) fail(R_KINDEX);
  }
  void kshort(int k) {
    kidx(k);
    if (!ttisshrstring(&f->k[k])) fail(R_KTYPE);
  }
  void rk(int c, int isk) {
    if (isk) kidx(c);
    else reg(c);
  }
  void upv(int u) {
    if (u >= f->sizeupvalues) fail(R_UPINDEX);
  }
  void inside(long t) {
    if (t < 0 || t >= n) fail(R_JUMP);
  }
  Instruction next(int pc, OpCode want) {
    if (pc + 1 >= n || GET_OPCODE(f->code[pc + 1]) != want) fail(want == OP_EXTRAARG ? R_EXTRAARG : R_SEQUENCE);
    return f->code[pc + 1];
  }
};

constexpr int NO_SUCC = INT_MIN;

// Instructions that may run after instruction pc: up to two, NO_SUCC for none. out[0] is
// pc + 1 exactly when the instruction can fall through.
void successors(const Proto *f, int pc, int out[2]) {
  Instruction i = f->code[pc];
  OpCode op = GET_OPCODE(i);
  out[0] = pc + 1;
  out[1] = NO_SUCC;
  switch (op) {
    case OP_JMP: out[0] = pc + 1 + GETARG_sJ(i); break;
    case OP_RETURN:
    case OP_RETURN0:
    case OP_RETURN1:
    case OP_TAILCALL: out[0] = NO_SUCC; break;
    case OP_LOADFALSESKIP:
    case OP_LOADKX:
    case OP_NEWTABLE: out[0] = pc + 2; break;
    case OP_SETLIST:
      if (GETARG_k(i)) out[0] = pc + 2;
      break;
    case OP_FORLOOP:
    case OP_TFORLOOP: out[1] = pc + 1 - GETARG_Bx(i); break;
    case OP_FORPREP: out[1] = pc + 2 + GETARG_Bx(i); break;
    case OP_TFORPREP: out[0] = pc + 1 + GETARG_Bx(i); break;
    default:
      if (isTest(op) || isArith(op)) out[1] = pc + 2;
      break;
  }
}

void verifyInstruction(Verifier &V, int pc) {
  const Proto *f = V.f;
  Instruction i = f->code[pc];
  int op = GET_OPCODE(i);
  if (op >= NUM_OPCODES) V.fail(R_OPCODE);
  int a = GETARG_A(i), b = GETARG_B(i), c = GETARG_C(i), k = GETARG_k(i);
  switch (cast(OpCode, op)) {
    case OP_MOVE:
    case OP_UNM:
    case OP_BNOT:
    case OP_NOT:
    case OP_LEN:
    case OP_TESTSET: V.reg(a); V.reg(b); break;
    case OP_LOADINT:
    case OP_LOADFLT:
    case OP_LOADFALSE:
    case OP_LOADFALSESKIP:
    case OP_LOADTRUE:
    case OP_TEST:
    case OP_EQIMM:
    case OP_LTIMM:
    case OP_LEIMM:
    case OP_GTIMM:
    case OP_GEIMM: V.reg(a); break;
    case OP_LOADK: V.reg(a); V.kidx(GETARG_Bx(i)); break;
    case OP_LOADKX: V.reg(a); V.kidx(GETARG_Ax(V.next(pc, OP_EXTRAARG))); break;
    case OP_LOADNIL: V.regs(a, b + 1); break;
    case OP_GETUPVAL:
    case OP_SETUPVAL: V.reg(a); V.upv(b); break;
    case OP_GETTABUP: V.reg(a); V.upv(b); V.kshort(c); break;
    case OP_GETTABLE: V.reg(a); V.reg(b); V.reg(c); break;
    case OP_GETINDEX: V.reg(a); V.reg(b); break;
    case OP_GETFIELD: V.reg(a); V.reg(b); V.kshort(c); break;
    case OP_SETTABUP: V.upv(a); V.kshort(b); V.rk(c, k); break;
    case OP_SETTABLE: V.reg(a); V.reg(b); V.rk(c, k); break;
    case OP_SETINDEX: V.reg(a); V.rk(c, k); break;
    case OP_SETFIELD: V.reg(a); V.kshort(b); V.rk(c, k); break;
    case OP_NEWTABLE: {
      V.reg(a);
      Instruction x = V.next(pc, OP_EXTRAARG); // always skipped, whatever k says
      // The sizes must stay within what the table code can represent: 2^30 hash entries,
      // and an array size that fits an int.
      if (GETARG_vB(i) > 31) V.fail(R_SEQUENCE);
      if (k && GETARG_Ax(x) > (INT_MAX >> 10) - 1) V.fail(R_SEQUENCE);
      break;
    }
    case OP_SELF: V.regs(a, 2); V.reg(b); V.kshort(c); break;
    case OP_ADDK:
    case OP_SUBK:
    case OP_MULK:
    case OP_MODK:
    case OP_POWK:
    case OP_DIVK:
    case OP_IDIVK:
      V.reg(a);
      V.reg(b);
      V.kidx(c);
      if (!ttisnumber(&f->k[c])) V.fail(R_KTYPE);
      break;
    case OP_BANDK:
    case OP_BORK:
    case OP_BXORK:
      V.reg(a);
      V.reg(b);
      V.kidx(c);
      if (!ttisinteger(&f->k[c])) V.fail(R_KTYPE);
      break;
    case OP_ADDIMM:
    case OP_SHLIMM:
    case OP_SHRIMM: V.reg(a); V.reg(b); break;
    case OP_ADD:
    case OP_SUB:
    case OP_MUL:
    case OP_MOD:
    case OP_POW:
    case OP_DIV:
    case OP_IDIV:
    case OP_BAND:
    case OP_BOR:
    case OP_BXOR:
    case OP_SHL:
    case OP_SHR: V.reg(a); V.reg(b); V.reg(c); break;
    case OP_MMBIN:
    case OP_MMBINIMM:
    case OP_MMBINK:
      V.reg(a);
      if (op == OP_MMBIN) V.reg(b);
      if (op == OP_MMBINK) V.kidx(b);
      if (c < TM_ADD || c > TM_SHR) V.fail(R_EVENT);
      // The result goes to register A of the instruction before, which must be the
      // arithmetic instruction this one completes.
      if (pc == 0 || !isArith(GET_OPCODE(f->code[pc - 1])) || fallbackOf(GET_OPCODE(f->code[pc - 1])) != op)
        V.fail(R_SEQUENCE);
      break;
    case OP_CONCAT:
      if (b < 1) V.fail(R_SEQUENCE);
      V.regs(a, b);
      break;
    case OP_CLOSE:
      if (a > V.ms) V.fail(R_REGISTER);
      break;
    case OP_TBC: V.reg(a); break;
    case OP_JMP: break; // target checked with the successors
    case OP_EQ:
    case OP_LT:
    case OP_LE: V.reg(a); V.reg(b); break;
    case OP_EQK: V.reg(a); V.kidx(b); break;
    case OP_CALL:
      V.reg(a);
      if (b > 0) V.regs(a, b);
      if (c > 0) V.regs(a, c - 1);
      break;
    case OP_TAILCALL:
      V.reg(a);
      if (b > 0) V.regs(a, b);
      break;
    case OP_RETURN:
      if (b > 0) V.regs(a, b - 1);
      else V.reg(a);
      break;
    case OP_RETURN0:
      if (a > V.ms) V.fail(R_REGISTER);
      break;
    case OP_RETURN1: V.reg(a); break;
    case OP_FORLOOP:
    case OP_FORPREP: V.regs(a, 3); break;
    case OP_TFORPREP: {
      V.regs(a, 4);
      long t = long(pc) + 1 + GETARG_Bx(i);
      V.inside(t);
      // The interpreter goes straight into the generic-for call at the target.
      Instruction x = f->code[t];
      if (GET_OPCODE(x) != OP_TFORCALL || GETARG_A(x) != a) V.fail(R_SEQUENCE);
      break;
    }
    case OP_TFORCALL: {
      V.regs(a, 6); // the call uses R[A+3] .. R[A+5]
      V.regs(a + 3, c);
      // ... and runs the loop test that follows at once.
      Instruction x = V.next(pc, OP_TFORLOOP);
      if (GETARG_A(x) != a) V.fail(R_SEQUENCE);
      break;
    }
    case OP_TFORLOOP: V.regs(a, 4); break;
    case OP_SETLIST: {
      int vb = GETARG_vB(i);
      if (vb > 0) V.regs(a, vb + 1);
      else V.reg(a);
      if (k && GETARG_Ax(V.next(pc, OP_EXTRAARG)) > (INT_MAX >> 10) - 1) V.fail(R_SEQUENCE);
      break;
    }
    case OP_CLOSURE:
      V.reg(a);
      if (GETARG_Bx(i) >= f->sizep) V.fail(R_PINDEX);
      break;
    case OP_VARARG:
      V.reg(a);
      if (c > 0) V.regs(a, c - 1);
      if (k) {
        if (!V.tabvararg) V.fail(R_VARARG);
        V.reg(b);
      } else if (!V.hidvararg) {
        V.fail(R_VARARG);
      }
      break;
    case OP_GETVARG:
      if (!V.hidvararg) V.fail(R_VARARG);
      V.reg(a);
      V.reg(c);
      break;
    case OP_ERRNNIL:
      V.reg(a);
      if (GETARG_Bx(i) > 0) {
        V.kidx(GETARG_Bx(i) - 1);
        if (!ttisstring(&f->k[GETARG_Bx(i) - 1])) V.fail(R_KTYPE);
      }
      break;
    case OP_VARARGPREP:
      if (pc != 0 || !(V.hidvararg || V.tabvararg)) V.fail(R_VARARG);
      break;
    case OP_EXTRAARG: break; // does nothing when run
  }

  // Tests are always followed by the jump they either take or skip, and two-operand
  // arithmetic by the metamethod fallback that a fast result skips.
  if (isTest(cast(OpCode, op))) V.next(pc, OP_JMP);
  if (isArith(cast(OpCode, op))) V.next(pc, fallbackOf(cast(OpCode, op)));

  // Returns must undo the frame shift of hidden varargs exactly, and must close captured
  // registers and to-be-closed variables: leaving an upvalue open on a dead frame would let
  // it outlive the stack slot it points to.
  if (op == OP_RETURN || op == OP_TAILCALL) {
    int want = V.hidvararg ? f->numparams + 1 : 0;
    if (c != want) V.fail(R_VARARG);
    if (V.needclose && !k) V.fail(R_CLOSE);
  }
  if ((op == OP_RETURN0 || op == OP_RETURN1) && (V.needclose || V.hidvararg)) V.fail(R_CLOSE);
}

// Registers an instruction may overwrite (conservatively: a call clobbers everything from
// its function register up, since the callee's frame starts there).
void clobbered(const Proto *f, int pc, RegSet &s) {
  Instruction i = f->code[pc];
  OpCode op = GET_OPCODE(i);
  int a = GETARG_A(i), b = GETARG_B(i), c = GETARG_C(i);
  switch (op) {
    case OP_LOADNIL: rs_clearfrom(s, a, b + 1); break;
    case OP_SELF: rs_clearfrom(s, a, 2); break;
    case OP_CONCAT: rs_clearfrom(s, a, b); break;
    case OP_CALL:
    case OP_TAILCALL:
    case OP_VARARG:
    case OP_CLOSE: rs_clearfrom(s, a, 256); break;
    case OP_TFORCALL: rs_clearfrom(s, a + 3, 256); break;
    case OP_FORLOOP:
    case OP_FORPREP: rs_clearfrom(s, a, 3); break;
    case OP_TFORPREP:
    case OP_TFORLOOP: rs_clearfrom(s, a, 4); break;
    case OP_MMBIN:
    case OP_MMBINIMM:
    case OP_MMBINK:
      if (pc > 0) rs_clear(s, GETARG_A(f->code[pc - 1]));
      break;
    default:
      if (testAMode(op)) rs_clear(s, a);
      break;
  }
  (void)c;
}

// Runs a forward analysis over the control flow to its fixed point. state[pc] is what holds
// before instruction pc; the caller fills it (the entry state at 0, the "unreached" state
// elsewhere). step(pc, s) turns the state before pc into the state after it; merge(into, from)
// folds that into a successor's state and says whether the successor's state changed.
template <typename T, typename Step, typename Merge>
void flowForward(Verifier &V, TempArray<T> &state, Step step, Merge merge) {
  int n = V.n;
  lua_State *L = V.S->L;
  TempArray<int> work(L, n); // each instruction is queued at most once at a time
  TempArray<char> queued(L, n);
  for (int pc = 0; pc < n; pc++) queued[pc] = 0;
  int top = 0;
  work[top++] = 0;
  queued[0] = 1;
  while (top > 0) {
    int pc = work[--top];
    queued[pc] = 0;
    T out = state[pc];
    step(pc, out);
    int succ[2];
    successors(V.f, pc, succ);
    for (int s : succ) {
      if (s == NO_SUCC || !merge(state[s], out)) continue;
      if (!queued[s]) {
        queued[s] = 1;
        work[top++] = s;
      }
    }
  }
}

// SETLIST stores into R[A] and a vararg expression with k reads the vararg table in R[B]
// without checking that these registers hold tables. Prove it: along every path, the
// register was last written by NEWTABLE (or by the function entry, for the vararg table).
void verifyTables(Verifier &V) {
  const Proto *f = V.f;
  int n = V.n;
  bool any = false;
  for (int pc = 0; pc < n && !any; pc++) {
    OpCode op = GET_OPCODE(f->code[pc]);
    any = op == OP_SETLIST || (op == OP_VARARG && GETARG_k(f->code[pc]));
  }
  if (!any) return;
  TempArray<RegSet> in(V.S->L, n);
  RegSet all;
  std::memset(all.w, 0xff, sizeof(all.w));
  for (int pc = 0; pc < n; pc++) in[pc] = all; // unreached: anything goes (such code never runs)
  std::memset(in[0].w, 0, sizeof(in[0].w));
  flowForward(
      V, in,
      [&](int pc, RegSet &out) {
        clobbered(f, pc, out);
        Instruction i = f->code[pc];
        if (GET_OPCODE(i) == OP_NEWTABLE) rs_set(out, GETARG_A(i));
        if (GET_OPCODE(i) == OP_VARARGPREP && V.tabvararg) rs_set(out, f->numparams);
      },
      [](RegSet &into, const RegSet &from) {
        bool changed = false;
        for (int w = 0; w < 4; w++) {
          uint64_t m = into.w[w] & from.w[w];
          changed |= m != into.w[w];
          into.w[w] = m;
        }
        return changed;
      });
  for (int pc = 0; pc < n; pc++) {
    Instruction i = f->code[pc];
    OpCode op = GET_OPCODE(i);
    if (op == OP_SETLIST && !rs_has(in[pc], GETARG_A(i))) V.fail(R_TABLE);
    if (op == OP_VARARG && GETARG_k(i) && !rs_has(in[pc], GETARG_B(i))) V.fail(R_TABLE);
  }
}

// A tail call reuses the frame, so no to-be-closed variable of it may still be pending: the
// list of such variables would keep pointing into a frame that is gone. Along every path a
// variable marked by TBC (or by a generic for) must be closed by a CLOSE at or below it first.
void verifyTailCalls(Verifier &V) {
  const Proto *f = V.f;
  int n = V.n;
  bool tbc = false, tail = false;
  for (int pc = 0; pc < n; pc++) {
    OpCode op = GET_OPCODE(f->code[pc]);
    tbc |= op == OP_TBC || op == OP_TFORPREP;
    tail |= op == OP_TAILCALL;
  }
  if (!tbc || !tail) return;
  const int NONE = 256, UNREACHED = 257; // lowest pending register, or none
  TempArray<int> low(V.S->L, n);
  for (int pc = 0; pc < n; pc++) low[pc] = UNREACHED;
  low[0] = NONE;
  flowForward(
      V, low,
      [&](int pc, int &out) {
        Instruction i = f->code[pc];
        switch (GET_OPCODE(i)) {
          case OP_TBC: out = out < GETARG_A(i) ? out : GETARG_A(i); break;
          case OP_TFORPREP: out = out < GETARG_A(i) + 2 ? out : GETARG_A(i) + 2; break;
          case OP_CLOSE:
            if (out >= GETARG_A(i)) out = NONE;
            break;
          default: break;
        }
      },
      [](int &into, int from) {
        if (from >= into) return false;
        into = from;
        return true;
      });
  for (int pc = 0; pc < n; pc++)
    if (GET_OPCODE(f->code[pc]) == OP_TAILCALL && low[pc] < NONE) V.fail(R_CLOSE);
}

void verifyLines(Verifier &V) {
  const Proto *f = V.f;
  int n = V.n;
  if (f->sizelineinfo == 0) return; // stripped (the absolute list was checked empty)
  // The line lookup starts from absolute entry pc/128 - 1 and trusts it to exist and not to
  // lie beyond pc: entries are strictly increasing, the k-th at most at 128*(k+1), enough
  // of them for the last instruction, and each one matches a -128 mark in the line list.
  int na = f->sizeabslineinfo;
  int next = 0;
  for (int pc = 0; pc < n; pc++) {
    if (f->lineinfo[pc] == ABSLINEINFO) {
      if (next >= na || f->abslineinfo[next].pc != pc) V.fail(R_LINES);
      if (long(pc) > long(MAXIWTHABS) * (next + 1)) V.fail(R_LINES);
      next++;
    }
  }
  if (next != na) V.fail(R_LINES);
  if (na > 0 && (n - 1) / MAXIWTHABS - 1 >= na) V.fail(R_LINES);
}

void verifyLocals(Verifier &V) {
  const Proto *f = V.f;
  if (f->sizelocvars == 0) return;
  // A local found by name is read at base + its position among the active ones, with no
  // further check: no instruction may see more active locals than the frame has registers.
  lua_State *L = V.S->L;
  TempArray<int> delta(L, V.n + 1);
  for (int pc = 0; pc <= V.n; pc++) delta[pc] = 0;
  for (int j = 0; j < f->sizelocvars; j++) {
    const LocVar *lv = &f->locvars[j];
    if (lv->varname == NULL) V.fail(R_LOCALS);
    int s = lv->startpc < 0 ? 0 : (lv->startpc > V.n ? V.n : lv->startpc);
    int e = lv->endpc < s ? s : (lv->endpc > V.n ? V.n : lv->endpc);
    delta[s]++;
    delta[e]--;
  }
  int active = 0;
  for (int pc = 0; pc < V.n; pc++) {
    active += delta[pc];
    if (active > V.ms) V.fail(R_LOCALS);
  }
}

void verifyFunction(LoadState *S, const Proto *f) {
  Verifier V;
  V.S = S;
  V.f = f;
  V.ms = f->maxstacksize;
  V.n = f->sizecode;
  int flags = f->flag & ~PF_FIXED;
  if ((flags & ~(PF_VAHID | PF_VATAB)) != 0 || flags == (PF_VAHID | PF_VATAB)) error(S, R_HEADER);
  V.hidvararg = (flags & PF_VAHID) != 0;
  V.tabvararg = (flags & PF_VATAB) != 0;
  // Every frame has room for its parameters; a vararg frame also for the register right
  // after them (the vararg table, or a nil), and the minimum of two registers.
  if (V.ms < 2 || f->numparams > V.ms || (isvararg(f) && f->numparams >= V.ms)) error(S, R_HEADER);
  if (V.n == 0) error(S, R_RETURN);
  OpCode last = GET_OPCODE(f->code[V.n - 1]);
  if (last != OP_RETURN && last != OP_RETURN0 && last != OP_RETURN1) error(S, R_RETURN);
  if (isvararg(f) && GET_OPCODE(f->code[0]) != OP_VARARGPREP) error(S, R_VARARG);

  // Nested functions capture registers of this frame or upvalues of this closure.
  V.needclose = false;
  for (int j = 0; j < f->sizep; j++) {
    const Proto *np = f->p[j];
    for (int u = 0; u < np->sizeupvalues; u++) {
      const Upvaldesc *uv = &np->upvalues[u];
      if (uv->instack > 1) error(S, R_UPVALUES);
      if (uv->instack) {
        if (uv->idx >= V.ms) error(S, R_UPVALUES);
        V.needclose = true;
      } else if (uv->idx >= f->sizeupvalues) {
        error(S, R_UPVALUES);
      }
    }
  }
  for (int pc = 0; pc < V.n && !V.needclose; pc++) {
    OpCode op = GET_OPCODE(f->code[pc]);
    V.needclose = op == OP_TBC || op == OP_TFORPREP;
  }

  lua_State *L = S->L;
  TempArray<char> target(L, V.n); // reached other than by falling through from pc - 1
  for (int pc = 0; pc < V.n; pc++) target[pc] = 0;
  for (int pc = 0; pc < V.n; pc++) {
    verifyInstruction(V, pc);
    int succ[2];
    successors(f, pc, succ);
    for (int s = 0; s < 2; s++) {
      if (succ[s] == NO_SUCC) continue;
      if (succ[s] < 0 || succ[s] >= V.n) error(S, R_JUMP);
      if (!(s == 0 && succ[s] == pc + 1)) target[succ[s]] = 1;
    }
  }

  // Instructions that take their operand count from the top need the top set by the
  // instruction just before them, which must leave it at or above their own operands.
  for (int pc = 0; pc < V.n; pc++) {
    Instruction i = f->code[pc];
    OpCode op = GET_OPCODE(i);
    int minA;
    if ((op == OP_CALL || op == OP_TAILCALL) && GETARG_B(i) == 0) minA = GETARG_A(i) + 1;
    else if (op == OP_RETURN && GETARG_B(i) == 0) minA = GETARG_A(i);
    else if (op == OP_SETLIST && GETARG_vB(i) == 0) minA = GETARG_A(i) + 1;
    else if (op == OP_VARARGPREP) {
      if (target[pc]) error(S, R_VARARG); // adjusting the frame twice would corrupt it
      continue;
    } else continue;
    if (pc == 0 || target[pc]) error(S, R_SEQUENCE);
    Instruction p = f->code[pc - 1];
    if (!isOutTop(p) || GETARG_A(p) < minA) error(S, R_SEQUENCE);
  }

  verifyTables(V);
  verifyTailCalls(V);
  verifyLines(V);
  verifyLocals(V);
}

} // namespace

LClosure *luaU_undump(lua_State *L, ZIO *Z, const char *name, int fixed) {
  LoadState S;
  if (*name == '@' || *name == '=') S.name = name + 1;
  else if (*name == LUA_SIGNATURE[0]) S.name = "binary string";
  else S.name = name;
  S.L = L;
  S.Z = Z;
  S.nstr = 0;
  S.offset = 1; // the escape byte
  S.fixed = fixed;
  S.depth = 0;
  luaD_checkstack(L, 2);
  int pushed = 0;
  if (!ttistable(s2v(L->top.p - 1))) {
    sethvalue2s(L, L->top.p, luaH_new(L));
    L->top.p++;
    pushed = 1;
  }
  S.h = hvalue(s2v(L->top.p - 1));
  checkHeader(&S);
  LClosure *cl = luaF_newLclosure(L, loadByte(&S));
  // Kept on the stack while it is entered in the anchor table, which may allocate.
  setclLvalue2s(L, L->top.p, cl);
  L->top.p++;
  luaH_set(L, S.h, s2v(L->top.p - 1), s2v(L->top.p - 1));
  luaC_barrierback(L, obj2gco(S.h), s2v(L->top.p - 1));
  L->top.p--;
  cl->p = luaF_newproto(L);
  luaC_objbarrier(L, cl, cl->p);
  loadFunction(&S, cl->p);
  if (cl->nupvalues != cl->p->sizeupvalues) error(&S, R_CORRUPTED);
  if (pushed) L->top.p--;
  return cl;
}
