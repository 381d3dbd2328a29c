// ldebug.cpp - The debug interface: line information, activations, locals, hooks, naming of
// variables for messages, and the raising of run-time errors.
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "lapi.h"
#include "ldebug.h"
#include "ldo.h"
#include "lfunc.h"
#include "lgc.h"
#include "lobject.h"
#include "lopcodes.h"
#include "lstate.h"
#include "lstring.h"
#include "ltable.h"
#include "ltm.h"
#include "lvm.h"

// Name of the environment upvalue: reads through it are globals.
#define LUA_ENV "_ENV"

#define noLuaClosure(f) ((f) == NULL || (f)->c.tt == LUA_VCCL)

// Kinds of names, shared so that the naming code can compare them by identity.
static const char KIND_LOCAL[] = "local";
static const char KIND_UPVALUE[] = "upvalue";
static const char KIND_CONSTANT[] = "constant";
static const char KIND_GLOBAL[] = "global";
static const char KIND_FIELD[] = "field";
static const char KIND_METHOD[] = "method";
static const char KIND_METAMETHOD[] = "metamethod";

static const char *funcnamefromcall(lua_State *L, CallInfo *ci, const char **name);

static int currentpc(CallInfo *ci) {
  lua_assert(isLua(ci));
  return pcRel(ci->u.l.savedpc, ci_func(ci)->p);
}

// ---------------------------------------------------------------------------------------------
// Line information
// ---------------------------------------------------------------------------------------------

// The line of the nearest absolute entry at or before pc, and that entry's instruction index
// in *basepc (-1 with the function's first line when there is none).
static int getbaseline(const Proto *f, int pc, int *basepc) {
  if (f->sizeabslineinfo == 0 || pc < f->abslineinfo[0].pc) {
    *basepc = -1;
    return f->linedefined;
  }
  // Entries are at most MAXIWTHABS instructions apart, so this guess is never past the right
  // one in a well-formed prototype; the clamps keep a malformed one in bounds.
  int i = cast_int(cast_uint(pc) / MAXIWTHABS) - 1;
  if (i >= f->sizeabslineinfo) i = f->sizeabslineinfo - 1;
  while (i > 0 && f->abslineinfo[i].pc > pc) i--;
  while (i + 1 < f->sizeabslineinfo && pc >= f->abslineinfo[i + 1].pc) i++;
  if (i < 0) i = 0;
  *basepc = f->abslineinfo[i].pc;
  return f->abslineinfo[i].line;
}

// Line of instruction pc of f; -1 when f keeps no line information.
int luaG_getfuncline(const Proto *f, int pc) {
  if (f->lineinfo == NULL || pc < 0 || pc >= f->sizelineinfo) return -1;
  int basepc;
  int baseline = getbaseline(f, pc, &basepc);
  while (basepc++ < pc) {
    lua_assert(f->lineinfo[basepc] != ABSLINEINFO);
    baseline += f->lineinfo[basepc];
  }
  return baseline;
}

static int getcurrentline(CallInfo *ci) {
  return luaG_getfuncline(ci_func(ci)->p, currentpc(ci));
}

// ---------------------------------------------------------------------------------------------
// Hooks
// ---------------------------------------------------------------------------------------------

// Running Lua functions look at their trap flag before each instruction; setting it makes them
// notice a new hook at once.
static void settraps(CallInfo *ci) {
  for (; ci != NULL; ci = ci->previous)
    if (isLua(ci)) ci->u.l.trap = 1;
}

// Sets the thread's hook. A NULL function or a zero mask turns hooks off. Cannot fail.
void lua_sethook(lua_State *L, lua_Hook func, int mask, int count) {
  if (func == NULL || mask == 0) {
    mask = 0;
    func = NULL;
  }
  L->hook = func;
  L->basehookcount = count;
  resethookcount(L);
  L->hookmask = cast_byte(mask);
  if (mask) settraps(L->ci);
}

lua_Hook lua_gethook(lua_State *L) {
  return L->hook;
}

int lua_gethookmask(lua_State *L) {
  return cast_int(L->hookmask);
}

int lua_gethookcount(lua_State *L) {
  return L->basehookcount;
}

// ---------------------------------------------------------------------------------------------
// Activations
// ---------------------------------------------------------------------------------------------

// Fills ar with the activation at `level` (0 = the running function). Returns 0 for a
// negative level or one deeper than the stack.
int lua_getstack(lua_State *L, int level, lua_Debug *ar) {
  if (level < 0) return 0;
  CallInfo *ci;
  for (ci = L->ci; level > 0 && ci != &L->base_ci; ci = ci->previous) level--;
  if (level == 0 && ci != &L->base_ci) {
    ar->i_ci = ci;
    return 1;
  }
  return 0;
}

// The extra argument -n of a function whose varargs lie hidden below its frame.
static const char *findvararg(CallInfo *ci, int n, StkId *pos) {
  if (ci_func(ci)->p->flag & PF_VAHID) {
    int nextra = ci->u.l.nextraargs;
    if (n >= -nextra) {
      *pos = ci->func.p - nextra - (n + 1);
      return "(vararg)";
    }
  }
  return NULL;
}

// Name and slot of local n of activation ci: a named local, a vararg (n < 0), or a
// temporary slot of the frame. NULL when there is no such local.
const char *luaG_findlocal(lua_State *L, CallInfo *ci, int n, StkId *pos) {
  StkId base = ci->func.p + 1;
  const char *name = NULL;
  if (isLua(ci)) {
    if (n < 0) return findvararg(ci, n, pos);
    name = luaF_getlocalname(ci_func(ci)->p, n, currentpc(ci));
  }
  if (name == NULL) {
    StkId limit = (ci == L->ci) ? L->top.p : ci->next->func.p;
    if (n > 0 && limit - base >= n) name = isLua(ci) ? "(temporary)" : "(C temporary)";
    else return NULL;
  }
  if (pos) *pos = base + (n - 1);
  return name;
}

// Pushes the value of local n of the activation and returns its name (NULL, pushing nothing,
// when there is none). With ar NULL: the name of parameter n of the function on top.
const char *lua_getlocal(lua_State *L, const lua_Debug *ar, int n) {
  if (ar == NULL) {
    if (!isLfunction(s2v(L->top.p - 1))) return NULL;
    return luaF_getlocalname(clLvalue(s2v(L->top.p - 1))->p, n, 0);
  }
  StkId pos = NULL;
  const char *name = luaG_findlocal(L, ar->i_ci, n, &pos);
  if (name) {
    setobjs2s(L, L->top.p, pos);
    api_incr_top(L);
  }
  return name;
}

// Pops the top value into local n of the activation; NULL (popping nothing) when there is no
// such local.
const char *lua_setlocal(lua_State *L, const lua_Debug *ar, int n) {
  StkId pos = NULL;
  const char *name = luaG_findlocal(L, ar->i_ci, n, &pos);
  if (name) {
    setobjs2s(L, pos, L->top.p - 1);
    L->top.p--;
  }
  return name;
}

static void funcinfo(lua_Debug *ar, Closure *cl) {
  if (noLuaClosure(cl)) {
    ar->source = "=[C]";
    ar->srclen = 4;
    ar->linedefined = -1;
    ar->lastlinedefined = -1;
    ar->what = "C";
  } else {
    const Proto *p = cl->l.p;
    if (p->source) {
      ar->source = getstr(p->source);
      ar->srclen = tsslen(p->source);
    } else {
      ar->source = "=?";
      ar->srclen = 2;
    }
    ar->linedefined = p->linedefined;
    ar->lastlinedefined = p->lastlinedefined;
    ar->what = (ar->linedefined == 0) ? "main" : "Lua";
  }
  luaO_chunkid(ar->short_src, ar->source, ar->srclen);
}

static int nextline(const Proto *p, int currentline, int pc) {
  if (p->lineinfo[pc] != ABSLINEINFO) return currentline + p->lineinfo[pc];
  return luaG_getfuncline(p, pc);
}

// Pushes a table whose keys are the lines holding code (nil for a native function). The
// hidden first instruction of a vararg function is not counted, but its line difference is.
static void collectvalidlines(lua_State *L, Closure *f) {
  if (noLuaClosure(f)) {
    setnilvalue(s2v(L->top.p));
    api_incr_top(L);
    return;
  }
  const Proto *p = f->l.p;
  int currentline = p->linedefined;
  Table *t = luaH_new(L);
  sethvalue2s(L, L->top.p, t);
  api_incr_top(L);
  if (p->lineinfo == NULL) return;
  TValue v;
  setbtvalue(&v);
  int i = 0;
  if (isvararg(p) && p->sizecode > 0 && GET_OPCODE(p->code[0]) == OP_VARARGPREP && p->sizelineinfo > 0) {
    currentline = nextline(p, currentline, 0);
    i = 1;
  }
  for (; i < p->sizelineinfo; i++) {
    currentline = nextline(p, currentline, i);
    luaH_setint(L, t, currentline, &v);
  }
}

// Name of the function of activation ci, from its caller's instruction; NULL when unknown or
// when ci was entered by a tail call.
static const char *getfuncname(lua_State *L, CallInfo *ci, const char **name) {
  if (ci != NULL && !(ci->callstatus & CIST_TAIL)) return funcnamefromcall(L, ci->previous, name);
  return NULL;
}

static int auxgetinfo(lua_State *L, const char *what, lua_Debug *ar, Closure *f, CallInfo *ci) {
  int status = 1;
  for (; *what; what++) {
    switch (*what) {
      case 'S': funcinfo(ar, f); break;
      case 'l': ar->currentline = (ci && isLua(ci)) ? getcurrentline(ci) : -1; break;
      case 'u':
        ar->nups = (f == NULL) ? 0 : f->c.nupvalues;
        if (noLuaClosure(f)) {
          ar->isvararg = 1;
          ar->nparams = 0;
        } else {
          ar->isvararg = isvararg(f->l.p) ? 1 : 0;
          ar->nparams = f->l.p->numparams;
        }
        break;
      case 't':
        if (ci != NULL) {
          ar->istailcall = (ci->callstatus & CIST_TAIL) ? 1 : 0;
          ar->extraargs = cast_uchar((ci->callstatus & MAX_CCMT) >> CIST_CCMT);
        } else {
          ar->istailcall = 0;
          ar->extraargs = 0;
        }
        break;
      case 'n':
        ar->namewhat = getfuncname(L, ci, &ar->name);
        if (ar->namewhat == NULL) {
          ar->namewhat = "";
          ar->name = NULL;
        }
        break;
      case 'r':
        if (ci == NULL || !(ci->callstatus & CIST_HOOKED)) {
          ar->ftransfer = ar->ntransfer = 0;
        } else {
          ar->ftransfer = L->transferinfo.ftransfer;
          ar->ntransfer = L->transferinfo.ntransfer;
        }
        break;
      case 'L':
      case 'f': break; // handled by lua_getinfo
      default: status = 0; // unknown option; the others are still filled
    }
  }
  return status;
}

// Fills the fields of ar that the option letters ask for; 'f' pushes the function and 'L' the
// table of its lines. With a leading '>' the function is taken (and popped) from the top of
// the stack instead of an activation. Returns 0 when an option letter is unknown.
int lua_getinfo(lua_State *L, const char *what, lua_Debug *ar) {
  CallInfo *ci;
  StkId fslot = NULL;
  TValue *func;
  if (*what == '>') {
    ci = NULL;
    fslot = L->top.p - 1;
    func = s2v(fslot);
    api_check(L, ttisfunction(func), "function expected");
    what++;
  } else {
    ci = ar->i_ci;
    func = s2v(ci->func.p);
    lua_assert(ttisfunction(func));
  }
  Closure *cl = ttisclosure(func) ? clvalue(func) : NULL;
  int status = auxgetinfo(L, what, ar, cl, ci);
  if (strchr(what, 'f')) {
    setobj2s(L, L->top.p, func);
    api_incr_top(L);
  }
  // The popped function stays in its slot until here, so it is anchored while the line
  // table is built; then the slot is removed.
  if (strchr(what, 'L')) collectvalidlines(L, cl);
  if (fslot != NULL) {
    for (StkId p = fslot; p + 1 < L->top.p; p++) setobjs2s(L, p, p + 1);
    L->top.p--;
  }
  return status;
}

// ---------------------------------------------------------------------------------------------
// Naming of registers and functions (symbolic execution over the code)
// ---------------------------------------------------------------------------------------------

// The instruction that last set register reg before lastpc, or -1. Writes that happen before
// the target of a forward jump do not count: at lastpc the register may hold either value.
static int findsetreg(const Proto *p, int lastpc, int reg) {
  if (testMMMode(GET_OPCODE(p->code[lastpc]))) lastpc--; // that metamethod call did not run yet
  int setreg = -1;
  int jmptarget = 0;
  for (int pc = 0; pc < lastpc; pc++) {
    Instruction i = p->code[pc];
    OpCode op = GET_OPCODE(i);
    int a = GETARG_A(i);
    int change;
    switch (op) {
      case OP_LOADNIL: {
        int b = GETARG_B(i);
        change = (a <= reg && reg <= a + b);
        break;
      }
      case OP_TFORCALL: change = (reg >= a + 2); break;
      case OP_CALL:
      case OP_TAILCALL: change = (reg >= a); break;
      case OP_JMP: {
        int dest = pc + 1 + GETARG_sJ(i);
        if (dest <= lastpc && dest > jmptarget) jmptarget = dest;
        change = 0;
        break;
      }
      default: change = (testAMode(op) && reg == a); break;
    }
    if (change) setreg = (pc < jmptarget) ? -1 : pc;
  }
  return setreg;
}

static const char *upvalname(const Proto *p, int uv) {
  if (uv < 0 || uv >= p->sizeupvalues) return "?";
  TString *s = p->upvalues[uv].name;
  return (s == NULL) ? "?" : getstr(s);
}

// A string constant gives ("constant", its text); anything else no kind and the name "?".
static const char *kname(const Proto *p, int index, const char **name) {
  if (index >= 0 && index < p->sizek) {
    const TValue *kvalue = &p->k[index];
    if (ttisstring(kvalue)) {
      *name = getstr(tsvalue(kvalue));
      return KIND_CONSTANT;
    }
  }
  *name = "?";
  return NULL;
}

// Name of register reg at *ppc without looking through table reads: a local, an upvalue or a
// constant. *ppc becomes the instruction that set the register.
static const char *basicgetobjname(const Proto *p, int *ppc, int reg, const char **name) {
  int pc = *ppc;
  *name = luaF_getlocalname(p, reg + 1, pc);
  if (*name) return KIND_LOCAL;
  *ppc = pc = findsetreg(p, pc, reg);
  if (pc != -1) {
    Instruction i = p->code[pc];
    switch (GET_OPCODE(i)) {
      case OP_MOVE: {
        int b = GETARG_B(i);
        if (b < GETARG_A(i)) return basicgetobjname(p, ppc, b, name);
        break;
      }
      case OP_GETUPVAL: *name = upvalname(p, GETARG_B(i)); return KIND_UPVALUE;
      case OP_LOADK: return kname(p, GETARG_Bx(i), name);
      case OP_LOADKX:
        if (pc + 1 < p->sizecode) return kname(p, GETARG_Ax(p->code[pc + 1]), name);
        break;
      default: break;
    }
  }
  return NULL;
}

// Name of a key held in register c: its text when it is a constant string, else "?".
static void rname(const Proto *p, int pc, int c, const char **name) {
  const char *what = basicgetobjname(p, &pc, c, name);
  if (what != KIND_CONSTANT) *name = "?";
}

// "global" when the indexed table is the environment (an upvalue or local named _ENV).
static const char *isEnv(const Proto *p, int pc, Instruction i, int isup) {
  int t = GETARG_B(i);
  const char *name;
  if (isup) {
    name = upvalname(p, t);
  } else {
    const char *what = basicgetobjname(p, &pc, t, &name);
    if (what != KIND_LOCAL && what != KIND_UPVALUE) name = NULL;
  }
  return (name && strcmp(name, LUA_ENV) == 0) ? KIND_GLOBAL : KIND_FIELD;
}

// Full name of register reg at lastpc: the basic name, or where a table read put it.
static const char *getobjname(const Proto *p, int lastpc, int reg, const char **name) {
  const char *kind = basicgetobjname(p, &lastpc, reg, name);
  if (kind != NULL) return kind;
  if (lastpc == -1) return NULL;
  Instruction i = p->code[lastpc];
  switch (GET_OPCODE(i)) {
    case OP_GETTABUP:
      kname(p, GETARG_C(i), name);
      return isEnv(p, lastpc, i, 1);
    case OP_GETTABLE:
    case OP_GETVARG:
      rname(p, lastpc, GETARG_C(i), name);
      return isEnv(p, lastpc, i, 0);
    case OP_GETINDEX: *name = "integer index"; return KIND_FIELD;
    case OP_GETFIELD:
      kname(p, GETARG_C(i), name);
      return isEnv(p, lastpc, i, 0);
    case OP_SELF:
      kname(p, GETARG_C(i), name);
      return KIND_METHOD;
    default: return NULL;
  }
}

// Name of the function called by the instruction at pc: the callee's name for calls, the
// event for instructions that call metamethods.
static const char *funcnamefromcode(lua_State *L, const Proto *p, int pc, const char **name) {
  if (pc < 0 || pc >= p->sizecode) return NULL;
  int tm;
  Instruction i = p->code[pc];
  switch (GET_OPCODE(i)) {
    case OP_CALL:
    case OP_TAILCALL: return getobjname(p, pc, GETARG_A(i), name);
    case OP_TFORCALL: *name = "for iterator"; return "for iterator";
    case OP_SELF:
    case OP_GETTABUP:
    case OP_GETTABLE:
    case OP_GETINDEX:
    case OP_GETFIELD: tm = TM_INDEX; break;
    case OP_SETTABUP:
    case OP_SETTABLE:
    case OP_SETINDEX:
    case OP_SETFIELD: tm = TM_NEWINDEX; break;
    case OP_MMBIN:
    case OP_MMBINIMM:
    case OP_MMBINK:
      tm = GETARG_C(i);
      if (tm >= TM_N) return NULL;
      break;
    case OP_UNM: tm = TM_UNM; break;
    case OP_BNOT: tm = TM_BNOT; break;
    case OP_LEN: tm = TM_LEN; break;
    case OP_CONCAT: tm = TM_CONCAT; break;
    case OP_EQ: tm = TM_EQ; break;
    case OP_LT:
    case OP_LTIMM:
    case OP_GTIMM: tm = TM_LT; break;
    case OP_LE:
    case OP_LEIMM:
    case OP_GEIMM: tm = TM_LE; break;
    case OP_CLOSE:
    case OP_RETURN: tm = TM_CLOSE; break;
    default: return NULL;
  }
  *name = getstr(G(L)->tmname[tm]) + 2; // the event without its leading "__"
  return KIND_METAMETHOD;
}

// Name of the function that activation ci is calling right now.
static const char *funcnamefromcall(lua_State *L, CallInfo *ci, const char **name) {
  if (ci->callstatus & CIST_HOOKED) {
    *name = "?";
    return "hook";
  }
  if (ci->callstatus & CIST_FIN) {
    *name = "__gc";
    return KIND_METAMETHOD;
  }
  if (isLua(ci)) return funcnamefromcode(L, ci_func(ci)->p, currentpc(ci), name);
  return NULL;
}

// ---------------------------------------------------------------------------------------------
// Typed errors
// ---------------------------------------------------------------------------------------------

// Register number of o in the frame of ci (from the base to the frame top), or -1. Compares
// addresses as integers: o may point anywhere (a table slot, a constant).
static int instack(CallInfo *ci, const TValue *o) {
  uintptr_t base = reinterpret_cast<uintptr_t>(ci->func.p + 1);
  uintptr_t top = reinterpret_cast<uintptr_t>(ci->top.p);
  uintptr_t addr = reinterpret_cast<uintptr_t>(o);
  if (addr < base || addr >= top) return -1;
  uintptr_t off = addr - base;
  if (off % sizeof(StackValue) != 0) return -1;
  return cast_int(off / sizeof(StackValue));
}

// "upvalue" and its name when o is the value of one of the running closure's upvalues.
static const char *getupvalname(CallInfo *ci, const TValue *o, const char **name) {
  LClosure *c = ci_func(ci);
  for (int i = 0; i < c->nupvalues; i++) {
    UpVal *uv = c->upvals[i];
    if (uv != NULL && uv->v.p == o) {
      *name = upvalname(c->p, i);
      return KIND_UPVALUE;
    }
  }
  return NULL;
}

static const char *formatvarinfo(lua_State *L, const char *kind, const char *name) {
  if (kind == NULL) return "";
  return luaO_pushfstring(L, " (%s '%s')", kind, name);
}

// " (kind 'name')" describing where the value o lives in the running Lua function, or "".
static const char *varinfo(lua_State *L, const TValue *o) {
  CallInfo *ci = L->ci;
  const char *name = NULL;
  const char *kind = NULL;
  if (isLua(ci)) {
    kind = getupvalname(ci, o, &name);
    if (kind == NULL) {
      int reg = instack(ci, o);
      if (reg >= 0) kind = getobjname(ci_func(ci)->p, currentpc(ci), reg, &name);
    }
  }
  return formatvarinfo(L, kind, name);
}

// The type name is taken before the variable information is pushed: pushing may move the
// stack, and o may point into it.
[[noreturn]] static void typeerror(lua_State *L, const char *tname, const char *op, const char *extra) {
  luaG_runerror(L, "attempt to %s a %s value%s", op, tname, extra);
}

// "attempt to <op> a <type> value (<kind> '<name>')". Never returns.
void luaG_typeerror(lua_State *L, const TValue *o, const char *op) {
  const char *tname = luaT_objtypename(L, o);
  typeerror(L, tname, op, varinfo(L, o));
}

// A call of a value that is not callable, named from the calling instruction when possible.
void luaG_callerror(lua_State *L, const TValue *o) {
  const char *tname = luaT_objtypename(L, o);
  const char *name = NULL;
  const char *kind = funcnamefromcall(L, L->ci, &name);
  const char *extra = kind ? formatvarinfo(L, kind, name) : varinfo(L, o);
  typeerror(L, tname, "call", extra);
}

void luaG_forerror(lua_State *L, const TValue *o, const char *what) {
  luaG_runerror(L, "bad 'for' %s (number expected, got %s)", what, luaT_objtypename(L, o));
}

// Blames the operand that is neither a string nor a number.
void luaG_concaterror(lua_State *L, const TValue *p1, const TValue *p2) {
  if (ttisstring(p1) || cvt2str(p1)) p1 = p2;
  luaG_typeerror(L, p1, "concatenate");
}

// Blames the second operand when the first is a number, else the first.
void luaG_opinterror(lua_State *L, const TValue *p1, const TValue *p2, const char *msg) {
  if (!ttisnumber(p1)) p2 = p1;
  luaG_typeerror(L, p2, msg);
}

// Blames the operand that has no exact integer value.
void luaG_tointerror(lua_State *L, const TValue *p1, const TValue *p2) {
  lua_Integer temp;
  if (!luaV_tointegerns(p1, &temp, F2Ieq)) p2 = p1;
  luaG_runerror(L, "number%s has no integer representation", varinfo(L, p2));
}

void luaG_ordererror(lua_State *L, const TValue *p1, const TValue *p2) {
  const char *t1 = luaT_objtypename(L, p1);
  const char *t2 = luaT_objtypename(L, p2);
  if (strcmp(t1, t2) == 0) luaG_runerror(L, "attempt to compare two %s values", t1);
  luaG_runerror(L, "attempt to compare %s with %s", t1, t2);
}

// A global declaration found the name already defined; k - 1 is the constant of the name.
void luaG_errnnil(lua_State *L, LClosure *cl, int k) {
  const char *globalname = "?";
  if (k > 0 && k - 1 < cl->p->sizek) {
    const TValue *kv = &cl->p->k[k - 1];
    if (ttisstring(kv)) globalname = getstr(tsvalue(kv));
  }
  luaG_runerror(L, "global '%s' already defined", globalname);
}

// ---------------------------------------------------------------------------------------------
// Raising errors
// ---------------------------------------------------------------------------------------------

// Pushes msg prefixed with "chunk:line: " (or "?:?: " without a source) and returns it.
const char *luaG_addinfo(lua_State *L, const char *msg, TString *src, int line) {
  if (src == NULL) return luaO_pushfstring(L, "?:?: %s", msg);
  char buff[LUA_IDSIZE];
  luaO_chunkid(buff, getstr(src), tsslen(src));
  return luaO_pushfstring(L, "%s:%d: %s", buff, line, msg);
}

// Raises the error object on top as a run-time error, after the message handler (if any) has
// replaced it. A nil error object becomes "<no error object>". Never returns.
void luaG_errormsg(lua_State *L) {
  if (L->errfunc != 0) {
    StkId errfunc = restorestack(L, L->errfunc);
    setobjs2s(L, L->top.p, L->top.p - 1); // move the error object up
    setobjs2s(L, L->top.p - 1, errfunc);  // the handler below it
    L->top.p++;
    luaD_callnoyield(L, L->top.p - 2, 1);
  }
  if (ttisnil(s2v(L->top.p - 1))) setsvalue2s(L, L->top.p - 1, luaS_newliteral(L, "<no error object>"));
  luaD_throw(L, LUA_ERRRUN);
}

// Formats a message, prefixes the position of the running Lua function and raises it.
// A failure to format raises the memory error instead. Never returns.
void luaG_runerror(lua_State *L, const char *fmt, ...) {
  CallInfo *ci = L->ci;
  luaC_checkGC(L);
  va_list argp;
  va_start(argp, fmt);
  const char *msg = luaO_pushvfstring(L, fmt, argp);
  va_end(argp);
  if (msg == NULL) luaD_throw(L, LUA_ERRMEM);
  if (isLua(ci)) {
    luaG_addinfo(L, msg, ci_func(ci)->p->source, getcurrentline(ci));
    setobjs2s(L, L->top.p - 2, L->top.p - 1); // keep only the prefixed message
    L->top.p--;
  }
  luaG_errormsg(L);
}

void luaG_storeerror(lua_State *L, const char *msg) {
  CallInfo *ci = L->ci;
  if (!isLua(ci) && ci->previous != NULL && isLua(ci->previous)) ci = ci->previous;
  msg = luaO_pushfstring(L, "%s", msg);
  if (isLua(ci)) {
    luaG_addinfo(L, msg, ci_func(ci)->p->source, getcurrentline(ci));
    setobjs2s(L, L->top.p - 2, L->top.p - 1);
    L->top.p--;
  }
  luaG_errormsg(L);
}

// ---------------------------------------------------------------------------------------------
// Trace entry points of the interpreter
// ---------------------------------------------------------------------------------------------

// True when the line changed between instructions oldpc and newpc.
static int changedline(const Proto *p, int oldpc, int newpc) {
  if (p->lineinfo == NULL) return 0;
  if (newpc - oldpc < MAXIWTHABS / 2) {
    int delta = 0;
    int pc = oldpc;
    for (;;) {
      int lineinfo = p->lineinfo[++pc];
      if (lineinfo == ABSLINEINFO) break; // cannot add deltas across an absolute entry
      delta += lineinfo;
      if (pc == newpc) return (delta != 0);
    }
  }
  return luaG_getfuncline(p, oldpc) != luaG_getfuncline(p, newpc);
}

// Called when a Lua function starts with its trap flag set. Answers the new trap flag: 0 for a
// vararg function, whose first instruction calls the hook after adjusting its arguments.
int luaG_tracecall(lua_State *L) {
  CallInfo *ci = L->ci;
  Proto *p = ci_func(ci)->p;
  ci->u.l.trap = 1;
  if (ci->u.l.savedpc == p->code) { // a fresh start, not a continuation
    if (isvararg(p)) return 0;
    if (!(ci->callstatus & CIST_HOOKYIELD)) luaD_hookcall(L, ci);
  }
  return 1;
}

// Called before each instruction while the trap flag is set: runs count and line hooks.
// Answers the new trap flag. A hook that yields makes this throw LUA_YIELD.
int luaG_traceexec(lua_State *L, const Instruction *pc) {
  CallInfo *ci = L->ci;
  lu_byte mask = cast_byte(L->hookmask);
  const Proto *p = ci_func(ci)->p;
  if (!(mask & (LUA_MASKLINE | LUA_MASKCOUNT))) {
    ci->u.l.trap = 0; // only call and return hooks: nothing to do per instruction
    return 0;
  }
  pc++;
  ci->u.l.savedpc = pc; // the hooks must see the right position
  int counthook = ((mask & LUA_MASKCOUNT) && (--L->hookcount == 0));
  if (counthook) resethookcount(L);
  else if (!(mask & LUA_MASKLINE)) return 1;
  if (ci->callstatus & CIST_HOOKYIELD) { // resumed after a hook yielded here
    ci->callstatus &= ~CIST_HOOKYIELD;
    return 1;
  }
  if (!luaP_isIT(*(ci->u.l.savedpc - 1))) L->top.p = ci->top.p; // protect the live registers
  if (counthook) luaD_hook(L, LUA_HOOKCOUNT, -1, 0, 0);
  if (mask & LUA_MASKLINE) {
    int oldpc = (L->oldpc < p->sizecode) ? L->oldpc : 0;
    int npci = pcRel(pc, p);
    if (npci <= oldpc || changedline(p, oldpc, npci)) { // a jump back, a new function, or a new line
      int newline = luaG_getfuncline(p, npci);
      luaD_hook(L, LUA_HOOKLINE, newline, 0, 0);
    }
    L->oldpc = npci;
  }
  if (L->status == LUA_YIELD) {
    if (counthook) L->hookcount = 1; // so the count hook runs again after the resume
    ci->callstatus |= CIST_HOOKYIELD;
    luaD_throw(L, LUA_YIELD);
  }
  return 1;
}
