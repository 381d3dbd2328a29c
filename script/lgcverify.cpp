// lgcverify.cpp - Heap verifier for tests: checks the collector's lists, colours and ages against what is reachable.
//
// Built only with VEK_TESTING. It never dereferences a pointer before it has found the object on
// one of the collector's lists, so a freed object shows up as a report instead of a crash.
#include "lgc.h"

#if defined(VEK_TESTING)

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lfunc.h"
#include "lstate.h"
#include "lstring.h"
#include "ltable.h"
#include "ltm.h"

namespace {

// Every object kind starts with the common header. Unlike obj2gco, this looks at nothing, so it
// is safe on a pointer to an object that may have been freed.
template <class T>
const GCObject *luaC_vgco(const T *p) {
  return reinterpret_cast<const GCObject *>(p);
}

// The slice record of o, when o is a table being traversed in slices.
const luaC_Slice *luaC_vslice(global_State *g, const GCObject *o) {
  // Slice records are consulted only up to the atomic phase. In any later phase the answer is
  // NULL, so luaC_vwalklist reports a table that still has the slice bit set.
  if (o->tt != LUA_VTABLE || !keepinvariant(g)) return NULL;
  for (int i = 0; i < g->nslices; i++)
    if (luaC_vgco(g->slices[i].t) == o) return &g->slices[i];
  return NULL;
}

// The values index luaC_vlistnames, so both must keep the same order.
enum luaC_VList : unsigned char { VL_ALLGC, VL_FINOBJ, VL_TOBEFNZ, VL_FIXED };

const char *const luaC_vlistnames[] = {"all objects", "finalizable", "to be finalized", "fixed"};

// State of one verification run. The lists are walked first to fill listof; every later check
// looks a pointer up there before reading through it, and reachable objects then pass through
// reached and pending.
struct luaC_Verifier {
  global_State *g;
  std::unordered_map<const GCObject *, unsigned char> listof; // object -> its list
  std::unordered_set<const GCObject *> ongraylist;
  std::unordered_set<const GCObject *> reached;
  // Objects reached but not yet traversed. An explicit stack replaces recursion, so a long chain
  // of objects cannot exhaust the native stack.
  std::vector<const GCObject *> pending;
  // Holds the first fault only; empty while everything checked so far holds.
  std::string fault;
  bool invariant = false; // check that no black object points to a white one
  bool generational = false;
};

const char *luaC_vkind(const GCObject *o) {
  switch (o->tt) {
    case LUA_VSHRSTR: return "short string";
    case LUA_VLNGSTR: return "long string";
    case LUA_VTABLE: return "table";
    case LUA_VLCL: return "script closure";
    case LUA_VCCL: return "native closure";
    case LUA_VUSERDATA: return "userdata";
    case LUA_VTHREAD: return "thread";
    case LUA_VPROTO: return "prototype";
    case LUA_VUPVAL: return "upvalue";
    default: return "object of unknown kind";
  }
}

// Returns false so that a check can record its fault and stop in one return statement. A fault
// already recorded is kept.
bool luaC_vfail(luaC_Verifier &v, const std::string &what) {
  if (v.fault.empty()) v.fault = what;
  return false;
}

// Reads the tag and the marked byte, so o must already have been found on an object list.
std::string luaC_vdescribe(const GCObject *o) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s %p (marked 0x%02x)", luaC_vkind(o), cast_voidp(o), o->marked);
  return buf;
}

// Link to the next object on a gray list. Strings and upvalues have no such link and give NULL,
// which ends the walk in luaC_vgraylist.
GCObject *luaC_vgclist(GCObject *o) {
  switch (o->tt) {
    case LUA_VTABLE: return gco2t(o)->gclist;
    case LUA_VLCL: return gco2lcl(o)->gclist;
    case LUA_VCCL: return gco2ccl(o)->gclist;
    case LUA_VTHREAD: return gco2th(o)->gclist;
    case LUA_VPROTO: return gco2p(o)->gclist;
    case LUA_VUSERDATA: return gco2u(o)->gclist;
    default: return NULL;
  }
}

bool luaC_vknownkind(const GCObject *o) {
  switch (o->tt) {
    case LUA_VSHRSTR: case LUA_VLNGSTR: case LUA_VTABLE: case LUA_VLCL: case LUA_VCCL:
    case LUA_VUSERDATA: case LUA_VTHREAD: case LUA_VPROTO: case LUA_VUPVAL: return true;
    default: return false;
  }
}

// Records the objects of one object list; fails on an object seen twice.
bool luaC_vwalklist(luaC_Verifier &v, GCObject *head, luaC_VList which) {
  for (GCObject *o = head; o != NULL; o = o->next) {
    // A list that loops also ends here: the second visit to an object fails to insert. When it is
    // twice on one list, it->second equals which and both names in the message are the same.
    auto [it, fresh] = v.listof.emplace(o, which);
    if (!fresh) {
      return luaC_vfail(v, "object " + std::to_string(reinterpret_cast<uintptr_t>(o)) + " is on the " +
                               luaC_vlistnames[which] + " list and on the " + luaC_vlistnames[it->second] +
                               " list (or twice on one)");
    }
    if (!luaC_vknownkind(o)) return luaC_vfail(v, std::string("bad tag on the ") + luaC_vlistnames[which] + " list");
    // The finalizable bit must be set exactly for objects on the finobj and tobefnz lists. An
    // object moved between lists without updating the bit fails here.
    bool fin = tofinalize(o) != 0;
    bool wantfin = (which == VL_FINOBJ || which == VL_TOBEFNZ);
    if (fin != wantfin)
      return luaC_vfail(v, luaC_vdescribe(o) + " on the " + luaC_vlistnames[which] + " list has the finalizable bit " +
                               (fin ? "set" : "clear"));
    // 0x80 is SLICEDBIT (bit 7). A table carrying it must have a record in g->slices, and objects
    // of other kinds fail because luaC_vslice gives NULL for them.
    if ((o->marked & 0x80) && luaC_vslice(v.g, o) == NULL)
      return luaC_vfail(v, luaC_vdescribe(o) + " has the slice bit set but is not being traversed in slices");
    // WHITEBITS is 0x18. A live object has at most one of the two whites; with both it would count
    // as dead whichever white is current.
    if ((o->marked & WHITEBITS) == WHITEBITS) return luaC_vfail(v, luaC_vdescribe(o) + " carries both whites");
    if (iswhite(o) && isblack(o)) return luaC_vfail(v, luaC_vdescribe(o) + " is white and black");
  }
  return true;
}

// Checks that the pointer o refers to a listed object that is not dead, and queues it.
bool luaC_vreach(luaC_Verifier &v, const GCObject *from, const GCObject *o, bool strong) {
  if (o == NULL) return true;
  // The lookup uses only the address. Nothing may read *o before it succeeds, since a pointer to a
  // freed object would fail exactly here.
  auto it = v.listof.find(o);
  if (it == v.listof.end()) {
    return luaC_vfail(v, (from ? luaC_vdescribe(from) : std::string("a root")) +
                             " refers to an object on no list (freed?)");
  }
  // Dead means carrying the white that is not current: with currentwhite 0x08, an object marked
  // 0x10 is dead. A reachable object may not be dead in any phase; the two tests differ only in
  // the message, which says whether a sweep is about to free it.
  if (isdead(v.g, o) && !issweepphase(v.g)) {
    return luaC_vfail(v, (from ? luaC_vdescribe(from) : std::string("a root")) + " refers to dead " +
                             luaC_vdescribe(o) + " outside a sweep");
  }
  if (isdead(v.g, o)) {
    return luaC_vfail(v, (from ? luaC_vdescribe(from) : std::string("a root")) + " refers to dead " +
                             luaC_vdescribe(o) + " that the sweep will free");
  }
  // The colour rule applies only to strong references from a known object. Roots pass NULL as from
  // and weak references pass strong as false, so these are checked for liveness alone.
  if (strong && from != NULL && v.invariant && isblack(from) && iswhite(o)) {
    bool exempt = false;
    if (v.generational) {
      int age = getage(from);
      exempt = (age == G_OLD1 || age == G_TOUCHED2); // traversed again in the next minor collection
    }
    if (!exempt) return luaC_vfail(v, "black " + luaC_vdescribe(from) + " points to white " + luaC_vdescribe(o));
  }
  // Only the first arrival queues the object, so cycles end and each object is traversed at most
  // once.
  if (v.reached.insert(o).second) v.pending.push_back(o);
  return true;
}

// luaC_vreach for a possibly null pointer to an object of any kind.
template <class T>
bool luaC_vreachN(luaC_Verifier &v, const GCObject *from, T *p, bool strong) {
  return p == NULL || luaC_vreach(v, from, luaC_vgco(p), strong);
}

bool luaC_vreachvalue(luaC_Verifier &v, const GCObject *from, const TValue *tv, bool strong) {
  if (!iscollectable(tv)) return true;
  return luaC_vreach(v, from, gcvalue(tv), strong);
}

// The weak mode of a table, read without touching the metatable's absence cache.
int luaC_vweakmode(luaC_Verifier &v, const Table *h) {
  Table *mt = h->metatable;
  if (mt == NULL || v.listof.find(luaC_vgco(mt)) == v.listof.end()) return 0;
  // A set flag bit records that the metatable has no __mode, so the lookup can be skipped. The bit
  // is only read here, as the verifier must not change the state.
  if (mt->flags & (1u << TM_MODE)) return 0;
  const TValue *mode = luaH_Hgetshortstr(mt, v.g->tmname[TM_MODE]);
  if (!ttisstring(mode)) return 0;
  size_t len;
  const char *s = getlstr(tsvalue(mode), len);
  // Bit 0 stands for weak keys and bit 1 for weak values: "k" gives 1, "v" gives 2 and "kv" gives
  // 1 | 2 = 3.
  return (std::memchr(s, 'k', len) != NULL) | ((std::memchr(s, 'v', len) != NULL) << 1);
}

// Checks every reference held by o and queues the objects it refers to. o comes from pending, so
// it is already known to be listed. Strings hold no references and fall to the default case.
bool luaC_vtraverse(luaC_Verifier &v, const GCObject *o) {
  switch (o->tt) {
    case LUA_VTABLE: {
      const Table *h = gco2t(o);
      if (!luaC_vreachN(v, o, h->metatable, true)) return false;
      int mode = luaC_vweakmode(v, h);
      // A table traversed in slices answers for the slots behind its cursor alone, and in the
      // weak mode the traversal follows; nodes the free-node search may have filled since the
      // last slice are not visited yet. Ephemeron values are left to the atomic phase.
      const luaC_Slice *s = (o->marked & 0x80) ? luaC_vslice(v.g, o) : NULL;
      // The write barriers act only on black objects, so a sliced table must be black for writes
      // behind its cursor to be noticed.
      if (s != NULL && !isblack(o)) return luaC_vfail(v, luaC_vdescribe(o) + " is traversed in slices but not black");
      unsigned nsize = cast_uint(allocsizenode(h));
      unsigned passed = 0, movedfrom = 0, movedto = 0;
      if (s != NULL) {
        // Number of hash nodes behind the cursor, as slots count the array first. With asize 4,
        // cursor 10 gives 6 passed nodes (0 to 5) and cursor 3 gives none.
        passed = s->cursor > h->asize ? s->cursor - h->asize : 0;
        // The half-open range from movedfrom to movedto holds nodes that may have been filled
        // after the cursor passed. In larger hash parts it runs from the present free cursor to
        // the one last seen: with 6 nodes passed, a free cursor of 3 and lfseen 5, nodes 3 and 4
        // are excused while 0, 1, 2 and 5 are checked. Below 8 nodes the free cursor is not
        // consulted and all passed nodes are excused.
        if (h->lsizenode < 3) {
          movedto = passed;
        } else {
          movedfrom = luaH_freecursor(h);
          movedto = s->lfseen;
        }
      }
      for (unsigned i = 0; i < h->asize; i++) {
        // The array part stores tags and values apart, so a local TValue is put together for the
        // common check.
        TValue tv;
        tv.tt_ = *getArrTag(h, i);
        tv.value_ = *getArrVal(h, i);
        // A sliced table is judged by the mode in its record, not by the metatable's present mode,
        // because that is the mode its earlier slots were traversed with.
        bool strong = s ? (i < s->cursor && !(s->mode & 2)) : !(mode & 2);
        if (!luaC_vreachvalue(v, o, &tv, strong)) return false;
      }
      for (unsigned i = 0; i < nsize; i++) {
        const Node *n = gnode(h, i);
        // A node without a value may still hold a dead key, so it must be skipped before its key
        // is examined.
        if (isempty(gval(n))) continue;
        if (keyisdead(n)) return luaC_vfail(v, luaC_vdescribe(o) + " has a dead key with a value");
        bool keystrong = !(mode & 1), valstrong = !(mode & 2);
        if (s != NULL) {
          bool covered = i < passed && !(movedfrom <= i && i < movedto);
          // Excused nodes only lose the colour check. Their keys and values must still be listed
          // and not dead.
          keystrong = covered && !(s->mode & 1);
          valstrong = covered && s->mode == 0;
        }
        if (keyiscollectable(n) && !luaC_vreach(v, o, gckey(n), keystrong)) return false;
        if (!luaC_vreachvalue(v, o, gval(n), valstrong)) return false;
      }
      return true;
    }
    case LUA_VUSERDATA: {
      const Udata *u = gco2u(o);
      if (!luaC_vreachN(v, o, u->metatable, true)) return false;
      for (int i = 0; i < u->nuvalue; i++)
        if (!luaC_vreachvalue(v, o, &u->uv[i].uv, true)) return false;
      return true;
    }
    case LUA_VLCL: {
      const LClosure *cl = gco2lcl(o);
      // A NULL prototype, and NULL upvalue slots below, are accepted and simply add nothing to the
      // queue.
      if (!luaC_vreachN(v, o, cl->p, true)) return false;
      for (int i = 0; i < cl->nupvalues; i++)
        if (!luaC_vreachN(v, o, cl->upvals[i], true)) return false;
      return true;
    }
    case LUA_VCCL: {
      const CClosure *cl = gco2ccl(o);
      for (int i = 0; i < cl->nupvalues; i++)
        if (!luaC_vreachvalue(v, o, &cl->upvalue[i], true)) return false;
      return true;
    }
    case LUA_VPROTO: {
      const Proto *f = gco2p(o);
      if (!luaC_vreachN(v, o, f->source, true)) return false;
      for (int i = 0; i < f->sizek; i++)
        if (!luaC_vreachvalue(v, o, &f->k[i], true)) return false;
      for (int i = 0; i < f->sizeupvalues; i++)
        if (!luaC_vreachN(v, o, f->upvalues[i].name, true)) return false;
      for (int i = 0; i < f->sizep; i++)
        if (!luaC_vreachN(v, o, f->p[i], true)) return false;
      for (int i = 0; i < f->sizelocvars; i++)
        if (!luaC_vreachN(v, o, f->locvars[i].varname, true)) return false;
      return true;
    }
    case LUA_VUPVAL: {
      const UpVal *uv = gco2upv(o);
      // v.p leads to the current value whether the upvalue is open (a stack slot) or closed (its
      // own storage), so one read serves both.
      return luaC_vreachvalue(v, o, uv->v.p, true);
    }
    case LUA_VTHREAD: {
      // Stacks are written without barriers: the collector traverses threads again instead,
      // so only reachability is checked here.
      const lua_State *th = gco2th(o);
      // A thread without a stack has no slots to check and no stack bounds to compare upvalues
      // with, so it passes at once.
      if (th->stack.p == NULL) return true;
      // Only slots below top are examined. Passing NULL as from switches the colour check off, and
      // makes a fault here read as coming from "a root".
      for (StkId s = th->stack.p; s < th->top.p; s++)
        if (!luaC_vreachvalue(v, NULL, s2v(s), false)) return false;
      for (UpVal *uv = th->openupval; uv != NULL; uv = uv->u.open.next) {
        // This must precede upisopen and the step to the next upvalue, since both read through uv.
        if (!luaC_vreach(v, NULL, luaC_vgco(uv), false)) return false;
        if (!upisopen(uv)) return luaC_vfail(v, "a closed upvalue is on a thread's open list");
        StkId lvl = cast(StkId, cast_voidp(uv->v.p));
        // The extra slots after stack_last belong to the stack too, so an open upvalue may point
        // into them.
        if (lvl < th->stack.p || lvl >= th->stack_last.p + EXTRA_STACK)
          return luaC_vfail(v, "an open upvalue points outside its thread's stack");
      }
      // Only a thread the atomic phase found unmarked (a dead one) leaves that list while it
      // still has open upvalues, and a dead thread is not reachable.
      if (th->openupval != NULL && !isintwups(th))
        return luaC_vfail(v, "a reachable thread with open upvalues is off the list of such threads");
      return true;
    }
    default: return true;
  }
}

// Walks a gray list, checking its objects are listed and recording them.
bool luaC_vgraylist(luaC_Verifier &v, GCObject *l, const char *name, bool mustbegray) {
  size_t guard = v.listof.size() + 1;
  for (; l != NULL; l = luaC_vgclist(l)) {
    if (guard-- == 0) return luaC_vfail(v, std::string("the ") + name + " list loops");
    // Must come before the object is described or its gray link followed, as both read the object.
    if (v.listof.find(l) == v.listof.end()) return luaC_vfail(v, std::string("the ") + name + " list holds an object on no list");
    // ongraylist is shared by the gray and gray-again walks, so this also catches an object that
    // is on both lists.
    if (!v.ongraylist.insert(l).second) return luaC_vfail(v, luaC_vdescribe(l) + " is twice on the gray lists");
    // In generational mode the caller does not ask for gray on the gray-again list, where black
    // objects are then accepted. White ones are refused in either case.
    if (mustbegray && !isgray(l)) return luaC_vfail(v, luaC_vdescribe(l) + " on the " + name + " list is not gray");
    if (iswhite(l)) return luaC_vfail(v, luaC_vdescribe(l) + " on the " + name + " list is white");
  }
  return true;
}

// In generational mode: the boundary b must be on the list that starts at head, at or after
// the boundary `after` (NULL b means the end of the list). Returns the position of b.
bool luaC_vboundary(luaC_Verifier &v, GCObject *head, GCObject *after, GCObject *b, const char *name) {
  // A boundary may equal the one before it. On a list A, B, C with after at B, b may be B or C,
  // but A is met before B and fails. If after is NULL on a list that is not empty, b must be NULL
  // as well.
  bool seenafter = (after == head);
  for (GCObject *o = head; o != NULL; o = o->next) {
    if (o == after) seenafter = true;
    if (o == b) {
      if (!seenafter) return luaC_vfail(v, std::string("boundary ") + name + " comes before the one it follows");
      return true;
    }
  }
  if (b == NULL) return true;
  return luaC_vfail(v, std::string("boundary ") + name + " is not on its list");
}

bool luaC_vgenages(luaC_Verifier &v) {
  global_State *g = v.g;
  // New objects are linked at the head, so each list runs from young to old and its boundaries
  // must appear in the order survival, old1, really old.
  if (!luaC_vboundary(v, g->allgc, g->allgc, g->survival, "survival") ||
      !luaC_vboundary(v, g->allgc, g->survival, g->old1, "old1") ||
      !luaC_vboundary(v, g->allgc, g->old1, g->reallyold, "really-old") ||
      !luaC_vboundary(v, g->finobj, g->finobj, g->finobjsur, "finalizable survival") ||
      !luaC_vboundary(v, g->finobj, g->finobjsur, g->finobjold1, "finalizable old1") ||
      !luaC_vboundary(v, g->finobj, g->finobjold1, g->finobjrold, "finalizable really-old"))
    return false;
  // From this boundary to the end of the list, every age must be above G_SURVIVAL.
  for (GCObject *o = g->reallyold; o != NULL; o = o->next)
    if (!isold(o)) return luaC_vfail(v, luaC_vdescribe(o) + " in the really-old part is young");
  for (GCObject *o = g->finobjrold; o != NULL; o = o->next)
    if (!isold(o)) return luaC_vfail(v, luaC_vdescribe(o) + " in the really-old finalizable part is young");
  for (auto &entry : v.listof) {
    const GCObject *o = entry.first;
    // The age field has three bits, so 7 is the one value it can hold that is not an age.
    if (getage(o) > G_TOUCHED2) return luaC_vfail(v, luaC_vdescribe(o) + " has a bad age");
  }
  return true;
}

bool luaC_vrun(luaC_Verifier &v, lua_State *L) {
  global_State *g = v.g;
  // These walks must come first: they fill listof, and every later check relies on it to tell a
  // listed object from a stray pointer.
  if (!luaC_vwalklist(v, g->allgc, VL_ALLGC) || !luaC_vwalklist(v, g->finobj, VL_FINOBJ) ||
      !luaC_vwalklist(v, g->tobefnz, VL_TOBEFNZ) || !luaC_vwalklist(v, g->fixedgc, VL_FIXED))
    return false;
  // New objects go to the head of allgc, so the main thread, the first one, has to stay at the
  // tail. An empty list leaves last NULL and fails the comparison too.
  GCObject *last = g->allgc;
  while (last != NULL && last->next != NULL) last = last->next;
  if (last != luaC_vgco(mainthread(g))) return luaC_vfail(v, "the main thread is not the last object of the list of all objects");
  for (GCObject *o = g->fixedgc; o != NULL; o = o->next)
    if (!isgray(o) || novariant(o->tt) != LUA_TSTRING) return luaC_vfail(v, luaC_vdescribe(o) + " is fixed but not a gray string");
  // This covers every listed object, reachable or not: the other white may appear only while a
  // sweep is in progress.
  if (!issweepphase(g)) {
    for (auto &entry : v.listof)
      if (isdead(g, entry.first)) return luaC_vfail(v, luaC_vdescribe(entry.first) + " is dead outside a sweep");
  }

  // The string table and the string cache.
  int count = 0;
  for (int i = 0; i < g->strt.size; i++) {
    // Zero marks an empty slot. The others are counted, and the total has to match strt.nuse.
    if (g->strt.slot[i] == 0) continue;
    TString *ts = luaS_slotcheck(g, i);
    if (ts == NULL) return luaC_vfail(v, "a string-table slot does not lead back to its string");
    auto it = v.listof.find(luaC_vgco(ts));
    if (it == v.listof.end()) return luaC_vfail(v, "the string table holds a string on no list");
    if (ts->tt != LUA_VSHRSTR) return luaC_vfail(v, "the string table holds a long string");
    count++;
  }
  if (count != g->strt.nuse) return luaC_vfail(v, "the string table's count is wrong");
  // Cached strings are treated as roots, so an entry left pointing at a freed or dead string is
  // reported. NULL entries pass.
  for (int i = 0; i < STRCACHE_N; i++)
    for (int j = 0; j < STRCACHE_M; j++)
      if (!luaC_vreach(v, NULL, luaC_vgco(g->strcache[i][j]), false)) return false;
  for (const luaS_JoinEntry &e : g->joincache) {
    // A NULL prefix marks an unused entry, whose ts is not looked at.
    if (e.prefix == NULL) continue;
    if (!luaC_vreach(v, NULL, luaC_vgco(e.prefix), false) || !luaC_vreach(v, NULL, luaC_vgco(e.ts), false)) return false;
  }

  // Gray lists.
  bool propagating = (g->gcstate == GCSpropagate || g->gcstate == GCSenteratomic);
  // Gray lists are checked only in the propagate and enter-atomic phases; the weak lists must be
  // empty there.
  if (propagating) {
    if (!luaC_vgraylist(v, g->gray, "gray", true) || !luaC_vgraylist(v, g->grayagain, "gray-again", !v.generational))
      return false;
    if (g->weak != NULL || g->allweak != NULL || g->ephemeron != NULL)
      return luaC_vfail(v, "a weak list is not empty outside the atomic phase");
    for (auto &entry : v.listof) {
      const GCObject *o = entry.first;
      // A gray object on no gray list would not be picked up for traversal. Upvalues have no gray
      // link, and fixed strings stay gray for good, so both are exempt.
      if (!isgray(o) || o->tt == LUA_VUPVAL || entry.second == VL_FIXED) continue;
      if (v.ongraylist.find(o) == v.ongraylist.end()) return luaC_vfail(v, "gray " + luaC_vdescribe(o) + " is on no gray list");
    }
  }
  for (lua_State *th = g->twups; th != NULL; th = th->twups) {
    // The lookup comes before isintwups and before the loop reads th->twups, as both read the
    // thread.
    if (v.listof.find(luaC_vgco(th)) == v.listof.end()) return luaC_vfail(v, "the list of threads with open upvalues holds a freed thread");
    if (!isintwups(th)) return luaC_vfail(v, "a thread on the list of threads with open upvalues says it is not");
  }
  if (v.generational && !luaC_vgenages(v)) return false;

  // Everything reachable from the roots.
  if (!luaC_vreach(v, NULL, luaC_vgco(mainthread(g)), false) || !luaC_vreach(v, NULL, luaC_vgco(L), false) ||
      !luaC_vreachvalue(v, NULL, &g->l_registry, false))
    return false;
  for (int i = 0; i < LUA_NUMTYPES; i++)
    if (!luaC_vreachN(v, NULL, g->mt[i], false)) return false;
  // Objects awaiting their finalizer must stay alive with all they refer to, because the finalizer
  // will still use them.
  for (GCObject *o = g->tobefnz; o != NULL; o = o->next)
    if (!luaC_vreach(v, NULL, o, false)) return false;
  // Traversing one object may queue more; the loop ends when no newly reached object is left.
  while (!v.pending.empty()) {
    const GCObject *o = v.pending.back();
    v.pending.pop_back();
    if (!luaC_vtraverse(v, o)) return false;
  }
  return true;
}

} // namespace

const char *luaC_verifyheap(lua_State *L) {
  // Static so that the returned text outlives the call. The next call that finds a fault
  // overwrites it, so a caller wanting to keep the text must copy it.
  static std::string lastfault;
  luaC_Verifier v;
  v.g = G(L);
  v.generational = (v.g->gckind == KGC_GENMINOR);
  // The colour rule is checked only while marking is under way: in generational mode in the
  // propagate phase, in incremental mode in propagate and enter-atomic. The atomic phase itself
  // and the sweeps are left out.
  v.invariant = v.generational ? (v.g->gcstate == GCSpropagate) : keepinvariant(v.g) && v.g->gcstate != GCSatomic;
  if (luaC_vrun(v, L)) return NULL;
  lastfault = v.fault;
  return lastfault.c_str();
}

#endif
