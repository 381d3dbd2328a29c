// lstate.h - The global state shared by a script state's threads, threads and call records.
#pragma once

#include <cstdint>

#include "lobject.h"
#include "lvekadd.h"
#include "lvekfast.h"
#include "ltm.h"
#include "lzio.h"

struct RecoveryPoint; // ldo.cpp: one per active protected execution

// Stack slots allocated beyond the stack end, never counted in its size.
#define EXTRA_STACK 5
#define BASIC_STACK_SIZE (2 * LUA_MINSTACK)
#define stacksize(th) cast_int((th)->stack_last.p - (th)->stack.p)

// Kinds of collection.
#define KGC_INC 0   // incremental
#define KGC_GENMINOR 1 // generational, minor collections
#define KGC_GENMAJOR 2 // generational, doing a major collection

// Stop flags.
#define GCSTPUSR 1 // stopped by the user
#define GCSTPGC 2  // stopped internally (building the state, running a finalizer)
#define GCSTPCLS 4 // the state is closing
#define gcrunning(g) ((g)->gcstp == 0)

// The string table.
// Open addressing with linear probing: each slot packs a string's address with its distance from
// its home slot and eight bits of its hash (see lstring.cpp), 0 when empty.
struct stringtable {
  uint64_t *slot;
  int nuse; // number of strings
  int size; // number of slots, a power of 2
};

// Call record.
struct CallInfo {
  StkIdRel func; // function slot
  StkIdRel top;  // frame top
  struct CallInfo *previous, *next;
  union {
    struct { // script functions
      const Instruction *savedpc;
      volatile l_uint32 trap;
      int nextraargs; // extra arguments of a function with hidden varargs
      // The function's constants (its prototype's k), set with savedpc when the frame starts:
      // a return to the frame takes them from here, one load instead of a walk through the
      // function slot, the closure and the prototype.
      TValue *k;
    } l;
    struct { // native functions
      lua_KFunction k;
      ptrdiff_t old_errfunc;
      lua_KContext ctx;
    } c;
  } u;
  union {
    int funcidx;  // yieldable protected call: offset of the protected function
    int nyield;   // number of values yielded
    int nres;     // number of results while closing at a return
  } u2;
  l_uint32 callstatus;
};

// Bits of callstatus.
#define CIST_NRESULTS 0xffu            // expected results + 1
#define CIST_CCMT 8                    // first bit of the __call count (4 bits)
#define MAX_CCMT (0xfu << CIST_CCMT)
#define CIST_RECST 12                  // first bit of the caught status (3 bits)
#define CIST_C (1u << 15)              // native function
#define CIST_FRESH (1u << 16)          // started its own interpreter run
#define CIST_CLSRET (1u << 17)         // closing to-be-closed variables while returning
#define CIST_TBC (1u << 18)            // has to-be-closed variables
#define CIST_OAH (1u << 19)            // saved hook-allowed flag
#define CIST_HOOKED (1u << 20)         // running a debug hook
#define CIST_YPCALL (1u << 21)         // yieldable protected call
#define CIST_TAIL (1u << 22)           // entered by a tail call
#define CIST_HOOKYIELD (1u << 23)      // the last hook yielded
#define CIST_FIN (1u << 24)            // running a finalizer
#define CIST_INLY (1u << 25)           // a yield made inside the resumer's loop (see luaD_inlineyield)
#define CIST_SORTSTEP (1u << 26)       // a sort's order function; its loop steps the sort (luaV_sortstep)
#define CIST_MMRES (1u << 27)          // an arithmetic metamethod run in the caller's loop: its result goes to the operation's register

#define get_nresults(cs) (cast_int((cs) & CIST_NRESULTS) - 1)
#define getcistrecst(ci) (((ci)->callstatus >> CIST_RECST) & 7)
#define setcistrecst(ci, st) \
  ((ci)->callstatus = ((ci)->callstatus & ~(7u << CIST_RECST)) | (cast_uint(st) << CIST_RECST))

#define isLua(ci) (!((ci)->callstatus & CIST_C))
#define isLuacode(ci) (!((ci)->callstatus & (CIST_C | CIST_HOOKED)))
#define ci_func(ci) (clLvalue(s2v((ci)->func.p)))

// The most member-access shortcuts a state holds per metamethod.
#define FASTUD_MAX 4

// Payload sizes up to this many bytes have a free list (global_State::udfree), of at most
// UDFREE_MAXN blocks each. Builds with the address checker keep none, so that a block used
// after its collection is still caught.
#define UDFREE_MAXLEN 32
#if defined(__SANITIZE_ADDRESS__)
#define UDFREE_MAXN 0
#else
#define UDFREE_MAXN 8192
#endif

// Size of the class cache (a power of 2) and the most tables of one chain it checks.
#define CLASSCACHE_N 256
#define CLASSVIA_MAX 3

// A remembered class look-up: what reading key from a table without it whose metatable is mt
// found through the chain of __index tables. Valid while luaH_classepoch still equals epoch
// and each table in via still has the metatable in viamt beside it (via: the tables of the
// chain that missed key, in order). An absent entry remembers a walk that found nothing (val
// nil): its key is not marked, so each table in via must also still miss the key.
struct ClassEntry {
  struct Table *mt;
  TString *key;
  std::uint64_t epoch;
  int nvia;
  bool absent;
  struct Table *via[CLASSVIA_MAX];
  struct Table *viamt[CLASSVIA_MAX];
  TValue val;
};

// A remembered read of a global table's field (`coroutine.yield`, `math.floor`): a GETTABUP of
// the table followed by a GETFIELD of its field from the register just loaded, served as one
// step (lvm.cpp, globalpaircached). Valid while luaH_classepoch still equals epoch: both names
// are marked STRCLASSKEY, so a store under either anywhere moves the epoch, and so does every
// collection's atomic phase (before anything is freed whose address could come back). A pair
// that is not served (lib NULL) is remembered too, so that it is not looked at again until
// the epoch moves.
#define GLOBALPAIR_N 64
struct GlobalPair {
  const Instruction *pc; // the GETFIELD's address (the GETTABUP's pc once fetched)
  struct Table *env;     // the table the GETTABUP read from
  std::uint64_t epoch;
  struct Table *lib;     // what env held under the name; NULL: the pair is not served
  TValue val;            // what lib held under the field (a function)
};

// The empty set of remembered pairs each state starts with (no entry matches an instruction);
// the first pair remembered gets the state a set of its own.
inline const GlobalPair luaE_noglobalpairs[GLOBALPAIR_N] = {};

// One remembered join: prefix .. n is ts, whose type tag is tt (kept here so that a hit
// need not read the string). An entry with a NULL prefix is empty.
struct luaS_JoinEntry {
  TString *prefix;
  lua_Integer n;
  TString *ts;
  lu_byte tt;
};

// The global state.
struct global_State {
  lua_Alloc frealloc;
  void *ud;
  l_mem totalbytes; // bytes in use plus the current debt
  l_mem GCdebt;     // bytes that may still be allocated before a collector step is due
  lu_mem GClimit;   // most bytes the state may hold (lua_setmemlimit); MAX_SIZET: no limit
  l_mem GCmarked;   // bytes marked in the current cycle
  l_mem GCmajorminor; // live data after the last major collection
  stringtable strt;
  TValue l_registry;
  TValue nilvalue;  // integer 0 while building, nil once the state is complete
  unsigned int seed;
  lu_byte gcparams[LUA_GCPN];
  lu_byte currentwhite;
  lu_byte gcstate;
  lu_byte gckind;
  lu_byte gcstopem; // no emergency collection during a step
  lu_byte gcstp;    // stop flags
  lu_byte gcemergency;
  GCObject *allgc;
  GCObject **sweepgc;
  GCObject *finobj;
  GCObject *gray;
  GCObject *grayagain;
  GCObject *weak;
  GCObject *ephemeron;
  GCObject *allweak;
  GCObject *tobefnz;
  GCObject *fixedgc;
  GCObject *survival;
  GCObject *old1;
  GCObject *reallyold;
  GCObject *firstold1;
  GCObject *finobjsur;
  GCObject *finobjold1;
  GCObject *finobjrold;
  struct lua_State *twups; // threads with open upvalues
  // Large tables this cycle traverses in slices (lgc.cpp); the first nslices are in use.
  struct luaC_Slice *slices;
  int nslices;
  int sizeslices;
  lua_CFunction panic;
  TString *memerrmsg;
  TString *tmname[TM_N];
  // "__tostring", made once and never collected: string.format's %s asks whether the strings'
  // metatable has one on every call.
  TString *tostringname;
  // The basic type names ("nil" .. "thread"), made once and never collected: type() answers
  // them without interning a string per call.
  TString *typenames[LUA_NUMTYPES];
  struct Table *mt[LUA_NUMTYPES];
  TString *strcache[STRCACHE_N][STRCACHE_M];
  // Joins of a short string and an integer made recently (`"r" .. n`), by the string's address
  // and the integer: the same few values are joined again and again, and the answer then skips
  // the digits, the hash and the string table's probe. Entries leave at the atomic phase when
  // either string is about to be collected (luaS_clearcache), so every entry is a live object.
  luaS_JoinEntry joincache[JOINCACHE_N];
  // Freed blocks of small userdata without user values, by payload size, kept for the next
  // userdata of that size: value types made and dropped every frame (vectors, colours) then
  // skip the allocator. The collector counts them as freed; luaE_udfreeall returns them.
  struct {
    void *head;
    int n;
  } udfree[UDFREE_MAXLEN + 1];
  lua_WarnFunction warnf;
  void *ud_warn;
  // web.fetch's host settings. They live here, not in the registry, so that no script (not
  // even one with the debug library) can read, replace or remove them.
  WebPolicy webpolicy;
  lu_byte webhaspolicy;   // webpolicy is set
  lu_byte webserverform;  // the dedicated server's form of web.fetch
  lua_GCHook gchook; // called around every collector step (lua_setgchook)
  void *ud_gchook;
  // Member-access shortcuts of full userdata by their __index / __newindex native function
  // (lua_setfastindex, lua_setfastnewindex); the first nfast* entries are in use.
  struct {
    lua_CFunction f;
    lua_FastIndex fast;
  } fastget[FASTUD_MAX];
  struct {
    lua_CFunction f;
    lua_FastNewIndex fast;
  } fastset[FASTUD_MAX];
  lu_byte nfastget;
  lu_byte nfastset;
  // Kinds of small userdata (lua_newudkind): metatable and block size. The collector marks
  // these metatables as roots.
  struct {
    struct Table *mt;
    size_t size;
  } udkinds[LUA_UDKIND_MAX];
  lu_byte nudkinds;
  // The metatable whose native __index served the last member read, its __index node, that
  // node's function and its shortcut (NULL when the function has none). Checked before each
  // use (the node must still be in that table's node array, keyed __index, holding that
  // function), so it never needs clearing when the table changes; clearing it only ever
  // costs the next look-up.
  struct Table *fastgetmt;
  unsigned fastgetnode;  // index in the node array
  lua_CFunction fastgetf;
  lua_FastIndex fastgetfast;
  // Remembered class look-ups (lvm.cpp classget), CLASSCACHE_N of them, made at the first
  // one. Outside the collector's count, so that they leave its pacing as it was.
  struct ClassEntry *classcache;
  // Remembered reads of global tables' fields (GlobalPair), GLOBALPAIR_N of them: at first
  // luaE_noglobalpairs, a block of the state's own from the first one remembered. Outside the
  // collector's count, like the class cache.
  struct GlobalPair *globalpairs;
  // The table and hash node of the pair the last traversal step answered (luaH_next). The next
  // step starts after that node when the key it is given is still the node's key, and finds the
  // key otherwise, so the pair never needs clearing.
  struct Table *nexttable;
  unsigned nextnode;
  // The time budget of game code (lbudget.cpp): the seconds one resumption of a coroutine by
  // the main thread may run (0: no limit), the clock when the current one was first looked at
  // (0: not yet), and whether it ran past them (or the host is stopping). Entries into the
  // interpreter count too (budgetentries): a native calling a script function over and over
  // (a gsub callback) makes no jump or call of the script's own.
  double budgetlimit;
  double budgetstart;
  int budgetentries;
  lu_byte budgetover;
  // The main thread follows (see LG in lstate.cpp).
};

// What a recovery point belongs to.
enum {
  RP_PLAIN,    // a protected call
  RP_RESUME,   // the run of a lua_resume, which a yield may reach by plain returns
  RP_UNROLL,   // the run that finishes a coroutine after one of its protected calls caught an error
  RP_CLOSING,  // the closing of a whole thread's pending variables
  RP_INLINE    // a coroutine run inside its resumer's interpreter loop (see InlineRun)
};

// A recovery point: the protected caller's record of an error in flight.
struct RecoveryPoint {
  RecoveryPoint *previous;
  volatile int status;
  l_uint32 nCcalls;   // the thread's native call counter when the protected run started
  lu_byte kind;       // RP_*
};

// A coroutine resumed straight from a script's call of coroutine.resume or of a wrap generator
// runs in the interpreter loop that made the call (luaV_execute), with no native frame of its
// own: this is its recovery point there and the way back to its resumer.
struct InlineRun {
  RecoveryPoint rp;       // first member: an unwind's target converts back to the run
  struct lua_State *self; // the thread this run belongs to
  struct lua_State *from; // the resumer, inside the native record of its resume call
  const void *host;       // marks the interpreter run that catches the unwinds aimed at rp
  int lead;               // 1 under coroutine.resume (a boolean goes first), 0 under a wrap
  // What a plain yield of one value checks, kept here beside the thread's own fields so that
  // the yield reads no record of the resumer first: the resume's native record (from->ci for as
  // long as the run lasts), and the native call counter the run started with when that record
  // wants exactly the one value (and the boolean under a resume), else 0, which no running
  // thread's counter equals.
  struct CallInfo *rci;
  l_uint32 onekey;
};
static_assert(offsetof(InlineRun, rp) == 0, "an unwind's target is the start of its run");

// Thread record.
struct lua_State {
  CommonHeader;
  lu_byte allowhook;
  lu_byte status;
  StkIdRel top;
  global_State *l_G;
  CallInfo *ci;
  StkIdRel stack_last; // end of the usable stack
  StkIdRel stack;      // stack base
  UpVal *openupval;
  StkIdRel tbclist;    // head of the to-be-closed list
  GCObject *gclist;
  struct lua_State *twups;
  struct RecoveryPoint *errorJmp;
  CallInfo base_ci;
  volatile lua_Hook hook;
  ptrdiff_t errfunc;
  l_uint32 nCcalls;    // low 16 bits: nested native calls; high 16 bits: non-yieldable levels
  int oldpc;           // last traced instruction
  int nci;             // number of call records
  int basehookcount;
  int hookcount;
  volatile l_uint32 hookmask;
  struct {
    int ftransfer;
    int ntransfer;
  } transferinfo;
  InlineRun inl;  // while running inside its resumer's loop
};

#define G(L) (L->l_G)

// A thread with the extra space the embedding program may use right in front of it. Objects
// are reached through GCUnion, which needs 16-byte alignment (user values hold max_align_t), so
// the record sits on a 16-byte boundary and the padding goes before the extra space.
struct LX {
  lu_byte pad_[16 - LUA_EXTRASPACE];
  lu_byte extra_[LUA_EXTRASPACE];
  alignas(16) lua_State l;
};
static_assert(offsetof(LX, extra_) + LUA_EXTRASPACE == offsetof(LX, l), "extra space must touch the thread");

// The main block of a state: the global state followed by the main thread.
struct LG {
  global_State g;
  LX l;
};

#define fromstate(L) (cast(LX *, cast(lu_byte *, (L)) - offsetof(LX, l)))
#define mainthread(g) (&cast(LG *, (g))->l.l)
#define completestate(g) ttisnil(&g->nilvalue)

// Native call depth helpers.
#define yieldable(L) (((L)->nCcalls & 0xffff0000) == 0)
#define getCcalls(L) ((L)->nCcalls & 0xffff)
#define incnny(L) ((L)->nCcalls += 0x10000)
#define decnny(L) ((L)->nCcalls -= 0x10000)
#define nyci (0x10000 | 1)

// Conversions between GCObject and the object kinds.
union GCUnion {
  GCObject gc;
  struct TString ts;
  struct Udata u;
  union Closure cl;
  struct Table h;
  struct Proto p;
  struct lua_State th;
  struct UpVal upv;
};

#define cast_u(o) cast(union GCUnion *, (o))
#define gco2ts(o) check_exp(novariant((o)->tt) == LUA_TSTRING, &((cast_u(o))->ts))
#define gco2u(o) check_exp((o)->tt == LUA_VUSERDATA, &((cast_u(o))->u))
#define gco2lcl(o) check_exp((o)->tt == LUA_VLCL, &((cast_u(o))->cl.l))
#define gco2ccl(o) check_exp((o)->tt == LUA_VCCL, &((cast_u(o))->cl.c))
#define gco2cl(o) check_exp(novariant((o)->tt) == LUA_TFUNCTION, &((cast_u(o))->cl))
#define gco2t(o) check_exp((o)->tt == LUA_VTABLE, &((cast_u(o))->h))
#define gco2p(o) check_exp((o)->tt == LUA_VPROTO, &((cast_u(o))->p))
#define gco2th(o) check_exp((o)->tt == LUA_VTHREAD, &((cast_u(o))->th))
#define gco2upv(o) check_exp((o)->tt == LUA_VUPVAL, &((cast_u(o))->upv))
#define obj2gco(v) check_exp((v)->tt >= LUA_TSTRING, &(cast_u(v)->gc))

// Bytes in use.
#define gettotalbytes(g) cast(lu_mem, (g)->totalbytes - (g)->GCdebt)

void luaE_setdebt(global_State *g, l_mem debt);
// Returns every block kept on the userdata free lists to the allocator. Can't fail.
void luaE_udfreeall(global_State *g);
void luaE_freethread(lua_State *L, lua_State *L1);
lu_mem luaE_threadsize(lua_State *L);
CallInfo *luaE_extendCI(lua_State *L, int raise);
void luaE_shrinkCI(lua_State *L);
void luaE_checkcstack(lua_State *L);
void luaE_incCstack(lua_State *L);
void luaE_warning(lua_State *L, const char *msg, int tocont);
void luaE_warnerror(lua_State *L, const char *where);
int luaE_resetthread(lua_State *L, int status);

// ---- The time budget (lbudget.cpp) ----
// The interpreter counts jumps and calls, the pattern matcher its steps; every BUDGET_EVERY of
// them they ask luaE_budgetcheck, so the clock is read rarely and the count costs one register.
#define BUDGET_EVERY 1024
// Raises the budget's error in L (at the position of its nearest script function) when L is a
// coroutine whose run from the main thread is past the state's budget, or when the host asked
// every script to stop (lua_stopscripts). Otherwise answers how many steps to count until the
// next check (and starts the count of entries afresh). The main thread (the host's own code)
// is never stopped.
int luaE_budgetcheck(lua_State *L);
// A resume made by `from`: one made by the main thread starts a fresh budget.
inline void luaE_budgetresume(lua_State *from) {
  global_State *g = from->l_G;
  if (from == mainthread(g)) {
    g->budgetstart = 0;
    g->budgetover = 0;
  }
}
// The count a counter starts with: 1 once the run is over its budget, so that a loop which
// caught the error (its interpreter loop entered afresh, or a new search) meets it again at
// its next step instead of BUDGET_EVERY steps later.
inline int luaE_budgetfirst(lua_State *L) { return L->l_G->budgetover ? 1 : BUDGET_EVERY; }
