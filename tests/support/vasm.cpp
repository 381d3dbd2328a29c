// vasm.cpp - Builds prototypes from a Vasm description and pushes them as closures.
#include "vasm.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "lapi.h"
#include "lfunc.h"
#include "lgc.h"
#include "lmem.h"
#include "lobject.h"
#include "lstate.h"
#include "lstring.h"

// Turns a Vasm description into a live Lua prototype tree and runs it. The emitters and constant
// makers only append to plain vectors and return indices, which callers use as jump positions or
// operands. No lua_State is involved until vasm_push, which anchors a closure on the stack and
// lets vasm_fill copy the vectors into the collector's memory, recursing into nested prototypes.
// vasm_pcall calls a function on the stack and flattens its outcome into one string with
// vasm_describe. code and lines must grow together, because vasm_fill reads one line for each
// instruction.
int Vasm::emit(Instruction i) {
  code.push_back(i);
  lines.push_back(line);
  return static_cast<int>(code.size()) - 1;
}

void Vasm::patch(int at, int target) {
  // A jump counts from the instruction after it, so a jump at 3 to target 7 stores 4 - 1 = 3.
  // SETARG_sJ adds the bias itself, while jmp() has to add OFFSET_sJ by hand.
  SETARG_sJ(code[at], target - (at + 1));
}

int Vasm::knil() {
  k.push_back(VasmK{});
  return static_cast<int>(k.size()) - 1;
}

int Vasm::kbool(bool b) {
  VasmK c;
  c.kind = b ? VasmK::TRUE : VasmK::FALSE;
  k.push_back(c);
  return static_cast<int>(k.size()) - 1;
}

int Vasm::kint(lua_Integer i) {
  VasmK c;
  c.kind = VasmK::INT;
  c.i = i;
  k.push_back(c);
  return static_cast<int>(k.size()) - 1;
}

int Vasm::kflt(lua_Number n) {
  VasmK c;
  c.kind = VasmK::FLT;
  c.n = n;
  k.push_back(c);
  return static_cast<int>(k.size()) - 1;
}

int Vasm::kstr(const std::string &s) {
  VasmK c;
  c.kind = VasmK::STR;
  c.s = s;
  k.push_back(c);
  return static_cast<int>(k.size()) - 1;
}

int Vasm::proto(const Vasm &p) {
  // Stores a copy, so p must be complete by now: later changes to it do not reach the parent.
  protos.push_back(p);
  return static_cast<int>(protos.size()) - 1;
}

// Fills f from a. f is reachable (from the closure on the stack) before anything here
// allocates, and every array gets its size only once it is initialised, so a collection in
// between always sees a consistent prototype.
static void vasm_fill(lua_State *L, Proto *f, const Vasm &a) {
  f->numparams = static_cast<lu_byte>(a.numparams);
  f->flag = static_cast<lu_byte>(a.flag);
  f->maxstacksize = static_cast<lu_byte>(a.maxstack);
  f->linedefined = a.linedefined;
  f->lastlinedefined = a.linedefined;
  f->source = luaS_new(L, a.source.c_str());

  int ncode = static_cast<int>(a.code.size());
  Instruction *code = luaM_newvector(L, ncode, Instruction);
  for (int i = 0; i < ncode; i++) code[i] = a.code[i];
  f->code = code;
  f->sizecode = ncode;

  ls_byte *li = luaM_newvector(L, ncode, ls_byte);
  int prev = a.linedefined;
  for (int i = 0; i < ncode; i++) {
    int d = a.lines[i] - prev;
    // -128 is refused too, as Lua reserves that byte to mean "look in abslineinfo", which is not
    // filled here.
    if (d <= -128 || d >= 128) std::abort();  // keep test line steps small
    li[i] = static_cast<ls_byte>(d);
    prev = a.lines[i];
  }
  f->lineinfo = li;
  f->sizelineinfo = ncode;

  int nk = static_cast<int>(a.k.size());
  TValue *k = luaM_newvector(L, nk, TValue);
  // The string constants below allocate, and a collection then walks all of k, so each slot needs
  // a valid value first.
  for (int i = 0; i < nk; i++) setnilvalue(&k[i]);
  f->k = k;
  f->sizek = nk;
  for (int i = 0; i < nk; i++) {
    const VasmK &c = a.k[i];
    switch (c.kind) {
      case VasmK::NIL: setnilvalue(&k[i]); break;
      case VasmK::FALSE: setbfvalue(&k[i]); break;
      case VasmK::TRUE: setbtvalue(&k[i]); break;
      case VasmK::INT: setivalue(&k[i], c.i); break;
      case VasmK::FLT: setfltvalue(&k[i], c.n); break;
      case VasmK::STR: {
        TString *s = luaS_newlstr(L, c.s.data(), c.s.size());
        setsvalue(L, &k[i], s);
        // An earlier collection may have marked f already; without the barrier the new string
        // could be freed while f still uses it.
        luaC_objbarrier(L, f, s);
        break;
      }
    }
  }

  int nup = static_cast<int>(a.ups.size());
  Upvaldesc *up = luaM_newvector(L, nup, Upvaldesc);
  for (int i = 0; i < nup; i++) {
    up[i].name = NULL;
    up[i].instack = a.ups[i].instack;
    up[i].idx = static_cast<lu_byte>(a.ups[i].idx);
    up[i].kind = 0;
  }
  f->upvalues = up;
  f->sizeupvalues = nup;
  for (int i = 0; i < nup; i++) {
    if (a.ups[i].name.empty()) continue;
    TString *s = luaS_new(L, a.ups[i].name.c_str());
    up[i].name = s;
    luaC_objbarrier(L, f, s);
  }

  int nloc = static_cast<int>(a.locals.size());
  LocVar *lv = luaM_newvector(L, nloc, LocVar);
  for (int i = 0; i < nloc; i++) {
    lv[i].varname = NULL;
    lv[i].startpc = a.locals[i].startpc;
    lv[i].endpc = a.locals[i].endpc;
  }
  f->locvars = lv;
  f->sizelocvars = nloc;
  for (int i = 0; i < nloc; i++) {
    TString *s = luaS_new(L, a.locals[i].name.c_str());
    lv[i].varname = s;
    luaC_objbarrier(L, f, s);
  }

  int np = static_cast<int>(a.protos.size());
  Proto **ps = luaM_newvector(L, np, Proto *);
  for (int i = 0; i < np; i++) ps[i] = NULL;
  f->p = ps;
  f->sizep = np;
  for (int i = 0; i < np; i++) {
    Proto *child = luaF_newproto(L);
    // The child is linked before it is filled, which keeps it reachable at every depth of the
    // recursion.
    ps[i] = child;
    luaC_objbarrier(L, f, child);
    vasm_fill(L, child, a.protos[i]);
  }
}

void vasm_push(lua_State *L, const Vasm &a, bool env) {
  int nup = static_cast<int>(a.ups.size());
  LClosure *cl = luaF_newLclosure(L, nup);
  setclLvalue2s(L, L->top.p, cl);
  api_incr_top(L);
  Proto *f = luaF_newproto(L);
  cl->p = f;
  luaC_objbarrier(L, cl, f);
  vasm_fill(L, f, a);
  luaF_initupvals(L, cl);
  // lua_setupvalue pops the globals table, leaving the closure on top; without an upvalue it would
  // pop nothing and leave the table there.
  if (env && nup > 0) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_setupvalue(L, -2, 1);
  }
}

std::string vasm_describe(lua_State *L, int idx) {
  char buf[64];
  switch (lua_type(L, idx)) {
    case LUA_TNIL:
      return "nil";
    case LUA_TBOOLEAN:
      return lua_toboolean(L, idx) ? "true" : "false";
    case LUA_TNUMBER:
      if (lua_isinteger(L, idx)) {
        std::snprintf(buf, sizeof buf, "int:%lld", static_cast<long long>(lua_tointeger(L, idx)));
      } else {
        double d = lua_tonumber(L, idx);
        if (std::isnan(d)) return "flt:nan";
        // 17 digits tell any two doubles apart, so 0.1 shows as flt:0.10000000000000001.
        std::snprintf(buf, sizeof buf, "flt:%.17g", d);
      }
      return buf;
    case LUA_TSTRING: {
      size_t len;
      const char *s = lua_tolstring(L, idx, &len);
      std::string out = "str:";
      for (size_t i = 0; i < len; i++) {
        if (s[i] == 0) out += "\\0";
        else out += s[i];
      }
      return out;
    }
    default:
      return lua_typename(L, lua_type(L, idx));
  }
}

std::string vasm_pcall(lua_State *L, int nargs) {
  // The height below the function: with 5 values on the stack and nargs 2, the function is at 3
  // and base is 2, so results start at 3.
  int base = lua_gettop(L) - nargs - 1;
  int status = lua_pcall(L, nargs, LUA_MULTRET, 0);
  std::string out;
  if (status != LUA_OK) {
    out = "err:";
    const char *msg = lua_tostring(L, -1);
    // A number as error object has text (err:42), but a table without text falls back to its type
    // name (err:table).
    out += msg ? msg : vasm_describe(L, -1);
  } else {
    for (int i = base + 1; i <= lua_gettop(L); i++) {
      if (i > base + 1) out += " ";
      out += vasm_describe(L, i);
    }
  }
  lua_settop(L, base);
  return out;
}
