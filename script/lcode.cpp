// lcode.cpp - The code generator: turns the parser's calls into instructions, constants and lines.
#include "lcode.h"

#include <cmath>
#include <cstdlib>

#include "ldebug.h"
#include "ldo.h"
#include "lgc.h"
#include "llex.h"
#include "lmem.h"
#include "lobject.h"
#include "lopcodes.h"
#include "lparser.h"
#include "lstring.h"
#include "ltable.h"
#include "ltm.h"
#include "lvm.h"

// Most registers a function may use.
#define MAXREGS 255

// ---------------------------------------------------------------------------------------------
// Small helpers on numbers

// Fits the signed 8-bit immediate fields (sB, sC): -127..128.
static int fitsC(lua_Integer i) { return l_castS2U(i) + OFFSET_sC <= cast_uint(MAXARG_C); }

// Fits the signed 17-bit field sBx: -65535..65536.
static int fitsBx(lua_Integer i) { return -OFFSET_sBx <= i && i <= MAXARG_Bx - OFFSET_sBx; }

// ---------------------------------------------------------------------------------------------
// Errors

void luaK_semerror(LexState *ls, const char *fmt, ...) {
  va_list argp;
  va_start(argp, fmt);
  const char *msg = luaO_pushvfstring(ls->L, fmt, argp);
  va_end(argp);
  if (msg == nullptr) luaM_error(ls->L); // no memory even for the message
  ls->t.token = 0;                 // name no token in the message
  ls->linenumber = ls->lastline;   // and blame the last token consumed
  luaX_syntaxerror(ls, msg);
}

// ---------------------------------------------------------------------------------------------
// Line information

// Records the line of the instruction just added (at fs->pc - 1): a byte with the difference
// from the previous line, or an absolute entry when the difference does not fit a byte or the
// last absolute entry lies 128 instructions back.
static void savelineinfo(FuncState *fs, Proto *f, int line) {
  int linedif = line - fs->previousline;
  int pc = fs->pc - 1;
  if (std::abs(linedif) >= LIMLINEDIFF || fs->iwthabs++ >= MAXIWTHABS) {
    if (fs->nabslineinfo >= f->sizeabslineinfo)
      luaM_growvector(fs->ls->L, f->abslineinfo, fs->nabslineinfo, f->sizeabslineinfo, AbsLineInfo, MAX_INT, "lines");
    f->abslineinfo[fs->nabslineinfo].pc = pc;
    f->abslineinfo[fs->nabslineinfo].line = line;
    fs->nabslineinfo++;
    linedif = ABSLINEINFO;
    fs->iwthabs = 1;
  }
  if (pc >= f->sizelineinfo) luaM_growvector(fs->ls->L, f->lineinfo, pc, f->sizelineinfo, ls_byte, MAX_INT, "opcodes");
  f->lineinfo[pc] = cast(ls_byte, linedif);
  fs->previousline = line;
}

// Takes back the line entry of the last instruction. An absolute entry is dropped and the next
// entry forced to be absolute, as the previous line is not known any more.
static void removelastlineinfo(FuncState *fs) {
  Proto *f = fs->f;
  int pc = fs->pc - 1;
  if (f->lineinfo[pc] != ABSLINEINFO) {
    fs->previousline -= f->lineinfo[pc];
    fs->iwthabs--;
  } else {
    lua_assert(f->abslineinfo[fs->nabslineinfo - 1].pc == pc);
    fs->nabslineinfo--;
    fs->iwthabs = MAXIWTHABS + 1;
  }
}

static void removelastinstruction(FuncState *fs) {
  removelastlineinfo(fs);
  fs->pc--;
}

void luaK_fixline(FuncState *fs, int line) {
  removelastlineinfo(fs);
  savelineinfo(fs, fs->f, line);
}

// ---------------------------------------------------------------------------------------------
// Emission

int luaK_code(FuncState *fs, Instruction i) {
  Proto *f = fs->f;
  // The capacity checks are inline: most instructions need no growth, and the call was a
  // noticeable share of the compile time.
  if (fs->pc >= f->sizecode) luaM_growvector(fs->ls->L, f->code, fs->pc, f->sizecode, Instruction, MAX_INT, "opcodes");
  f->code[fs->pc++] = i;
  savelineinfo(fs, f, fs->ls->lastline);
  return fs->pc - 1;
}

int luaK_codeABCk(FuncState *fs, OpCode o, int a, int b, int c, int k) {
  lua_assert(getOpMode(o) == iABC);
  lua_assert(a <= MAXARG_A && b <= MAXARG_B && c <= MAXARG_C && (k & ~1) == 0);
  return luaK_code(fs, CREATE_ABCk(o, a, b, c, k));
}

int luaK_codevABCk(FuncState *fs, OpCode o, int a, int b, int c, int k) {
  lua_assert(getOpMode(o) == ivABC);
  lua_assert(a <= MAXARG_A && b <= MAXARG_vB && c <= MAXARG_vC && (k & ~1) == 0);
  return luaK_code(fs, CREATE_vABCk(o, a, b, c, k));
}

int luaK_codeABx(FuncState *fs, OpCode o, int a, unsigned int bx) {
  lua_assert(getOpMode(o) == iABx && a <= MAXARG_A && bx <= cast_uint(MAXARG_Bx));
  return luaK_code(fs, CREATE_ABx(o, a, bx));
}

static int codeAsBx(FuncState *fs, OpCode o, int a, int bc) {
  unsigned int b = cast_uint(bc + OFFSET_sBx);
  lua_assert(getOpMode(o) == iAsBx && a <= MAXARG_A && b <= cast_uint(MAXARG_Bx));
  return luaK_code(fs, CREATE_ABx(o, a, b));
}

static int codesJ(FuncState *fs, OpCode o, int sj, int k) {
  unsigned int j = cast_uint(sj + OFFSET_sJ);
  lua_assert(getOpMode(o) == isJ && j <= cast_uint(MAXARG_sJ) && (k & ~1) == 0);
  return luaK_code(fs, CREATE_sJ(o, j, k));
}

static int codeextraarg(FuncState *fs, int a) {
  lua_assert(a <= MAXARG_Ax);
  return luaK_code(fs, CREATE_Ax(OP_EXTRAARG, a));
}

// Loads constant k into reg: OP_LOADK, or OP_LOADKX with OP_EXTRAARG for large indexes.
static int luaK_codek(FuncState *fs, int reg, int k) {
  if (k <= MAXARG_Bx) return luaK_codeABx(fs, OP_LOADK, reg, cast_uint(k));
  int p = luaK_codeABx(fs, OP_LOADKX, reg, 0);
  codeextraarg(fs, k);
  return p;
}

// The last instruction, when no jump may land after it (so it can be merged with); otherwise
// an invalid instruction that matches no opcode.
static Instruction *previousinstruction(FuncState *fs) {
  static const Instruction invalidinstruction = ~static_cast<Instruction>(0);
  if (fs->pc > fs->lasttarget) return &fs->f->code[fs->pc - 1];
  return const_cast<Instruction *>(&invalidinstruction);
}

void luaK_nil(FuncState *fs, int from, int n) {
  int l = from + n - 1; // last register to set
  Instruction *previous = previousinstruction(fs);
  if (GET_OPCODE(*previous) == OP_LOADNIL) {
    int pfrom = GETARG_A(*previous);
    int pl = pfrom + GETARG_B(*previous);
    if ((pfrom <= from && from <= pl + 1) || (from <= pfrom && pfrom <= l + 1)) { // ranges touch
      if (pfrom < from) from = pfrom;
      if (pl > l) l = pl;
      SETARG_A(*previous, from);
      SETARG_B(*previous, l - from);
      return;
    }
  }
  luaK_codeABC(fs, OP_LOADNIL, from, n - 1, 0);
}

// ---------------------------------------------------------------------------------------------
// Jumps and jump lists. A list is the position of its first jump; each jump's offset leads to
// the next one, and NO_JUMP as offset ends the list.

static int getjump(FuncState *fs, int pc) {
  int offset = GETARG_sJ(fs->f->code[pc]);
  if (offset == NO_JUMP) return NO_JUMP;
  return (pc + 1) + offset;
}

static void fixjump(FuncState *fs, int pc, int dest) {
  Instruction *jmp = &fs->f->code[pc];
  int offset = dest - (pc + 1);
  lua_assert(dest != NO_JUMP && GET_OPCODE(*jmp) == OP_JMP);
  if (!(-OFFSET_sJ <= offset && offset <= MAXARG_sJ - OFFSET_sJ))
    luaX_syntaxerror(fs->ls, "control structure too long");
  SETARG_sJ(*jmp, offset);
}

void luaK_concat(FuncState *fs, int *l1, int l2) {
  if (l2 == NO_JUMP) return;
  if (*l1 == NO_JUMP) {
    *l1 = l2;
    return;
  }
  if (getjump(fs, l2) == NO_JUMP) {
    // A single jump goes in front: the order of a list does not matter, and a long list (the
    // exits of an if/elseif chain) must not be walked again for every jump added to it.
    fixjump(fs, l2, *l1);
    *l1 = l2;
    return;
  }
  int list = *l1;
  int next;
  while ((next = getjump(fs, list)) != NO_JUMP) list = next; // find the last jump
  fixjump(fs, list, l2);
}

int luaK_jump(FuncState *fs) { return codesJ(fs, OP_JMP, NO_JUMP, 0); }

void luaK_ret(FuncState *fs, int first, int nret) {
  OpCode op;
  switch (nret) {
    case 0: op = OP_RETURN0; break;
    case 1: op = OP_RETURN1; break;
    default: op = OP_RETURN; break;
  }
  luaY_checklimit(fs, nret + 1, MAXARG_B, "returns");
  luaK_codeABC(fs, op, first, nret + 1, 0);
}

// A test instruction followed by a jump; returns the jump's position.
static int condjump(FuncState *fs, OpCode op, int a, int b, int c, int k) {
  luaK_codeABCk(fs, op, a, b, c, k);
  return luaK_jump(fs);
}

int luaK_getlabel(FuncState *fs) {
  fs->lasttarget = fs->pc;
  return fs->pc;
}

// The instruction that decides a jump: the test before it, or the jump itself.
static Instruction *getjumpcontrol(FuncState *fs, int pc) {
  Instruction *pi = &fs->f->code[pc];
  if (pc >= 1 && testTMode(GET_OPCODE(*(pi - 1)))) return pi - 1;
  return pi;
}

// For a jump controlled by OP_TESTSET: stores the value into reg, or turns the test into a
// plain OP_TEST when no register is wanted (or reg is the tested one). Returns 0 when the
// jump is controlled by something else.
static int patchtestreg(FuncState *fs, int node, int reg) {
  Instruction *i = getjumpcontrol(fs, node);
  if (GET_OPCODE(*i) != OP_TESTSET) return 0;
  if (reg != NO_REG && reg != GETARG_B(*i))
    SETARG_A(*i, reg);
  else
    *i = CREATE_ABCk(OP_TEST, GETARG_B(*i), 0, 0, GETARG_k(*i));
  return 1;
}

// Drops the values the OP_TESTSETs of a list would produce.
static void removevalues(FuncState *fs, int list) {
  for (; list != NO_JUMP; list = getjump(fs, list)) patchtestreg(fs, list, NO_REG);
}

// Patches a list: value-producing tests jump to vtarget storing into reg, the others to dtarget.
static void patchlistaux(FuncState *fs, int list, int vtarget, int reg, int dtarget) {
  while (list != NO_JUMP) {
    int next = getjump(fs, list);
    if (patchtestreg(fs, list, reg))
      fixjump(fs, list, vtarget);
    else
      fixjump(fs, list, dtarget);
    list = next;
  }
}

void luaK_patchlist(FuncState *fs, int list, int target) {
  lua_assert(target <= fs->pc);
  patchlistaux(fs, list, target, NO_REG, target);
}

void luaK_patchtohere(FuncState *fs, int list) {
  int hr = luaK_getlabel(fs);
  luaK_patchlist(fs, list, hr);
}

// ---------------------------------------------------------------------------------------------
// Registers

void luaK_checkstack(FuncState *fs, int n) {
  int newstack = fs->freereg + n;
  if (newstack > fs->f->maxstacksize) {
    luaY_checklimit(fs, newstack, MAXREGS, "registers");
    fs->f->maxstacksize = cast_byte(newstack);
  }
}

void luaK_reserveregs(FuncState *fs, int n) {
  luaK_checkstack(fs, n);
  fs->freereg = cast_byte(fs->freereg + n);
}

// Frees a register unless it holds a variable; registers are freed in stack order.
static void freereg(FuncState *fs, int reg) {
  if (reg >= luaY_nvarstack(fs)) {
    fs->freereg--;
    lua_assert(reg == fs->freereg);
  }
}

static void freeregs(FuncState *fs, int r1, int r2) {
  if (r1 > r2) {
    freereg(fs, r1);
    freereg(fs, r2);
  } else {
    freereg(fs, r2);
    freereg(fs, r1);
  }
}

static void freeexp(FuncState *fs, expdesc *e) {
  if (e->k == VNONRELOC) freereg(fs, e->u.info);
}

static void freeexps(FuncState *fs, expdesc *e1, expdesc *e2) {
  int r1 = (e1->k == VNONRELOC) ? e1->u.info : -1;
  int r2 = (e2->k == VNONRELOC) ? e2->u.info : -1;
  freeregs(fs, r1, r2);
}

// ---------------------------------------------------------------------------------------------
// Constants. The cache maps a key per value to its index in the constant list, so that every
// value is stored once.

// Same constant: same variant and equal value (strings by content).
static int sameconstant(const TValue *a, const TValue *b) {
  if (ttypetag(a) != ttypetag(b)) return 0;
  switch (ttypetag(a)) {
    case LUA_VNIL: case LUA_VFALSE: case LUA_VTRUE: return 1;
    case LUA_VNUMINT: return ivalue(a) == ivalue(b);
    case LUA_VNUMFLT: return fltvalue(a) == fltvalue(b);
    case LUA_VSHRSTR: return tsvalue(a) == tsvalue(b);
    case LUA_VLNGSTR: return luaS_eqstr(tsvalue(a), tsvalue(b));
    default: return 0;
  }
}

// Appends v to the constant list without caching it.
static int addk(FuncState *fs, const TValue *v) {
  lua_State *L = fs->ls->L;
  Proto *f = fs->f;
  int oldsize = f->sizek;
  int k = fs->nk;
  luaM_growvector(L, f->k, k, f->sizek, TValue, MAXARG_Ax, "constants");
  while (oldsize < f->sizek) setnilvalue(&f->k[oldsize++]);
  setobj(L, &f->k[k], v);
  fs->nk++;
  luaC_barrier(L, f, v);
  return k;
}

// The function's constant cache, made on first use and anchored in the chunk's anchor table.
static Table *constcache(FuncState *fs) {
  if (fs->kcache == nullptr) {
    lua_State *L = fs->ls->L;
    Table *t = luaH_new(L);
    TValue *slot = s2v(L->top.p);
    sethvalue(L, slot, t);
    luaD_inctop(L);
    luaH_set(L, fs->ls->h, slot, slot);
    luaC_barrierback(L, obj2gco(fs->ls->h), slot);
    L->top.p--;
    fs->kcache = t;
  }
  return fs->kcache;
}

// Index cached under key when the constant there is v, else -1.
static int findk(FuncState *fs, const TValue *key, const TValue *v) {
  TValue idx;
  if (fs->kcache == nullptr) return -1;
  if (tagisempty(luaH_get(fs->kcache, key, &idx)) || !ttisinteger(&idx)) return -1;
  int k = cast_int(ivalue(&idx));
  if (k < fs->nk && sameconstant(&fs->f->k[k], v)) return k;
  return -1;
}

// Appends v and caches its index under key.
static int addcachedk(FuncState *fs, const TValue *key, const TValue *v) {
  lua_State *L = fs->ls->L;
  int k = addk(fs, v);
  TValue kv;
  setivalue(&kv, k);
  Table *t = constcache(fs);
  luaH_set(L, t, key, &kv);
  luaC_barrierback(L, obj2gco(t), key);
  return k;
}

// Constants that are their own keys (strings, integers, booleans: key == v) are found among
// the first KSCAN entries by a scan and enter the cache table only from index KSCAN on; most
// functions have few constants and then need no table at all. Only these kinds share a type
// with such entries (floats and nil have keys of their own), so a scan finds exactly what the
// table would.
#define KSCAN 16

static int k2proto(FuncState *fs, const TValue *key, const TValue *v) {
  if (key == v) {
    const TValue *kv = fs->f->k;
    int n = fs->nk < KSCAN ? fs->nk : KSCAN;
    for (int i = 0; i < n; i++)
      if (ttypetag(&kv[i]) == ttypetag(v) && sameconstant(&kv[i], v)) return i;
    if (fs->nk < KSCAN) return addk(fs, v);
  }
  int k = findk(fs, key, v);
  return (k >= 0) ? k : addcachedk(fs, key, v);
}

static int stringK(FuncState *fs, TString *s) {
  TValue o;
  setsvalue(fs->ls->L, &o, s);
  return k2proto(fs, &o, &o);
}

static int luaK_intK(FuncState *fs, lua_Integer n) {
  TValue o;
  setivalue(&o, n);
  return k2proto(fs, &o, &o);
}

// Floats cannot be their own keys: an integral float key would meet the integer of the same
// value in the cache. A zero uses the function state's address as key; any other x uses the
// key x * (1 + 2^-52), which is not integral for ordinary values. A key that is integral anyway,
// or that leads to a different constant, just appends the float without caching it.
static int luaK_numberK(FuncState *fs, lua_Number r) {
  TValue o, kv;
  setfltvalue(&o, r);
  if (r == 0) {
    setpvalue(&kv, fs);
    return k2proto(fs, &kv, &o);
  }
  const lua_Number q = std::ldexp(1.0, -52);
  lua_Number key = r * (1 + q);
  lua_Integer dummy;
  if (luaV_flttointeger(key, &dummy, F2Ieq) || std::isinf(key)) return addk(fs, &o);
  setfltvalue(&kv, key);
  TValue idx;
  if (fs->kcache != nullptr && !tagisempty(luaH_get(fs->kcache, &kv, &idx))) { // key in use
    int k = ttisinteger(&idx) ? cast_int(ivalue(&idx)) : -1;
    if (k >= 0 && k < fs->nk && sameconstant(&fs->f->k[k], &o)) return k;
    return addk(fs, &o);
  }
  return addcachedk(fs, &kv, &o);
}

static int boolF(FuncState *fs) {
  TValue o;
  setbfvalue(&o);
  return k2proto(fs, &o, &o);
}

static int boolT(FuncState *fs) {
  TValue o;
  setbtvalue(&o);
  return k2proto(fs, &o, &o);
}

// nil cannot be a key: the cache table itself stands for it.
static int nilK(FuncState *fs) {
  TValue k, v;
  setnilvalue(&v);
  sethvalue(fs->ls->L, &k, constcache(fs));
  return k2proto(fs, &k, &v);
}

void luaK_int(FuncState *fs, int reg, lua_Integer i) {
  if (fitsBx(i))
    codeAsBx(fs, OP_LOADINT, reg, cast_int(i));
  else
    luaK_codek(fs, reg, luaK_intK(fs, i));
}

static void luaK_float(FuncState *fs, int reg, lua_Number f) {
  lua_Integer fi;
  if (luaV_flttointeger(f, &fi, F2Ieq) && fitsBx(fi))
    codeAsBx(fs, OP_LOADFLT, reg, cast_int(fi));
  else
    luaK_codek(fs, reg, luaK_numberK(fs, f));
}

// Value of a compile-time constant expression (its declaration's value).
static const TValue *const2val(FuncState *fs, const expdesc *e) {
  lua_assert(e->k == VCONST);
  return &fs->ls->dyd->actvar.arr[e->u.info].k;
}

// A numeral without jumps; its value goes to *v when v is given.
static int tonumeral(const expdesc *e, TValue *v) {
  if (hasjumps(e)) return 0;
  switch (e->k) {
    case VKINT:
      if (v) setivalue(v, e->u.ival);
      return 1;
    case VKFLT:
      if (v) setfltvalue(v, e->u.nval);
      return 1;
    default:
      return 0;
  }
}

int luaK_exp2const(FuncState *fs, const expdesc *e, TValue *v) {
  if (hasjumps(e)) return 0;
  switch (e->k) {
    case VFALSE: setbfvalue(v); return 1;
    case VTRUE: setbtvalue(v); return 1;
    case VNIL: setnilvalue(v); return 1;
    case VKSTR: setsvalue(fs->ls->L, v, e->u.strval); return 1;
    case VCONST: setobj(fs->ls->L, v, const2val(fs, e)); return 1;
    default: return tonumeral(e, v);
  }
}

// Turns a constant value into the matching expression.
static void const2exp(const TValue *v, expdesc *e) {
  switch (ttypetag(v)) {
    case LUA_VNUMINT: e->k = VKINT; e->u.ival = ivalue(v); break;
    case LUA_VNUMFLT: e->k = VKFLT; e->u.nval = fltvalue(v); break;
    case LUA_VFALSE: e->k = VFALSE; break;
    case LUA_VTRUE: e->k = VTRUE; break;
    case LUA_VNIL: e->k = VNIL; break;
    case LUA_VSHRSTR: case LUA_VLNGSTR: e->k = VKSTR; e->u.strval = tsvalue(v); break;
    default: lua_assert(0);
  }
}

// Makes a string literal a constant expression.
static void str2K(FuncState *fs, expdesc *e) {
  lua_assert(e->k == VKSTR);
  e->u.info = stringK(fs, e->u.strval);
  e->k = VK;
}

// A short-string constant usable as an instruction operand.
static int isKstr(FuncState *fs, const expdesc *e) {
  return e->k == VK && !hasjumps(e) && e->u.info <= MAXARG_B && ttisshrstring(&fs->f->k[e->u.info]);
}

static int isKint(const expdesc *e) { return e->k == VKINT && !hasjumps(e); }

// An integer numeral that fits an unsigned 8-bit field.
static int isCint(const expdesc *e) { return isKint(e) && l_castS2U(e->u.ival) <= l_castS2U(MAXARG_C); }

// An integer numeral that fits an immediate operand.
static int isSCint(const expdesc *e) { return isKint(e) && fitsC(e->u.ival); }

// A numeral (integer, or float with an exact integer value) that fits an immediate operand;
// *pi receives the encoded immediate and *isfloat whether it came from a float.
static int isSCnumber(const expdesc *e, int *pi, int *isfloat) {
  lua_Integer i;
  if (e->k == VKINT)
    i = e->u.ival;
  else if (e->k == VKFLT && luaV_flttointeger(e->u.nval, &i, F2Ieq))
    *isfloat = 1;
  else
    return 0;
  if (!hasjumps(e) && fitsC(i)) {
    *pi = int2sC(cast_int(i));
    return 1;
  }
  return 0;
}

int luaK_exp2K(FuncState *fs, expdesc *e) {
  if (hasjumps(e)) return 0;
  int info;
  switch (e->k) {
    case VTRUE: info = boolT(fs); break;
    case VFALSE: info = boolF(fs); break;
    case VNIL: info = nilK(fs); break;
    case VKINT: info = luaK_intK(fs, e->u.ival); break;
    case VKFLT: info = luaK_numberK(fs, e->u.nval); break;
    case VKSTR: info = stringK(fs, e->u.strval); break;
    case VK: info = e->u.info; break;
    default: return 0;
  }
  if (info <= MAXINDEXRK) {
    e->k = VK;
    e->u.info = info;
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Expressions to registers

void luaK_setreturns(FuncState *fs, expdesc *e, int nresults) {
  Instruction *pc = &getinstruction(fs, e);
  luaY_checklimit(fs, nresults + 1, MAXARG_C, "multiple results");
  SETARG_C(*pc, nresults + 1);
  if (e->k == VVARARG) {
    SETARG_A(*pc, fs->freereg);
    luaK_reserveregs(fs, 1);
  } else {
    lua_assert(e->k == VCALL);
  }
}

void luaK_setoneret(FuncState *fs, expdesc *e) {
  if (e->k == VCALL) { // a call already returns one value by default
    lua_assert(GETARG_C(getinstruction(fs, e)) == 2);
    e->k = VNONRELOC;
    e->u.info = GETARG_A(getinstruction(fs, e));
  } else if (e->k == VVARARG) {
    SETARG_C(getinstruction(fs, e), 2);
    e->k = VRELOC;
  }
}

void luaK_vapar2local(FuncState *fs, expdesc *var) {
  fs->f->flag |= PF_VATAB; // the parameter escapes: it needs a real table
  var->k = VLOCAL;
}

void luaK_dischargevars(FuncState *fs, expdesc *e) {
  switch (e->k) {
    case VCONST:
      const2exp(const2val(fs, e), e);
      break;
    case VVARGVAR:
      luaK_vapar2local(fs, e);
      [[fallthrough]];
    case VLOCAL: {
      int reg = e->u.var.ridx;
      e->u.info = reg;
      e->k = VNONRELOC;
      break;
    }
    case VUPVAL:
      e->u.info = luaK_codeABC(fs, OP_GETUPVAL, 0, e->u.info, 0);
      e->k = VRELOC;
      break;
    case VINDEXUP: // the table is an upvalue: no register to free
      e->u.info = luaK_readindexed(fs, e, 0);
      e->k = VRELOC;
      break;
    case VINDEXI: case VINDEXSTR:
      freereg(fs, e->u.ind.t);
      e->u.info = luaK_readindexed(fs, e, 0);
      e->k = VRELOC;
      break;
    case VINDEXED: case VVARGIND:
      freeregs(fs, e->u.ind.t, e->u.ind.idx);
      e->u.info = luaK_readindexed(fs, e, 0);
      e->k = VRELOC;
      break;
    case VVARARG: case VCALL:
      luaK_setoneret(fs, e);
      break;
    default:
      break; // there is no value to fetch
  }
}

int luaK_readindexed(FuncState *fs, const expdesc *var, int reg) {
  OpCode op;
  switch (var->k) {
    case VINDEXUP: op = OP_GETTABUP; break;
    case VINDEXSTR: op = OP_GETFIELD; break;
    case VINDEXI: op = OP_GETINDEX; break;
    case VVARGIND: op = OP_GETVARG; break;
    default: lua_assert(var->k == VINDEXED); op = OP_GETTABLE; break;
  }
  return luaK_codeABC(fs, op, reg, var->u.ind.t, var->u.ind.idx);
}

// Places the value of e in register reg (jumps left aside).
static void discharge2reg(FuncState *fs, expdesc *e, int reg) {
  luaK_dischargevars(fs, e);
  switch (e->k) {
    case VNIL: luaK_nil(fs, reg, 1); break;
    case VFALSE: luaK_codeABC(fs, OP_LOADFALSE, reg, 0, 0); break;
    case VTRUE: luaK_codeABC(fs, OP_LOADTRUE, reg, 0, 0); break;
    case VKSTR: str2K(fs, e); [[fallthrough]];
    case VK: luaK_codek(fs, reg, e->u.info); break;
    case VKFLT: luaK_float(fs, reg, e->u.nval); break;
    case VKINT: luaK_int(fs, reg, e->u.ival); break;
    case VRELOC: SETARG_A(getinstruction(fs, e), reg); break;
    case VNONRELOC:
      if (reg != e->u.info) luaK_codeABC(fs, OP_MOVE, reg, e->u.info, 0);
      break;
    default:
      lua_assert(e->k == VJMP);
      return; // nothing to place yet
  }
  e->u.info = reg;
  e->k = VNONRELOC;
}

static void discharge2anyreg(FuncState *fs, expdesc *e) {
  if (e->k != VNONRELOC) {
    luaK_reserveregs(fs, 1);
    discharge2reg(fs, e, fs->freereg - 1);
  }
}

static int code_loadbool(FuncState *fs, int a, OpCode op) {
  luaK_getlabel(fs); // these instructions are jump targets
  return luaK_codeABC(fs, op, a, 0, 0);
}

// Whether some jump of the list needs an explicit value (is not an OP_TESTSET).
static int need_value(FuncState *fs, int list) {
  for (; list != NO_JUMP; list = getjump(fs, list)) {
    Instruction i = *getjumpcontrol(fs, list);
    if (GET_OPCODE(i) != OP_TESTSET) return 1;
  }
  return 0;
}

// Places the value of e in reg, resolving its jumps: OP_TESTSETs store the tested value,
// other jumps land on a false/true loading tail.
static void exp2reg(FuncState *fs, expdesc *e, int reg) {
  discharge2reg(fs, e, reg);
  if (e->k == VJMP) luaK_concat(fs, &e->t, e->u.info); // the comparison jumps when true
  if (hasjumps(e)) {
    int p_f = NO_JUMP; // position of the false load
    int p_t = NO_JUMP; // position of the true load
    if (need_value(fs, e->t) || need_value(fs, e->f)) {
      int fj = (e->k == VJMP) ? NO_JUMP : luaK_jump(fs);
      p_f = code_loadbool(fs, reg, OP_LOADFALSESKIP);
      p_t = code_loadbool(fs, reg, OP_LOADTRUE);
      luaK_patchtohere(fs, fj); // the value computed before jumps over the tail
    }
    int final = luaK_getlabel(fs);
    patchlistaux(fs, e->f, final, reg, p_f);
    patchlistaux(fs, e->t, final, reg, p_t);
  }
  e->f = e->t = NO_JUMP;
  e->u.info = reg;
  e->k = VNONRELOC;
}

void luaK_exp2nextreg(FuncState *fs, expdesc *e) {
  luaK_dischargevars(fs, e);
  freeexp(fs, e);
  luaK_reserveregs(fs, 1);
  exp2reg(fs, e, fs->freereg - 1);
}

int luaK_exp2anyreg(FuncState *fs, expdesc *e) {
  luaK_dischargevars(fs, e);
  if (e->k == VNONRELOC) {
    if (!hasjumps(e)) return e->u.info;
    if (e->u.info >= luaY_nvarstack(fs)) { // a temporary: resolve the jumps in place
      exp2reg(fs, e, e->u.info);
      return e->u.info;
    }
    // a variable with jumps must not be overwritten: use a new register
  }
  luaK_exp2nextreg(fs, e);
  return e->u.info;
}

void luaK_exp2anyregup(FuncState *fs, expdesc *e) {
  // an upvalue table may stay in place for OP_GETTABUP, and a vararg parameter for OP_GETVARG
  if ((e->k != VUPVAL && e->k != VVARGVAR) || hasjumps(e)) luaK_exp2anyreg(fs, e);
}

void luaK_exp2val(FuncState *fs, expdesc *e) {
  if (hasjumps(e))
    luaK_exp2anyreg(fs, e);
  else
    luaK_dischargevars(fs, e);
}

// Makes e a constant operand when possible (1), else places it in a register (0).
static int exp2RK(FuncState *fs, expdesc *e) {
  if (luaK_exp2K(fs, e)) return 1;
  luaK_exp2anyreg(fs, e);
  return 0;
}

static void codeABRK(FuncState *fs, OpCode o, int a, int b, expdesc *ec) {
  int k = exp2RK(fs, ec);
  luaK_codeABCk(fs, o, a, b, ec->u.info, k);
}

void luaK_storevar(FuncState *fs, expdesc *var, expdesc *ex) {
  switch (var->k) {
    case VLOCAL:
      freeexp(fs, ex);
      exp2reg(fs, ex, var->u.var.ridx); // compute the value straight into the variable
      return;
    case VUPVAL: {
      int e = luaK_exp2anyreg(fs, ex);
      luaK_codeABC(fs, OP_SETUPVAL, e, var->u.info, 0);
      break;
    }
    case VINDEXUP: codeABRK(fs, OP_SETTABUP, var->u.ind.t, var->u.ind.idx, ex); break;
    case VINDEXI: codeABRK(fs, OP_SETINDEX, var->u.ind.t, var->u.ind.idx, ex); break;
    case VINDEXSTR: codeABRK(fs, OP_SETFIELD, var->u.ind.t, var->u.ind.idx, ex); break;
    case VVARGIND:
      fs->f->flag |= PF_VATAB; // a store needs the real table
      [[fallthrough]];
    case VINDEXED: codeABRK(fs, OP_SETTABLE, var->u.ind.t, var->u.ind.idx, ex); break;
    default: lua_assert(0);
  }
  freeexp(fs, ex);
}

void luaK_self(FuncState *fs, expdesc *e, expdesc *key) {
  luaK_exp2anyreg(fs, e);
  int ereg = e->u.info; // the object
  freeexp(fs, e);
  int base = fs->freereg;
  e->u.info = base; // the method goes to base, the object to base + 1
  e->k = VNONRELOC;
  luaK_reserveregs(fs, 2);
  lua_assert(key->k == VKSTR);
  str2K(fs, key);
  if (isKstr(fs, key)) {
    luaK_codeABCk(fs, OP_SELF, base, ereg, key->u.info, 0);
  } else {
    int kreg = luaK_exp2anyreg(fs, key);
    luaK_codeABC(fs, OP_MOVE, base + 1, ereg, 0);
    luaK_codeABC(fs, OP_GETTABLE, base, base + 1, kreg);
    freeexp(fs, key);
  }
}

void luaK_indexed(FuncState *fs, expdesc *t, expdesc *k) {
  int keystr = -1;
  if (k->k == VKSTR) {
    str2K(fs, k);
    keystr = k->u.info;
  }
  lua_assert(!hasjumps(t) && (t->k == VLOCAL || t->k == VVARGVAR || t->k == VNONRELOC || t->k == VUPVAL));
  if (t->k == VUPVAL && !isKstr(fs, k)) luaK_exp2anyreg(fs, t); // the table must go to a register
  if (t->k == VUPVAL) {
    int up = t->u.info;
    t->u.ind.t = cast_byte(up);
    t->u.ind.idx = cast(short, k->u.info);
    t->k = VINDEXUP;
  } else if (t->k == VVARGVAR) {
    int vreg = t->u.var.ridx;
    int kreg = luaK_exp2anyreg(fs, k);
    t->u.ind.t = cast_byte(vreg);
    t->u.ind.idx = cast(short, kreg);
    t->k = VVARGIND;
  } else {
    int treg = (t->k == VLOCAL) ? t->u.var.ridx : t->u.info;
    t->u.ind.t = cast_byte(treg);
    if (isKstr(fs, k)) {
      t->u.ind.idx = cast(short, k->u.info);
      t->k = VINDEXSTR;
    } else if (isCint(k)) {
      t->u.ind.idx = cast(short, k->u.ival);
      t->k = VINDEXI;
    } else {
      t->u.ind.idx = cast(short, luaK_exp2anyreg(fs, k));
      t->k = VINDEXED;
    }
  }
  t->u.ind.keystr = keystr;
  t->u.ind.ro = 0;
}

void luaK_codecheckglobal(FuncState *fs, expdesc *var, int k, int line) {
  lua_assert(vkisindexed(var->k));
  int reg = fs->freereg;
  luaK_reserveregs(fs, 1);
  luaK_readindexed(fs, var, reg); // the target keeps its registers: the store follows
  luaK_fixline(fs, line);
  luaK_codeABx(fs, OP_ERRNNIL, reg, (k >= 0 && k < MAXARG_Bx) ? cast_uint(k + 1) : 0u);
  luaK_fixline(fs, line);
  freereg(fs, reg);
}

// ---------------------------------------------------------------------------------------------
// Conditions

static void negatecondition(FuncState *fs, expdesc *e) {
  Instruction *pc = getjumpcontrol(fs, e->u.info);
  lua_assert(testTMode(GET_OPCODE(*pc)) && GET_OPCODE(*pc) != OP_TESTSET && GET_OPCODE(*pc) != OP_TEST);
  SETARG_k(*pc, (GETARG_k(*pc) ^ 1));
}

// Emits a jump taken when e is (cond = 1) or is not (cond = 0) true. A test of a fresh OP_NOT
// tests its operand with the opposite sense instead.
static int jumponcond(FuncState *fs, expdesc *e, int cond) {
  if (e->k == VRELOC) {
    Instruction ie = getinstruction(fs, e);
    if (GET_OPCODE(ie) == OP_NOT) {
      removelastinstruction(fs);
      return condjump(fs, OP_TEST, GETARG_B(ie), 0, 0, !cond);
    }
  }
  discharge2anyreg(fs, e);
  freeexp(fs, e);
  return condjump(fs, OP_TESTSET, NO_REG, e->u.info, 0, cond);
}

void luaK_goiftrue(FuncState *fs, expdesc *e) {
  int pc;
  luaK_dischargevars(fs, e);
  switch (e->k) {
    case VJMP:
      negatecondition(fs, e); // jump when false
      pc = e->u.info;
      break;
    case VK: case VKFLT: case VKINT: case VKSTR: case VTRUE:
      pc = NO_JUMP; // always true
      break;
    default:
      pc = jumponcond(fs, e, 0);
      break;
  }
  luaK_concat(fs, &e->f, pc);
  luaK_patchtohere(fs, e->t); // true goes on right here
  e->t = NO_JUMP;
}

void luaK_goiffalse(FuncState *fs, expdesc *e) {
  int pc;
  luaK_dischargevars(fs, e);
  switch (e->k) {
    case VJMP: pc = e->u.info; break;
    case VNIL: case VFALSE: pc = NO_JUMP; break; // always false
    default: pc = jumponcond(fs, e, 1); break;
  }
  luaK_concat(fs, &e->t, pc);
  luaK_patchtohere(fs, e->f);
  e->f = NO_JUMP;
}

static void codenot(FuncState *fs, expdesc *e) {
  switch (e->k) {
    case VNIL: case VFALSE:
      e->k = VTRUE;
      break;
    case VK: case VKFLT: case VKINT: case VKSTR: case VTRUE:
      e->k = VFALSE;
      break;
    case VJMP:
      negatecondition(fs, e);
      break;
    case VRELOC: case VNONRELOC: {
      discharge2anyreg(fs, e);
      freeexp(fs, e);
      e->u.info = luaK_codeABC(fs, OP_NOT, 0, e->u.info, 0);
      e->k = VRELOC;
      break;
    }
    default:
      lua_assert(0);
  }
  int temp = e->f; // the exits change places
  e->f = e->t;
  e->t = temp;
  removevalues(fs, e->f); // values of the old tests are not the value of 'not'
  removevalues(fs, e->t);
}

// ---------------------------------------------------------------------------------------------
// Operators

// Whether op can be folded for these operands without raising an error.
static int validop(int op, const TValue *v1, const TValue *v2) {
  switch (op) {
    case LUA_OPBAND: case LUA_OPBOR: case LUA_OPBXOR:
    case LUA_OPSHL: case LUA_OPSHR: case LUA_OPBNOT: {
      lua_Integer i;
      return luaV_tointegerns(v1, &i, F2Ieq) && luaV_tointegerns(v2, &i, F2Ieq);
    }
    case LUA_OPDIV: case LUA_OPIDIV: case LUA_OPMOD:
      return nvalue(v2) != 0; // no division by zero
    default:
      return 1;
  }
}

// Folds op on two numerals into e1; 0 when it cannot (or should not) be folded.
static int constfolding(FuncState *fs, int op, expdesc *e1, const expdesc *e2) {
  TValue v1, v2, res;
  if (!tonumeral(e1, &v1) || !tonumeral(e2, &v2) || !validop(op, &v1, &v2)) return 0;
  luaO_rawarith(fs->ls->L, op, &v1, &v2, &res);
  if (ttisinteger(&res)) {
    e1->k = VKINT;
    e1->u.ival = ivalue(&res);
  } else {
    lua_Number n = fltvalue(&res);
    // NaN and both zeros stay run-time values: a constant could not tell -0.0 from 0.0
    if (n != n || n == 0) return 0;
    e1->k = VKFLT;
    e1->u.nval = n;
  }
  return 1;
}

static OpCode binopr2op(BinOpr opr, BinOpr baser, OpCode base) {
  return cast(OpCode, (cast_int(opr) - cast_int(baser)) + cast_int(base));
}

static OpCode unopr2op(UnOpr opr) { return cast(OpCode, (cast_int(opr) - cast_int(OPR_MINUS)) + cast_int(OP_UNM)); }

static TMS binopr2TM(BinOpr opr) { return cast(TMS, (cast_int(opr) - cast_int(OPR_ADD)) + cast_int(TM_ADD)); }

static void codeunexpval(FuncState *fs, OpCode op, expdesc *e, int line) {
  int r = luaK_exp2anyreg(fs, e);
  freeexp(fs, e);
  e->u.info = luaK_codeABC(fs, op, 0, r, 0);
  e->k = VRELOC;
  luaK_fixline(fs, line);
}

// Emits op (result relocatable) and its metamethod companion; both carry the operator's line.
static void finishbinexpval(FuncState *fs, expdesc *e1, expdesc *e2, OpCode op, int v2, int flip, int line,
                            OpCode mmop, TMS event) {
  int v1 = luaK_exp2anyreg(fs, e1);
  int pc = luaK_codeABCk(fs, op, 0, v1, v2, 0);
  freeexps(fs, e1, e2);
  e1->u.info = pc;
  e1->k = VRELOC;
  luaK_fixline(fs, line);
  luaK_codeABCk(fs, mmop, v1, v2, event, flip);
  luaK_fixline(fs, line);
}

// Both operands in registers.
static void codebinexpval(FuncState *fs, BinOpr opr, expdesc *e1, expdesc *e2, int line) {
  OpCode op = binopr2op(opr, OPR_ADD, OP_ADD);
  int v2 = luaK_exp2anyreg(fs, e2);
  lua_assert((VNIL <= e1->k && e1->k <= VKSTR) || e1->k == VNONRELOC || e1->k == VRELOC);
  finishbinexpval(fs, e1, e2, op, v2, 0, line, OP_MMBIN, binopr2TM(opr));
}

// Right operand an immediate integer.
static void codebini(FuncState *fs, OpCode op, expdesc *e1, expdesc *e2, int flip, int line, TMS event) {
  int v2 = int2sC(cast_int(e2->u.ival));
  lua_assert(e2->k == VKINT);
  finishbinexpval(fs, e1, e2, op, v2, flip, line, OP_MMBINIMM, event);
}

// Right operand a constant (already made one by luaK_exp2K).
static void codebinK(FuncState *fs, BinOpr opr, expdesc *e1, expdesc *e2, int flip, int line) {
  TMS event = binopr2TM(opr);
  int v2 = e2->u.info;
  OpCode op = binopr2op(opr, OPR_ADD, OP_ADDK);
  finishbinexpval(fs, e1, e2, op, v2, flip, line, OP_MMBINK, event);
}

// x - I and x << I as x + (-I) and x >> (-I) with an immediate, when -I fits too. The
// metamethod instruction keeps the original operand and event.
static int finishbinexpneg(FuncState *fs, expdesc *e1, expdesc *e2, OpCode op, int line, TMS event) {
  if (!isKint(e2)) return 0;
  lua_Integer i2 = e2->u.ival;
  if (!(fitsC(i2) && fitsC(-i2))) return 0;
  int v2 = cast_int(i2);
  finishbinexpval(fs, e1, e2, op, int2sC(-v2), 0, line, OP_MMBINIMM, event);
  SETARG_B(fs->f->code[fs->pc - 1], int2sC(v2));
  return 1;
}

static void swapexps(expdesc *e1, expdesc *e2) {
  expdesc temp = *e1;
  *e1 = *e2;
  *e2 = temp;
}

// Operands in registers, back in source order when they were swapped.
static void codebinNoK(FuncState *fs, BinOpr opr, expdesc *e1, expdesc *e2, int flip, int line) {
  if (flip) swapexps(e1, e2);
  codebinexpval(fs, opr, e1, e2, line);
}

// Arithmetic with a numeral right operand as a constant when it fits an operand.
static void codearith(FuncState *fs, BinOpr opr, expdesc *e1, expdesc *e2, int flip, int line) {
  if (tonumeral(e2, nullptr) && luaK_exp2K(fs, e2))
    codebinK(fs, opr, e1, e2, flip, line);
  else
    codebinNoK(fs, opr, e1, e2, flip, line);
}

// + and *: a numeral left operand goes right.
static void codecommutative(FuncState *fs, BinOpr op, expdesc *e1, expdesc *e2, int line) {
  int flip = 0;
  if (tonumeral(e1, nullptr)) {
    swapexps(e1, e2);
    flip = 1;
  }
  if (op == OPR_ADD && isSCint(e2))
    codebini(fs, OP_ADDIMM, e1, e2, flip, line, TM_ADD);
  else
    codearith(fs, op, e1, e2, flip, line);
}

// & | ~: an integer left operand goes right; an integer right operand becomes a constant.
static void codebitwise(FuncState *fs, BinOpr opr, expdesc *e1, expdesc *e2, int line) {
  int flip = 0;
  if (e1->k == VKINT) {
    swapexps(e1, e2);
    flip = 1;
  }
  if (e2->k == VKINT && luaK_exp2K(fs, e2))
    codebinK(fs, opr, e1, e2, flip, line);
  else
    codebinNoK(fs, opr, e1, e2, flip, line);
}

// < and <= (> and >= arrive swapped), with an immediate operand on either side when it fits.
static void codeorder(FuncState *fs, BinOpr opr, expdesc *e1, expdesc *e2) {
  int r1, r2, im;
  int isfloat = 0;
  OpCode op;
  if (isSCnumber(e2, &im, &isfloat)) {
    r1 = luaK_exp2anyreg(fs, e1);
    r2 = im;
    op = binopr2op(opr, OPR_LT, OP_LTIMM);
  } else if (isSCnumber(e1, &im, &isfloat)) { // I < r2 is r2 > I
    r1 = luaK_exp2anyreg(fs, e2);
    r2 = im;
    op = binopr2op(opr, OPR_LT, OP_GTIMM);
  } else {
    r1 = luaK_exp2anyreg(fs, e1);
    r2 = luaK_exp2anyreg(fs, e2);
    op = binopr2op(opr, OPR_LT, OP_LT);
  }
  freeexps(fs, e1, e2);
  e1->u.info = condjump(fs, op, r1, r2, isfloat, 1);
  e1->k = VJMP;
}

// == and ~=: the register operand goes left; the right one is an immediate, a constant or a
// register.
static void codeeq(FuncState *fs, BinOpr opr, expdesc *e1, expdesc *e2) {
  int r1, r2, im;
  int isfloat = 0;
  OpCode op;
  if (e1->k != VNONRELOC) {
    lua_assert(e1->k == VK || e1->k == VKINT || e1->k == VKFLT);
    swapexps(e1, e2);
  }
  r1 = luaK_exp2anyreg(fs, e1);
  if (isSCnumber(e2, &im, &isfloat)) {
    op = OP_EQIMM;
    r2 = im;
  } else if (exp2RK(fs, e2)) {
    op = OP_EQK;
    r2 = e2->u.info;
  } else {
    op = OP_EQ;
    r2 = luaK_exp2anyreg(fs, e2);
  }
  freeexps(fs, e1, e2);
  e1->u.info = condjump(fs, op, r1, r2, isfloat, (opr == OPR_EQ));
  e1->k = VJMP;
}

// e1 .. e2, with e2 already in the register after e1's. A right operand that is itself a
// concatenation just ending here is extended instead of concatenated again.
static void codeconcat(FuncState *fs, expdesc *e1, expdesc *e2, int line) {
  Instruction *ie2 = previousinstruction(fs);
  if (GET_OPCODE(*ie2) == OP_CONCAT) {
    int n = GETARG_B(*ie2);
    lua_assert(e1->u.info + 1 == GETARG_A(*ie2));
    freeexp(fs, e2);
    SETARG_A(*ie2, e1->u.info);
    SETARG_B(*ie2, n + 1);
  } else {
    luaK_codeABC(fs, OP_CONCAT, e1->u.info, 2, 0);
    freeexp(fs, e2);
    luaK_fixline(fs, line);
  }
}

void luaK_prefix(FuncState *fs, UnOpr opr, expdesc *e, int line) {
  static const expdesc ef = {VKINT, {0}, NO_JUMP, NO_JUMP};
  luaK_dischargevars(fs, e);
  switch (opr) {
    case OPR_MINUS: case OPR_BNOT:
      if (constfolding(fs, cast_int(opr) + LUA_OPUNM, e, &ef)) break;
      [[fallthrough]];
    case OPR_LEN:
      codeunexpval(fs, unopr2op(opr), e, line);
      break;
    case OPR_NOT:
      codenot(fs, e);
      break;
    default:
      lua_assert(0);
  }
}

void luaK_infix(FuncState *fs, BinOpr op, expdesc *v) {
  luaK_dischargevars(fs, v);
  switch (op) {
    case OPR_AND:
      luaK_goiftrue(fs, v);
      break;
    case OPR_OR:
      luaK_goiffalse(fs, v);
      break;
    case OPR_CONCAT:
      luaK_exp2nextreg(fs, v); // operands must be consecutive
      break;
    case OPR_ADD: case OPR_SUB: case OPR_MUL: case OPR_DIV: case OPR_IDIV: case OPR_MOD: case OPR_POW:
    case OPR_BAND: case OPR_BOR: case OPR_BXOR: case OPR_SHL: case OPR_SHR:
      if (!tonumeral(v, nullptr)) luaK_exp2anyreg(fs, v); // numerals wait: they may fold
      break;
    case OPR_EQ: case OPR_NE:
      if (!tonumeral(v, nullptr)) exp2RK(fs, v);
      break;
    case OPR_LT: case OPR_LE: case OPR_GT: case OPR_GE: {
      int dummy, dummy2;
      if (!isSCnumber(v, &dummy, &dummy2)) luaK_exp2anyreg(fs, v);
      break;
    }
    default:
      lua_assert(0);
  }
}

void luaK_posfix(FuncState *fs, BinOpr opr, expdesc *e1, expdesc *e2, int line) {
  luaK_dischargevars(fs, e2);
  if (foldbinop(opr) && constfolding(fs, cast_int(opr) + LUA_OPADD, e1, e2)) return;
  switch (opr) {
    case OPR_AND:
      lua_assert(e1->t == NO_JUMP); // closed by luaK_infix
      luaK_concat(fs, &e2->f, e1->f);
      *e1 = *e2;
      break;
    case OPR_OR:
      lua_assert(e1->f == NO_JUMP);
      luaK_concat(fs, &e2->t, e1->t);
      *e1 = *e2;
      break;
    case OPR_CONCAT:
      luaK_exp2nextreg(fs, e2);
      codeconcat(fs, e1, e2, line);
      break;
    case OPR_ADD: case OPR_MUL:
      codecommutative(fs, opr, e1, e2, line);
      break;
    case OPR_SUB:
      if (finishbinexpneg(fs, e1, e2, OP_ADDIMM, line, TM_SUB)) break; // x + (-I)
      [[fallthrough]];
    case OPR_DIV: case OPR_IDIV: case OPR_MOD: case OPR_POW:
      codearith(fs, opr, e1, e2, 0, line);
      break;
    case OPR_BAND: case OPR_BOR: case OPR_BXOR:
      codebitwise(fs, opr, e1, e2, line);
      break;
    case OPR_SHL:
      if (isSCint(e1)) {
        swapexps(e1, e2);
        codebini(fs, OP_SHLIMM, e1, e2, 1, line, TM_SHL); // I << r
      } else if (finishbinexpneg(fs, e1, e2, OP_SHRIMM, line, TM_SHL)) {
        // r >> (-I)
      } else {
        codebinexpval(fs, opr, e1, e2, line);
      }
      break;
    case OPR_SHR:
      if (isSCint(e2))
        codebini(fs, OP_SHRIMM, e1, e2, 0, line, TM_SHR);
      else
        codebinexpval(fs, opr, e1, e2, line);
      break;
    case OPR_EQ: case OPR_NE:
      codeeq(fs, opr, e1, e2);
      break;
    case OPR_GT: case OPR_GE:
      // a > b is b < a; a >= b is b <= a
      swapexps(e1, e2);
      opr = cast(BinOpr, (cast_int(opr) - cast_int(OPR_GT)) + cast_int(OPR_LT));
      [[fallthrough]];
    case OPR_LT: case OPR_LE:
      codeorder(fs, opr, e1, e2);
      break;
    default:
      lua_assert(0);
  }
}

// ---------------------------------------------------------------------------------------------
// Table constructors

void luaK_settablesize(FuncState *fs, int pc, int ra, int asize, int hsize) {
  Instruction *inst = &fs->f->code[pc];
  int rb = (hsize != 0) ? luaO_ceillog2(cast_uint(hsize)) + 1 : 0;
  int extra = asize / (MAXARG_vC + 1);
  int rc = asize % (MAXARG_vC + 1);
  int k = (extra > 0);
  *inst = CREATE_vABCk(OP_NEWTABLE, ra, rb, rc, k);
  *(inst + 1) = CREATE_Ax(OP_EXTRAARG, extra);
}

void luaK_setlist(FuncState *fs, int base, int nelems, int tostore) {
  lua_assert(tostore != 0 && tostore <= MAXARG_vB);
  if (tostore == LUA_MULTRET) tostore = 0; // up to the top
  if (nelems <= MAXARG_vC) {
    luaK_codevABCk(fs, OP_SETLIST, base, tostore, nelems, 0);
  } else {
    int extra = nelems / (MAXARG_vC + 1);
    nelems %= (MAXARG_vC + 1);
    luaK_codevABCk(fs, OP_SETLIST, base, tostore, nelems, 1);
    codeextraarg(fs, extra);
  }
  fs->freereg = cast_byte(base + 1); // the items are stored: free their registers
}

// ---------------------------------------------------------------------------------------------
// Final pass

// Where a chain of jumps starting at i ends (following at most 100 jumps).
static int finaltarget(const Instruction *code, int i) {
  for (int count = 0; count < 100; count++) {
    Instruction pc = code[i];
    if (GET_OPCODE(pc) != OP_JMP) break;
    i += GETARG_sJ(pc) + 1;
  }
  return i;
}

void luaK_finish(FuncState *fs) {
  Proto *p = fs->f;
  if (p->flag & PF_VATAB) p->flag &= cast_byte(~PF_VAHID); // a real table replaces the hidden arguments
  for (int i = 0; i < fs->pc; i++) {
    Instruction *pc = &p->code[i];
    switch (GET_OPCODE(*pc)) {
      case OP_RETURN0: case OP_RETURN1:
        if (!(fs->needclose || (p->flag & PF_VAHID))) break; // the short forms do
        SET_OPCODE(*pc, OP_RETURN);
        [[fallthrough]];
      case OP_RETURN: case OP_TAILCALL:
        if (fs->needclose) SETARG_k(*pc, 1); // close upvalues and to-be-closed variables first
        if (p->flag & PF_VAHID) SETARG_C(*pc, p->numparams + 1); // the frame was moved at entry
        break;
      case OP_JMP: {
        int target = finaltarget(p->code, i);
        fixjump(fs, i, target);
        break;
      }
      case OP_VARARG:
        if (p->flag & PF_VATAB) SETARG_k(*pc, 1); // take the values from the table
        break;
      case OP_GETVARG:
        if (p->flag & PF_VATAB) SET_OPCODE(*pc, OP_GETTABLE);
        break;
      default:
        break;
    }
  }
}
