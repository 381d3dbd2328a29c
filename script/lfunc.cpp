// lfunc.cpp - Closures, open and closed upvalues, to-be-closed variables and prototypes.
#include "lfunc.h"

#include "ldebug.h"
#include "ldo.h"
#include "lgc.h"
#include "lmem.h"
#include "lobject.h"
#include "lstate.h"
#include "ltm.h"

CClosure *luaF_newCclosure(lua_State *L, int nupvals) {
  GCObject *o = luaC_newobj(L, LUA_VCCL, sizeCclosure(nupvals));
  CClosure *c = gco2ccl(o);
  c->nupvalues = cast_byte(nupvals);
  c->gclist = NULL;
  return c; // the caller fills the upvalues
}

LClosure *luaF_newLclosure(lua_State *L, int nupvals) {
  GCObject *o = luaC_newobj(L, LUA_VLCL, sizeLclosure(nupvals));
  LClosure *c = gco2lcl(o);
  c->p = NULL;
  c->nupvalues = cast_byte(nupvals);
  c->gclist = NULL;
  while (nupvals--) c->upvals[nupvals] = NULL;
  return c;
}

void luaF_initupvals(lua_State *L, LClosure *cl) {
  for (int i = 0; i < cl->nupvalues; i++) {
    GCObject *o = luaC_newobj(L, LUA_VUPVAL, sizeof(UpVal));
    UpVal *uv = gco2upv(o);
    uv->v.p = &uv->u.value; // closed from the start
    setnilvalue(uv->v.p);
    cl->upvals[i] = uv;
    luaC_objbarrier(L, cl, uv);
  }
}

// Creates an open upvalue for slot `level` and links it at *prev, keeping the list sorted.
static UpVal *luaF_newupval(lua_State *L, StkId level, UpVal **prev) {
  GCObject *o = luaC_newobj(L, LUA_VUPVAL, sizeof(UpVal));
  UpVal *uv = gco2upv(o);
  UpVal *next = *prev;
  uv->v.p = s2v(level);
  uv->u.open.next = next;
  uv->u.open.previous = prev;
  if (next != NULL) next->u.open.previous = &uv->u.open.next;
  *prev = uv;
  if (!isintwups(L)) { // the collector must find this thread's upvalues
    L->twups = G(L)->twups;
    G(L)->twups = L;
  }
  return uv;
}

UpVal *luaF_findupval(lua_State *L, StkId level) {
  UpVal **pp = &L->openupval;
  UpVal *p;
  while ((p = *pp) != NULL && uplevel(p) >= level) { // highest slot first
    if (uplevel(p) == level) return p;
    pp = &p->u.open.next;
  }
  return luaF_newupval(L, level, pp);
}

void luaF_unlinkupval(UpVal *uv) {
  lua_assert(upisopen(uv));
  *uv->u.open.previous = uv->u.open.next;
  if (uv->u.open.next != NULL) uv->u.open.next->u.open.previous = uv->u.open.previous;
}

void luaF_closeupval(lua_State *L, StkId level) {
  UpVal *uv;
  while ((uv = L->openupval) != NULL && uplevel(uv) >= level) {
    TValue *slot = &uv->u.value;
    TValue *from = uv->v.p;
    luaF_unlinkupval(uv); // before the value overwrites the links it shares storage with
    setobj(L, slot, from);
    uv->v.p = slot;
    if (!iswhite(uv)) {
      nw2black(uv);
      luaC_barrier(L, uv, slot);
    }
  }
}

// Raises the error for a value marked to-be-closed that has no __close metamethod.
[[noreturn]] static void luaF_nonclosable(lua_State *L, StkId level) {
  int idx = cast_int(level - L->ci->func.p);
  const char *vname = luaG_findlocal(L, L->ci, idx, NULL);
  if (vname == NULL) vname = "?";
  luaG_runerror(L, "variable '%s' got a non-closable value", vname);
}

void luaF_newtbcupval(lua_State *L, StkId level) {
  lua_assert(level > L->tbclist.p);
  if (l_isfalse(s2v(level))) return; // false and nil need no closing
  if (notm(luaT_gettmbyobj(L, s2v(level), TM_CLOSE))) luaF_nonclosable(L, level);
  // A distance must fit in 16 bits: longer gaps are bridged by dummy entries (distance 0).
  while (cast_sizet(level - L->tbclist.p) > MAXDELTA) {
    L->tbclist.p += MAXDELTA;
    L->tbclist.p->tbclist.delta = 0;
  }
  level->tbclist.delta = cast(unsigned short, level - L->tbclist.p);
  L->tbclist.p = level;
}

// Removes the head of the to-be-closed list, skipping the dummy entries below it.
static void luaF_poptbclist(lua_State *L) {
  StkId tbc = L->tbclist.p;
  lua_assert(tbc->tbclist.delta > 0);
  tbc -= tbc->tbclist.delta;
  while (tbc > L->stack.p && tbc->tbclist.delta == 0) tbc -= MAXDELTA;
  L->tbclist.p = tbc;
}

// Calls the __close metamethod of `obj` (looked up now) with obj and, when given, the error object.
static void luaF_callclosemethod(lua_State *L, TValue *obj, TValue *err, int yy) {
  StkId top = L->top.p; // the extra stack slots leave room for this call
  const TValue *tm = luaT_gettmbyobj(L, obj, TM_CLOSE);
  setobj2s(L, top, tm);
  setobj2s(L, top + 1, obj);
  if (err != NULL) {
    setobj2s(L, top + 2, err);
    L->top.p = top + 3;
  } else {
    L->top.p = top + 2;
  }
  if (yy)
    luaD_call(L, top, 0);
  else
    luaD_callnoyield(L, top, 0);
}

// Closes the to-be-closed variable at `level` for a scope left with `status`.
static void luaF_prepcallclosemth(lua_State *L, StkId level, int status, int yy) {
  TValue *uv = s2v(level);
  TValue *errobj = NULL;
  switch (status) {
    case LUA_OK:
      L->top.p = level + 1; // a normal exit: the call goes right after the variable
      break;
    case CLOSEKTOP:
      break; // results above the variable stay: the call goes at the top
    default:
      errobj = s2v(level + 1);
      luaD_seterrorobj(L, status, level + 1); // the error object, just after the variable
      break;
  }
  luaF_callclosemethod(L, uv, errobj, yy);
}

StkId luaF_close(lua_State *L, StkId level, int status, int yy) {
  ptrdiff_t levelrel = savestack(L, level); // the calls may move the stack
  luaF_closeupval(L, level);
  while (L->tbclist.p >= level) {
    StkId tbc = L->tbclist.p;
    luaF_poptbclist(L);
    luaF_prepcallclosemth(L, tbc, status, yy);
    level = restorestack(L, levelrel);
  }
  return level;
}

void luaF_closetracked(lua_State *L, StkId level, int status, ptrdiff_t *var) {
  ptrdiff_t levelrel = savestack(L, level);
  luaF_closeupval(L, level);
  while (L->tbclist.p >= level) {
    StkId tbc = L->tbclist.p;
    luaF_poptbclist(L);
    *var = savestack(L, tbc);
    luaF_prepcallclosemth(L, tbc, status, 0);
    level = restorestack(L, levelrel);
  }
}

Proto *luaF_newproto(lua_State *L) {
  GCObject *o = luaC_newobj(L, LUA_VPROTO, sizeof(Proto));
  Proto *f = gco2p(o);
  f->numparams = 0;
  f->flag = 0;
  f->maxstacksize = 0;
  f->sizeupvalues = 0;
  f->sizek = 0;
  f->sizecode = 0;
  f->sizelineinfo = 0;
  f->sizep = 0;
  f->sizelocvars = 0;
  f->sizeabslineinfo = 0;
  f->linedefined = 0;
  f->lastlinedefined = 0;
  f->k = NULL;
  f->code = NULL;
  f->p = NULL;
  f->upvalues = NULL;
  f->lineinfo = NULL;
  f->abslineinfo = NULL;
  f->locvars = NULL;
  f->source = NULL;
  f->gclist = NULL;
  return f;
}

lu_mem luaF_protosize(Proto *p) {
  lu_mem sz = sizeof(Proto) + cast_sizet(p->sizep) * sizeof(Proto *) + cast_sizet(p->sizek) * sizeof(TValue) +
              cast_sizet(p->sizelocvars) * sizeof(LocVar) + cast_sizet(p->sizeupvalues) * sizeof(Upvaldesc);
  if (!(p->flag & PF_FIXED)) { // code and lines in a buffer the prototype does not own are not its bytes
    sz += cast_sizet(p->sizecode) * sizeof(Instruction);
    sz += cast_sizet(p->sizelineinfo) * sizeof(ls_byte);
    sz += cast_sizet(p->sizeabslineinfo) * sizeof(AbsLineInfo);
  }
  return sz;
}

void luaF_freeproto(lua_State *L, Proto *f) {
  if (!(f->flag & PF_FIXED)) {
    luaM_freearray(L, f->code, cast_sizet(f->sizecode));
    luaM_freearray(L, f->lineinfo, cast_sizet(f->sizelineinfo));
    luaM_freearray(L, f->abslineinfo, cast_sizet(f->sizeabslineinfo));
  }
  luaM_freearray(L, f->p, cast_sizet(f->sizep));
  luaM_freearray(L, f->k, cast_sizet(f->sizek));
  luaM_freearray(L, f->locvars, cast_sizet(f->sizelocvars));
  luaM_freearray(L, f->upvalues, cast_sizet(f->sizeupvalues));
  luaM_free(L, f);
}

const char *luaF_getlocalname(const Proto *f, int local_number, int pc) {
  for (int i = 0; i < f->sizelocvars && f->locvars[i].startpc <= pc; i++) {
    if (pc < f->locvars[i].endpc) { // active at pc
      local_number--;
      if (local_number == 0) return getstr(f->locvars[i].varname);
    }
  }
  return NULL;
}
