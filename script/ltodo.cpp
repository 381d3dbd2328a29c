// ltodo.cpp - Placeholders for runtime functions that are still being written.
// Every placeholder stops the program with a clear message; each is replaced by the real
// definition in its own file. This file goes away once all of them exist.
#include <cstdio>
#include <cstdlib>
#include "lobject.h"
#include "lmem.h"
#include "lzio.h"
#include "lstring.h"
#include "ltable.h"
#include "ltm.h"
#include "lstate.h"
#include "lfunc.h"
#include "lgc.h"
#include "ldo.h"
#include "lvm.h"
#include "ldebug.h"
#include "lundump.h"
#include "lparser.h"
#include "llex.h"
#include "lua.h"
#include "lauxlib.h"
#include "lualib.h"
#include "lopcodes.h"

// Lets the runtime link while parts of it have no code yet. Each function after this one is a weak
// definition that hands its own name to vek_todo, which prints that name and aborts, so the
// program runs until the first call that reaches a placeholder. When another object file supplies
// an ordinary, strong definition with the same signature, the linker takes that one and the
// placeholder drops out without an edit here; ltm.cpp already does this for the luaT_ names below.
// The placeholders share no state, read none of their arguments and need no order of calls.
[[noreturn]] static void vek_todo(const char *name) {
  // Standard error is not fully buffered, so the line normally gets out before the abort, which
  // need not flush open streams. A call to the first placeholder prints "vek: luaO_utf8esc is not
  // built yet".
  std::fprintf(stderr, "vek: %s is not built yet\n", name);
  // Abort ends the process without unwinding the stack or running exit handlers, so a protected
  // call in a script cannot turn a placeholder into an ordinary Lua error. It also keeps the
  // [[noreturn]] promise: if control came back from here, the behaviour would be undefined, and
  // the callers below with a result type would run off their end with no value.
  std::abort();
}

#pragma GCC diagnostic ignored "-Wreturn-type"
__attribute__((weak)) int luaO_utf8esc(char *buff, unsigned long x) { vek_todo("luaO_utf8esc"); }
// The weak attribute is what allows two definitions of one name: a strong one wins over it.
// Without the attribute, linking a second definition would fail with a duplicate symbol error.
__attribute__((weak)) int luaO_ceillog2(unsigned int x) { vek_todo("luaO_ceillog2"); }
__attribute__((weak)) lu_byte luaO_codeparam(unsigned int p) { vek_todo("luaO_codeparam"); }
// A weak definition already satisfies a reference, so a linker usually does not fetch a member of
// a static archive just to replace it. Strong definitions should therefore be linked as object
// files, or the archive must be pulled in whole; otherwise the placeholder can stay in use
// although the other code exists.
__attribute__((weak)) l_mem luaO_applyparam(lu_byte p, l_mem x) { vek_todo("luaO_applyparam"); }
__attribute__((weak)) int luaO_rawarith(lua_State *L, int op, const TValue *p1, const TValue *p2, TValue *res) { vek_todo("luaO_rawarith"); }
// The op argument is an operator code, not a TMS event. ltm.h orders the events so that the event
// is the code plus TM_ADD: TM_ADD is 6, so code 3 gives 9, which is TM_MOD. Passing one where the
// other is expected would pick another operator's metamethod.
__attribute__((weak)) void luaO_arith(lua_State *L, int op, const TValue *p1, const TValue *p2, StkId res) { vek_todo("luaO_arith"); }
__attribute__((weak)) size_t luaO_str2num(const char *s, TValue *o) { vek_todo("luaO_str2num"); }
__attribute__((weak)) int luaO_hexavalue(int c) { vek_todo("luaO_hexavalue"); }
__attribute__((weak)) unsigned luaO_tostringbuff(const TValue *obj, char *buff) { vek_todo("luaO_tostringbuff"); }
__attribute__((weak)) void luaO_tostring(lua_State *L, TValue *obj) { vek_todo("luaO_tostring"); }
__attribute__((weak)) const char *luaO_pushvfstring(lua_State *L, const char *fmt, va_list argp) { vek_todo("luaO_pushvfstring"); }
// A placeholder does not forward to its va_list sibling, so the printed name is the function the
// caller entered and not a helper beneath it. The variable arguments are left unread, which the
// language allows.
__attribute__((weak)) const char *luaO_pushfstring(lua_State *L, const char *fmt, ...) { vek_todo("luaO_pushfstring"); }
__attribute__((weak)) void luaO_chunkid(char *out, const char *source, size_t srclen) { vek_todo("luaO_chunkid"); }
__attribute__((weak)) void luaM_toobig(lua_State *L) { vek_todo("luaM_toobig"); }
__attribute__((weak)) void *luaM_realloc_(lua_State *L, void *block, size_t oldsize, size_t size) { vek_todo("luaM_realloc_"); }
__attribute__((weak)) void *luaM_saferealloc_(lua_State *L, void *block, size_t oldsize, size_t size) { vek_todo("luaM_saferealloc_"); }
__attribute__((weak)) void luaM_free_(lua_State *L, void *block, size_t osize) { vek_todo("luaM_free_"); }
__attribute__((weak)) void *luaM_growaux_(lua_State *L, void *block, int nelems, int *size, int size_elem, int limit, const char *what) { vek_todo("luaM_growaux_"); }
__attribute__((weak)) void *luaM_shrinkvector_(lua_State *L, void *block, int *nelem, int final_n, int size_elem) { vek_todo("luaM_shrinkvector_"); }
// Since no placeholder looks at its arguments, this one reports its name properly even when the
// state is only half built or the size is 0. A crash before the message therefore comes from the
// caller and not from here.
__attribute__((weak)) void *luaM_malloc_(lua_State *L, size_t size, int tag) { vek_todo("luaM_malloc_"); }
__attribute__((weak)) void luaZ_init(lua_State *L, ZIO *z, lua_Reader reader, void *data) { vek_todo("luaZ_init"); }
__attribute__((weak)) size_t luaZ_read(ZIO *z, void *b, size_t n) { vek_todo("luaZ_read"); }
__attribute__((weak)) const void *luaZ_getaddr(ZIO *z, size_t n) { vek_todo("luaZ_getaddr"); }
__attribute__((weak)) int luaZ_fill(ZIO *z) { vek_todo("luaZ_fill"); }
__attribute__((weak)) unsigned luaS_hash(const char *str, size_t l, unsigned seed) { vek_todo("luaS_hash"); }
__attribute__((weak)) unsigned luaS_hashlongstr(TString *ts) { vek_todo("luaS_hashlongstr"); }
__attribute__((weak)) int luaS_eqstr(TString *a, TString *b) { vek_todo("luaS_eqstr"); }
__attribute__((weak)) void luaS_resize(lua_State *L, int newsize) { vek_todo("luaS_resize"); }
__attribute__((weak)) void luaS_clearcache(global_State *g) { vek_todo("luaS_clearcache"); }
__attribute__((weak)) void luaS_init(lua_State *L) { vek_todo("luaS_init"); }
__attribute__((weak)) void luaS_remove(lua_State *L, TString *ts) { vek_todo("luaS_remove"); }
__attribute__((weak)) Udata *luaS_newudata(lua_State *L, size_t s, unsigned short nuvalue) { vek_todo("luaS_newudata"); }
__attribute__((weak)) TString *luaS_newlstr(lua_State *L, const char *str, size_t l) { vek_todo("luaS_newlstr"); }
// luaT_init calls this before anything else, for "__index", so with this placeholder linked the
// start of the metamethod code ends at its first step. luaT_objtypename also asks for "__name"
// here on each lookup and uses the result as a key, which works because Lua keeps a single copy of
// each short string.
__attribute__((weak)) TString *luaS_new(lua_State *L, const char *str) { vek_todo("luaS_new"); }
__attribute__((weak)) TString *luaS_createlngstrobj(lua_State *L, size_t l) { vek_todo("luaS_createlngstrobj"); }
__attribute__((weak)) TString *luaS_newextlstr(lua_State *L, const char *s, size_t len, lua_Alloc falloc, void *ud) { vek_todo("luaS_newextlstr"); }
__attribute__((weak)) size_t luaS_sizelngstr(size_t len, int kind) { vek_todo("luaS_sizelngstr"); }
__attribute__((weak)) TString *luaS_normstr(lua_State *L, TString *ts) { vek_todo("luaS_normstr"); }
// A definition that replaces this has to return a pointer to a nil value when the key is absent,
// not NULL. luaT_callbinTM applies notm to what luaT_gettmbyobj passes on from here, and that
// reads through the pointer without a null check.
__attribute__((weak)) const TValue *luaH_Hgetshortstr(Table *t, TString *key) { vek_todo("luaH_Hgetshortstr"); }
__attribute__((weak)) lu_byte luaH_get(Table *t, const TValue *key, TValue *res) { vek_todo("luaH_get"); }
// The result is a type tag and the value goes to res. luaT_getvarargs relies on the tag alone to
// decide whether res may be read: it compares it with LUA_VNUMINT before it looks at the integer,
// so the tag must describe what was really stored.
__attribute__((weak)) lu_byte luaH_getshortstr(Table *t, TString *key, TValue *res) { vek_todo("luaH_getshortstr"); }
__attribute__((weak)) lu_byte luaH_getstr(Table *t, TString *key, TValue *res) { vek_todo("luaH_getstr"); }
// An absent key must be reported through an empty tag. luaT_getvarargs tests for that and writes
// nil itself: with "n" equal to 3 and no entry at key 2, the three registers receive value 1, nil
// and value 3.
__attribute__((weak)) lu_byte luaH_getint(Table *t, lua_Integer key, TValue *res) { vek_todo("luaH_getint"); }
__attribute__((weak)) int luaH_psetint(Table *t, lua_Integer key, TValue *val) { vek_todo("luaH_psetint"); }
__attribute__((weak)) int luaH_psetshortstr(Table *t, TString *key, TValue *val) { vek_todo("luaH_psetshortstr"); }
__attribute__((weak)) int luaH_psetstr(Table *t, TString *key, TValue *val) { vek_todo("luaH_psetstr"); }
__attribute__((weak)) int luaH_pset(Table *t, const TValue *key, TValue *val) { vek_todo("luaH_pset"); }
// luaT_createvarargtab stores the extra arguments through this with keys starting at 1, so
// argument i of its loop goes to key i + 1. With two extra arguments it writes keys 1 and 2.
__attribute__((weak)) void luaH_setint(lua_State *L, Table *t, lua_Integer key, TValue *value) { vek_todo("luaH_setint"); }
__attribute__((weak)) void luaH_set(lua_State *L, Table *t, const TValue *key, TValue *value) { vek_todo("luaH_set"); }
// The hres argument is the code that an earlier luaH_pset style call gave back when it could not
// finish the store. The two sides must agree on those codes, so they should be replaced together,
// and the table must not change between the two calls.
__attribute__((weak)) void luaH_finishset(lua_State *L, Table *t, const TValue *key, TValue *value, int hres) { vek_todo("luaH_finishset"); }
// A new table is reachable from nowhere until its caller stores it. luaT_createvarargtab therefore
// puts it on the stack top straight away, before the resize and the inserts, any of which may
// allocate and so let the collector run.
__attribute__((weak)) Table *luaH_new(lua_State *L) { vek_todo("luaH_new"); }
// The sizes are array slots first, then hash nodes. A function with 1 fixed parameter called with
// 4 arguments has 3 extra ones, so luaT_createvarargtab asks for 3 and 1, and the stores that
// follow find their room already made.
__attribute__((weak)) void luaH_resize(lua_State *L, Table *t, unsigned nasize, unsigned nhsize) { vek_todo("luaH_resize"); }
__attribute__((weak)) void luaH_resizearray(lua_State *L, Table *t, unsigned nasize) { vek_todo("luaH_resizearray"); }
__attribute__((weak)) size_t luaH_size(Table *t) { vek_todo("luaH_size"); }
__attribute__((weak)) void luaH_free(lua_State *L, Table *t) { vek_todo("luaH_free"); }
__attribute__((weak)) int luaH_next(lua_State *L, Table *t, StkId key) { vek_todo("luaH_next"); }
__attribute__((weak)) lua_Unsigned luaH_getn(lua_State *L, Table *t) { vek_todo("luaH_getn"); }
__attribute__((weak)) Node *luaH_mainposition(const Table *t, const TValue *key) { vek_todo("luaH_mainposition"); }
__attribute__((weak)) const char *luaT_objtypename(lua_State *L, const TValue *o) { vek_todo("luaT_objtypename"); }
// The fasttm macros test for a null metatable and for the cached absence bit before they call
// this. For TM_NEWINDEX, event 1, the bit is 2: once it is set in the flags the call is skipped
// and the answer is NULL. So this is reached only for a metatable that exists and whose bit is
// clear, and the event may not be above TM_EQ.
__attribute__((weak)) const TValue *luaT_gettm(Table *events, TMS event, TString *ename) { vek_todo("luaT_gettm"); }
__attribute__((weak)) const TValue *luaT_gettmbyobj(lua_State *L, const TValue *o, TMS event) { vek_todo("luaT_gettmbyobj"); }
// The strong version in ltm.cpp creates strings and pins them, so string creation and the
// collector's lists have to be ready before it is called. Lookups by event read G(L)->tmname, so
// they in turn must wait until it has run.
__attribute__((weak)) void luaT_init(lua_State *L) { vek_todo("luaT_init"); }
__attribute__((weak)) void luaT_callTM(lua_State *L, const TValue *f, const TValue *p1, const TValue *p2, const TValue *p3) { vek_todo("luaT_callTM"); }
// Parameter names play no part in matching a definition to its placeholder. The last one is p3
// here and res in ltm.cpp, just as inv below is called flip there; only the types have to agree,
// or the two become separate overloads and the placeholder stays in use.
__attribute__((weak)) lu_byte luaT_callTMres(lua_State *L, const TValue *f, const TValue *p1, const TValue *p2, StkId p3) { vek_todo("luaT_callTMres"); }
__attribute__((weak)) void luaT_trybinTM(lua_State *L, const TValue *p1, const TValue *p2, StkId res, TMS event) { vek_todo("luaT_trybinTM"); }
// Only the state is passed because the operands are the two values on top of the stack. The strong
// version writes the result over the lower of them, at top - 2, and leaves the top itself for the
// caller to adjust.
__attribute__((weak)) void luaT_tryconcatTM(lua_State *L) { vek_todo("luaT_tryconcatTM"); }
__attribute__((weak)) void luaT_trybinassocTM(lua_State *L, const TValue *p1, const TValue *p2, int inv, StkId res, TMS event) { vek_todo("luaT_trybinassocTM"); }
__attribute__((weak)) void luaT_trybiniTM(lua_State *L, const TValue *p1, lua_Integer i2, int inv, StkId res, TMS event) { vek_todo("luaT_trybiniTM"); }
// The int is a truth value, 0 or 1, made from whatever the metamethod returned: nil and false give
// 0, and any other value, the number 0 included, gives 1.
__attribute__((weak)) int luaT_callorderTM(lua_State *L, const TValue *p1, const TValue *p2, TMS event) { vek_todo("luaT_callorderTM"); }
__attribute__((weak)) int luaT_callorderiTM(lua_State *L, const TValue *p1, int v2, int inv, int isfloat, TMS event) { vek_todo("luaT_callorderiTM"); }
// Writing struct CallInfo or plain CallInfo names the same type, so this matches the definition in
// ltm.cpp. As a worked case for that code, 2 fixed parameters and 5 arguments leave 3 extra;
// without PF_VATAB the frame then moves up by 5 + 1 = 6 slots, past the old function slot and all
// its arguments.
__attribute__((weak)) void luaT_adjustvarargs(lua_State *L, struct CallInfo *ci, const Proto *p) { vek_todo("luaT_adjustvarargs"); }
// There is no lua_State here, so this path can neither raise an error nor allocate; an index out
// of range simply gives nil. With 3 hidden arguments, index 2 is read from func - 3 + 1, that is
// two slots below the function, while index 0 and index 4 give nil.
__attribute__((weak)) lu_byte luaT_getvararg(struct CallInfo *ci, StkId ra, TValue *rc) { vek_todo("luaT_getvararg"); }
// A negative wanted asks for all the values and also sets the stack top; a negative vatab means
// the arguments are hidden below the frame and not in a table. If 4 are wanted and 2 exist, the
// last two registers are filled with nil.
__attribute__((weak)) void luaT_getvarargs(lua_State *L, struct CallInfo *ci, StkId where, int wanted, int vatab) { vek_todo("luaT_getvarargs"); }
__attribute__((weak)) void luaE_setdebt(global_State *g, l_mem debt) { vek_todo("luaE_setdebt"); }
__attribute__((weak)) void luaE_freethread(lua_State *L, lua_State *L1) { vek_todo("luaE_freethread"); }
__attribute__((weak)) lu_mem luaE_threadsize(lua_State *L) { vek_todo("luaE_threadsize"); }
__attribute__((weak)) CallInfo *luaE_extendCI(lua_State *L, int raise) { vek_todo("luaE_extendCI"); }
__attribute__((weak)) void luaE_shrinkCI(lua_State *L) { vek_todo("luaE_shrinkCI"); }
__attribute__((weak)) void luaE_checkcstack(lua_State *L) { vek_todo("luaE_checkcstack"); }
__attribute__((weak)) void luaE_incCstack(lua_State *L) { vek_todo("luaE_incCstack"); }
__attribute__((weak)) void luaE_warning(lua_State *L, const char *msg, int tocont) { vek_todo("luaE_warning"); }
__attribute__((weak)) void luaE_warnerror(lua_State *L, const char *where) { vek_todo("luaE_warnerror"); }
__attribute__((weak)) int luaE_resetthread(lua_State *L, int status) { vek_todo("luaE_resetthread"); }
__attribute__((weak)) Proto *luaF_newproto(lua_State *L) { vek_todo("luaF_newproto"); }
__attribute__((weak)) CClosure *luaF_newCclosure(lua_State *L, int nupvals) { vek_todo("luaF_newCclosure"); }
__attribute__((weak)) LClosure *luaF_newLclosure(lua_State *L, int nupvals) { vek_todo("luaF_newLclosure"); }
__attribute__((weak)) void luaF_initupvals(lua_State *L, LClosure *cl) { vek_todo("luaF_initupvals"); }
__attribute__((weak)) UpVal *luaF_findupval(lua_State *L, StkId level) { vek_todo("luaF_findupval"); }
__attribute__((weak)) void luaF_newtbcupval(lua_State *L, StkId level) { vek_todo("luaF_newtbcupval"); }
__attribute__((weak)) void luaF_closeupval(lua_State *L, StkId level) { vek_todo("luaF_closeupval"); }
// The returned position matters: closing variables can run __close metamethods, and those may move
// the stack. A caller has to go on with the result and not with the level it passed in.
__attribute__((weak)) StkId luaF_close(lua_State *L, StkId level, int status, int yy) { vek_todo("luaF_close"); }
__attribute__((weak)) void luaF_unlinkupval(UpVal *uv) { vek_todo("luaF_unlinkupval"); }
__attribute__((weak)) lu_mem luaF_protosize(Proto *p) { vek_todo("luaF_protosize"); }
__attribute__((weak)) void luaF_freeproto(lua_State *L, Proto *f) { vek_todo("luaF_freeproto"); }
__attribute__((weak)) const char *luaF_getlocalname(const Proto *func, int local_number, int pc) { vek_todo("luaF_getlocalname"); }
// luaT_init calls this directly after it creates a string, while that string is the newest object
// in the allgc list. For "__tostring" it first checks that the string is at the head of the list,
// since a string that existed before would sit deeper down.
__attribute__((weak)) void luaC_fix(lua_State *L, GCObject *o) { vek_todo("luaC_fix"); }
__attribute__((weak)) void luaC_freeallobjects(lua_State *L) { vek_todo("luaC_freeallobjects"); }
// Collector work may move the stack, so raw stack pointers do not survive it. luaT_adjustvarargs
// turns its saved top into an offset before luaC_checkGC and back into a pointer afterwards.
__attribute__((weak)) void luaC_step(lua_State *L) { vek_todo("luaC_step"); }
__attribute__((weak)) void luaC_runtilstate(lua_State *L, int state, int fast) { vek_todo("luaC_runtilstate"); }
__attribute__((weak)) void luaC_fullgc(lua_State *L, int isemergency) { vek_todo("luaC_fullgc"); }
__attribute__((weak)) GCObject *luaC_newobj(lua_State *L, lu_byte tt, size_t sz) { vek_todo("luaC_newobj"); }
__attribute__((weak)) GCObject *luaC_newobjdt(lua_State *L, lu_byte tt, size_t sz, size_t offset) { vek_todo("luaC_newobjdt"); }
// Lua's barrier macros check the colours of both objects before they call this, so with the
// placeholder linked a program can store many references and stop only once a marked object is
// made to point at an unmarked one.
__attribute__((weak)) void luaC_barrier_(lua_State *L, GCObject *o, GCObject *v) { vek_todo("luaC_barrier_"); }
__attribute__((weak)) void luaC_barrierback_(lua_State *L, GCObject *o) { vek_todo("luaC_barrierback_"); }
__attribute__((weak)) void luaC_checkfinalizer(lua_State *L, GCObject *o, Table *mt) { vek_todo("luaC_checkfinalizer"); }
__attribute__((weak)) void luaC_changemode(lua_State *L, int newmode) { vek_todo("luaC_changemode"); }
__attribute__((weak)) void luaD_seterrorobj(lua_State *L, int errcode, StkId oldtop) { vek_todo("luaD_seterrorobj"); }
__attribute__((weak)) int luaD_protectedparser(lua_State *L, ZIO *z, const char *name, const char *mode) { vek_todo("luaD_protectedparser"); }
__attribute__((weak)) void luaD_hook(lua_State *L, int event, int line, int fTransfer, int nTransfer) { vek_todo("luaD_hook"); }
__attribute__((weak)) void luaD_hookcall(lua_State *L, CallInfo *ci) { vek_todo("luaD_hookcall"); }
__attribute__((weak)) int luaD_pretailcall(lua_State *L, CallInfo *ci, StkId func, int narg1, int delta) { vek_todo("luaD_pretailcall"); }
__attribute__((weak)) CallInfo *luaD_precall(lua_State *L, StkId func, int nResults) { vek_todo("luaD_precall"); }
// The callee sits at func with its arguments above it, up to the stack top. When one result is
// asked for, luaT_callTMres expects to find it just below the new top and pops it from there. The
// call may move the stack, so that function keeps its target slot as an offset.
__attribute__((weak)) void luaD_call(lua_State *L, StkId func, int nResults) { vek_todo("luaD_call"); }
// luaT_calltm chooses this form when the running function is not script code, because a yield
// could not resume in the middle of the C function that triggered the metamethod.
__attribute__((weak)) void luaD_callnoyield(lua_State *L, StkId func, int nResults) { vek_todo("luaD_callnoyield"); }
__attribute__((weak)) int luaD_closeprotected(lua_State *L, ptrdiff_t level, int status) { vek_todo("luaD_closeprotected"); }
// The old top and the error function are offsets, not pointers, as they are needed again after a
// call that may have moved the stack.
__attribute__((weak)) int luaD_pcall(lua_State *L, Pfunc func, void *u, ptrdiff_t oldtop, ptrdiff_t ef) { vek_todo("luaD_pcall"); }
__attribute__((weak)) void luaD_poscall(lua_State *L, CallInfo *ci, int nres) { vek_todo("luaD_poscall"); }
__attribute__((weak)) int luaD_reallocstack(lua_State *L, int newsize, int raiseerror) { vek_todo("luaD_reallocstack"); }
// Growing can move the whole stack. luaT_adjustvarargs asks for maxstacksize + 1 slots, the extra
// one being for the copied function value, and reads ci->func only after the check so that the
// pointer is current.
__attribute__((weak)) int luaD_growstack(lua_State *L, int n, int raiseerror) { vek_todo("luaD_growstack"); }
__attribute__((weak)) void luaD_shrinkstack(lua_State *L) { vek_todo("luaD_shrinkstack"); }
__attribute__((weak)) void luaD_inctop(lua_State *L) { vek_todo("luaD_inctop"); }
__attribute__((weak)) int luaD_checkminstack(lua_State *L) { vek_todo("luaD_checkminstack"); }
__attribute__((weak)) void luaD_anchorobj(lua_State *L, Table *t, GCObject *o) { vek_todo("luaD_anchorobj"); }
__attribute__((weak)) void luaD_throw(lua_State *L, int errcode) { vek_todo("luaD_throw"); }
__attribute__((weak)) void luaD_throwbaselevel(lua_State *L, int errcode) { vek_todo("luaD_throwbaselevel"); }
__attribute__((weak)) void luaD_errerr(lua_State *L) { vek_todo("luaD_errerr"); }
__attribute__((weak)) int luaD_rawrunprotected(lua_State *L, Pfunc f, void *ud) { vek_todo("luaD_rawrunprotected"); }
__attribute__((weak)) int luaV_equalobj(lua_State *L, const TValue *t1, const TValue *t2) { vek_todo("luaV_equalobj"); }
__attribute__((weak)) int luaV_lessthan(lua_State *L, const TValue *l, const TValue *r) { vek_todo("luaV_lessthan"); }
__attribute__((weak)) int luaV_lessequal(lua_State *L, const TValue *l, const TValue *r) { vek_todo("luaV_lessequal"); }
__attribute__((weak)) int luaV_tonumber_(const TValue *obj, lua_Number *n) { vek_todo("luaV_tonumber_"); }
__attribute__((weak)) int luaV_tointeger(const TValue *obj, lua_Integer *p, F2Imod mode) { vek_todo("luaV_tointeger"); }
__attribute__((weak)) int luaV_tointegerns(const TValue *obj, lua_Integer *p, F2Imod mode) { vek_todo("luaV_tointegerns"); }
__attribute__((weak)) int luaV_flttointeger(lua_Number n, lua_Integer *p, F2Imod mode) { vek_todo("luaV_flttointeger"); }
__attribute__((weak)) lu_byte luaV_finishget(lua_State *L, const TValue *t, TValue *key, StkId val, lu_byte tag) { vek_todo("luaV_finishget"); }
__attribute__((weak)) void luaV_finishset(lua_State *L, const TValue *t, TValue *key, TValue *val, int aux) { vek_todo("luaV_finishset"); }
__attribute__((weak)) void luaV_finishOp(lua_State *L) { vek_todo("luaV_finishOp"); }
__attribute__((weak)) void luaV_execute(lua_State *L, CallInfo *ci) { vek_todo("luaV_execute"); }
__attribute__((weak)) void luaV_concat(lua_State *L, int total) { vek_todo("luaV_concat"); }
__attribute__((weak)) lua_Integer luaV_idiv(lua_State *L, lua_Integer x, lua_Integer y) { vek_todo("luaV_idiv"); }
__attribute__((weak)) lua_Integer luaV_mod(lua_State *L, lua_Integer x, lua_Integer y) { vek_todo("luaV_mod"); }
__attribute__((weak)) lua_Number luaV_modf(lua_State *L, lua_Number x, lua_Number y) { vek_todo("luaV_modf"); }
__attribute__((weak)) lua_Integer luaV_shiftl(lua_Integer x, lua_Integer y) { vek_todo("luaV_shiftl"); }
__attribute__((weak)) void luaV_objlen(lua_State *L, StkId ra, const TValue *rb) { vek_todo("luaV_objlen"); }
__attribute__((weak)) int luaG_getfuncline(const Proto *f, int pc) { vek_todo("luaG_getfuncline"); }
__attribute__((weak)) const char *luaG_findlocal(lua_State *L, CallInfo *ci, int n, StkId *pos) { vek_todo("luaG_findlocal"); }
__attribute__((weak)) void luaG_typeerror(lua_State *L, const TValue *o, const char *opname) { vek_todo("luaG_typeerror"); }
__attribute__((weak)) void luaG_callerror(lua_State *L, const TValue *o) { vek_todo("luaG_callerror"); }
__attribute__((weak)) void luaG_forerror(lua_State *L, const TValue *o, const char *what) { vek_todo("luaG_forerror"); }
// This must not return. In luaT_trybinTM the concat case has no break, so a return from here would
// run on into the ordering case and report a second, wrong error.
__attribute__((weak)) void luaG_concaterror(lua_State *L, const TValue *p1, const TValue *p2) { vek_todo("luaG_concaterror"); }
// The last argument is the phrase for the failed operation, such as "perform arithmetic on".
// luaT_trybinTM also uses this for bitwise operators when at least one operand is not a number,
// again with no break behind it, so it must not return either.
__attribute__((weak)) void luaG_opinterror(lua_State *L, const TValue *p1, const TValue *p2, const char *msg) { vek_todo("luaG_opinterror"); }
// Reached when both operands of a bitwise operator are numbers and no metamethod was found, as for
// 1.5 | 2, where the trouble is the value that has no integer form and not the type.
__attribute__((weak)) void luaG_tointerror(lua_State *L, const TValue *p1, const TValue *p2) { vek_todo("luaG_tointerror"); }
// luaT_callorderTM ends with this call and has no return statement after it, so its int result
// depends on control never coming back.
__attribute__((weak)) void luaG_ordererror(lua_State *L, const TValue *p1, const TValue *p2) { vek_todo("luaG_ordererror"); }
__attribute__((weak)) void luaG_errnnil(lua_State *L, LClosure *cl, int k) { vek_todo("luaG_errnnil"); }
// luaT_getvarargs calls this when a vararg table's "n" is not an integer from 0 to 2^30 - 1 and
// then converts that value without a second check. A definition that came back would let the bad
// count through to the stack check and the copy loops.
__attribute__((weak)) void luaG_runerror(lua_State *L, const char *fmt, ...) { vek_todo("luaG_runerror"); }
__attribute__((weak)) const char *luaG_addinfo(lua_State *L, const char *msg, TString *src, int line) { vek_todo("luaG_addinfo"); }
__attribute__((weak)) void luaG_errormsg(lua_State *L) { vek_todo("luaG_errormsg"); }
__attribute__((weak)) int luaG_traceexec(lua_State *L, const Instruction *pc) { vek_todo("luaG_traceexec"); }
__attribute__((weak)) int luaG_tracecall(lua_State *L) { vek_todo("luaG_tracecall"); }
__attribute__((weak)) LClosure *luaU_undump(lua_State *L, ZIO *Z, const char *name, int fixed) { vek_todo("luaU_undump"); }
__attribute__((weak)) int luaU_dump(lua_State *L, const Proto *f, lua_Writer w, void *data, int strip) { vek_todo("luaU_dump"); }
__attribute__((weak)) LClosure *luaY_parser(lua_State *L, ZIO *z, Mbuffer *buff, Dyndata *dyd, const char *name, int firstchar) { vek_todo("luaY_parser"); }
__attribute__((weak)) void luaY_freedyndata(lua_State *L, Dyndata *dyd) { vek_todo("luaY_freedyndata"); }
__attribute__((weak)) void luaX_init(lua_State *L) { vek_todo("luaX_init"); }
// Creating a state reports lack of memory by returning NULL, but the placeholder aborts before it
// returns, so a host's null check does not get a chance to run.
__attribute__((weak)) lua_State *lua_newstate(lua_Alloc f, void *ud, unsigned seed) { vek_todo("lua_newstate"); }
__attribute__((weak)) void lua_close(lua_State *L) { vek_todo("lua_close"); }
__attribute__((weak)) lua_State *lua_newthread(lua_State *L) { vek_todo("lua_newthread"); }
__attribute__((weak)) int lua_closethread(lua_State *L, lua_State *from) { vek_todo("lua_closethread"); }
// A panic function handles Lua errors raised outside a protected call. vek_todo raises no Lua
// error, so a registered panic function is not run for a placeholder.
__attribute__((weak)) lua_CFunction lua_atpanic(lua_State *L, lua_CFunction panicf) { vek_todo("lua_atpanic"); }
__attribute__((weak)) lua_Number lua_version(lua_State *L) { vek_todo("lua_version"); }
__attribute__((weak)) int lua_absindex(lua_State *L, int idx) { vek_todo("lua_absindex"); }
__attribute__((weak)) int lua_gettop(lua_State *L) { vek_todo("lua_gettop"); }
// Several familiar API names are macros over the functions in this list, and the message shows the
// function beneath. A host that wrote lua_pop sees lua_settop reported.
__attribute__((weak)) void lua_settop(lua_State *L, int idx) { vek_todo("lua_settop"); }
__attribute__((weak)) void lua_pushvalue(lua_State *L, int idx) { vek_todo("lua_pushvalue"); }
__attribute__((weak)) void lua_rotate(lua_State *L, int idx, int n) { vek_todo("lua_rotate"); }
__attribute__((weak)) void lua_copy(lua_State *L, int fromidx, int toidx) { vek_todo("lua_copy"); }
__attribute__((weak)) int lua_checkstack(lua_State *L, int n) { vek_todo("lua_checkstack"); }
__attribute__((weak)) void lua_xmove(lua_State *from, lua_State *to, int n) { vek_todo("lua_xmove"); }
__attribute__((weak)) int lua_isnumber(lua_State *L, int idx) { vek_todo("lua_isnumber"); }
__attribute__((weak)) int lua_isstring(lua_State *L, int idx) { vek_todo("lua_isstring"); }
__attribute__((weak)) int lua_iscfunction(lua_State *L, int idx) { vek_todo("lua_iscfunction"); }
__attribute__((weak)) int lua_isinteger(lua_State *L, int idx) { vek_todo("lua_isinteger"); }
__attribute__((weak)) int lua_isuserdata(lua_State *L, int idx) { vek_todo("lua_isuserdata"); }
__attribute__((weak)) int lua_type(lua_State *L, int idx) { vek_todo("lua_type"); }
__attribute__((weak)) const char *lua_typename(lua_State *L, int tp) { vek_todo("lua_typename"); }
__attribute__((weak)) lua_Number lua_tonumberx(lua_State *L, int idx, int *isnum) { vek_todo("lua_tonumberx"); }
__attribute__((weak)) lua_Integer lua_tointegerx(lua_State *L, int idx, int *isnum) { vek_todo("lua_tointegerx"); }
__attribute__((weak)) int lua_toboolean(lua_State *L, int idx) { vek_todo("lua_toboolean"); }
__attribute__((weak)) const char *lua_tolstring(lua_State *L, int idx, size_t *len) { vek_todo("lua_tolstring"); }
__attribute__((weak)) lua_Unsigned lua_rawlen(lua_State *L, int idx) { vek_todo("lua_rawlen"); }
__attribute__((weak)) lua_CFunction lua_tocfunction(lua_State *L, int idx) { vek_todo("lua_tocfunction"); }
__attribute__((weak)) void *lua_touserdata(lua_State *L, int idx) { vek_todo("lua_touserdata"); }
__attribute__((weak)) lua_State *lua_tothread(lua_State *L, int idx) { vek_todo("lua_tothread"); }
__attribute__((weak)) const void *lua_topointer(lua_State *L, int idx) { vek_todo("lua_topointer"); }
__attribute__((weak)) void lua_arith(lua_State *L, int op) { vek_todo("lua_arith"); }
__attribute__((weak)) int lua_rawequal(lua_State *L, int idx1, int idx2) { vek_todo("lua_rawequal"); }
__attribute__((weak)) int lua_compare(lua_State *L, int idx1, int idx2, int op) { vek_todo("lua_compare"); }
__attribute__((weak)) void lua_pushnil(lua_State *L) { vek_todo("lua_pushnil"); }
__attribute__((weak)) void lua_pushnumber(lua_State *L, lua_Number n) { vek_todo("lua_pushnumber"); }
__attribute__((weak)) void lua_pushinteger(lua_State *L, lua_Integer n) { vek_todo("lua_pushinteger"); }
__attribute__((weak)) const char *lua_pushlstring(lua_State *L, const char *s, size_t len) { vek_todo("lua_pushlstring"); }
__attribute__((weak)) const char *lua_pushexternalstring(lua_State *L, const char *s, size_t len, lua_Alloc falloc, void *ud) { vek_todo("lua_pushexternalstring"); }
__attribute__((weak)) const char *lua_pushstring(lua_State *L, const char *s) { vek_todo("lua_pushstring"); }
__attribute__((weak)) const char *lua_pushvfstring(lua_State *L, const char *fmt, va_list argp) { vek_todo("lua_pushvfstring"); }
__attribute__((weak)) const char *lua_pushfstring(lua_State *L, const char *fmt, ...) { vek_todo("lua_pushfstring"); }
// lua_pushcfunction expands to this with no upvalues, so registering a plain C function ends here
// as well.
__attribute__((weak)) void lua_pushcclosure(lua_State *L, lua_CFunction fn, int n) { vek_todo("lua_pushcclosure"); }
__attribute__((weak)) void lua_pushboolean(lua_State *L, int b) { vek_todo("lua_pushboolean"); }
__attribute__((weak)) void lua_pushlightuserdata(lua_State *L, void *p) { vek_todo("lua_pushlightuserdata"); }
__attribute__((weak)) int lua_pushthread(lua_State *L) { vek_todo("lua_pushthread"); }
__attribute__((weak)) int lua_getglobal(lua_State *L, const char *name) { vek_todo("lua_getglobal"); }
__attribute__((weak)) int lua_gettable(lua_State *L, int idx) { vek_todo("lua_gettable"); }
__attribute__((weak)) int lua_getfield(lua_State *L, int idx, const char *k) { vek_todo("lua_getfield"); }
__attribute__((weak)) int lua_geti(lua_State *L, int idx, lua_Integer n) { vek_todo("lua_geti"); }
__attribute__((weak)) int lua_rawget(lua_State *L, int idx) { vek_todo("lua_rawget"); }
__attribute__((weak)) int lua_rawgeti(lua_State *L, int idx, lua_Integer n) { vek_todo("lua_rawgeti"); }
__attribute__((weak)) int lua_rawgetp(lua_State *L, int idx, const void *p) { vek_todo("lua_rawgetp"); }
// lua_newtable is this call with both size hints at 0, so the name printed differs from the one in
// the calling source.
__attribute__((weak)) void lua_createtable(lua_State *L, int narr, int nrec) { vek_todo("lua_createtable"); }
__attribute__((weak)) void *lua_newuserdatauv(lua_State *L, size_t sz, int nuvalue) { vek_todo("lua_newuserdatauv"); }
__attribute__((weak)) int lua_getmetatable(lua_State *L, int objindex) { vek_todo("lua_getmetatable"); }
__attribute__((weak)) int lua_getiuservalue(lua_State *L, int idx, int n) { vek_todo("lua_getiuservalue"); }
__attribute__((weak)) void lua_setglobal(lua_State *L, const char *name) { vek_todo("lua_setglobal"); }
__attribute__((weak)) void lua_settable(lua_State *L, int idx) { vek_todo("lua_settable"); }
__attribute__((weak)) void lua_setfield(lua_State *L, int idx, const char *k) { vek_todo("lua_setfield"); }
__attribute__((weak)) void lua_seti(lua_State *L, int idx, lua_Integer n) { vek_todo("lua_seti"); }
__attribute__((weak)) void lua_rawset(lua_State *L, int idx) { vek_todo("lua_rawset"); }
__attribute__((weak)) void lua_rawseti(lua_State *L, int idx, lua_Integer n) { vek_todo("lua_rawseti"); }
__attribute__((weak)) void lua_rawsetp(lua_State *L, int idx, const void *p) { vek_todo("lua_rawsetp"); }
__attribute__((weak)) int lua_setmetatable(lua_State *L, int objindex) { vek_todo("lua_setmetatable"); }
__attribute__((weak)) int lua_setiuservalue(lua_State *L, int idx, int n) { vek_todo("lua_setiuservalue"); }
__attribute__((weak)) void lua_callk(lua_State *L, int nargs, int nresults, lua_KContext ctx, lua_KFunction k) { vek_todo("lua_callk"); }
// lua_pcall maps to this with no continuation, as lua_call does to lua_callk. Once it has a strong
// definition it still catches Lua errors only, not the abort of a placeholder reached inside the
// protected function.
__attribute__((weak)) int lua_pcallk(lua_State *L, int nargs, int nresults, int errfunc, lua_KContext ctx, lua_KFunction k) { vek_todo("lua_pcallk"); }
__attribute__((weak)) int lua_load(lua_State *L, lua_Reader reader, void *dt, const char *chunkname, const char *mode) { vek_todo("lua_load"); }
__attribute__((weak)) int lua_dump(lua_State *L, lua_Writer writer, void *data, int strip) { vek_todo("lua_dump"); }
__attribute__((weak)) int lua_yieldk(lua_State *L, int nresults, lua_KContext ctx, lua_KFunction k) { vek_todo("lua_yieldk"); }
__attribute__((weak)) int lua_resume(lua_State *L, lua_State *from, int narg, int *nres) { vek_todo("lua_resume"); }
__attribute__((weak)) int lua_status(lua_State *L) { vek_todo("lua_status"); }
__attribute__((weak)) int lua_isyieldable(lua_State *L) { vek_todo("lua_isyieldable"); }
__attribute__((weak)) void lua_setwarnf(lua_State *L, lua_WarnFunction f, void *ud) { vek_todo("lua_setwarnf"); }
__attribute__((weak)) void lua_warning(lua_State *L, const char *msg, int tocont) { vek_todo("lua_warning"); }
__attribute__((weak)) int lua_gc(lua_State *L, int what, ...) { vek_todo("lua_gc"); }
// The int result exists so that a C function can write "return lua_error(L)"; no value ever comes
// back. luaL_error and luaL_argerror follow the same habit.
__attribute__((weak)) int lua_error(lua_State *L) { vek_todo("lua_error"); }
__attribute__((weak)) int lua_next(lua_State *L, int idx) { vek_todo("lua_next"); }
__attribute__((weak)) void lua_concat(lua_State *L, int n) { vek_todo("lua_concat"); }
__attribute__((weak)) void lua_len(lua_State *L, int idx) { vek_todo("lua_len"); }
__attribute__((weak)) unsigned lua_numbertocstring(lua_State *L, int idx, char *buff) { vek_todo("lua_numbertocstring"); }
__attribute__((weak)) size_t lua_stringtonumber(lua_State *L, const char *s) { vek_todo("lua_stringtonumber"); }
__attribute__((weak)) lua_Alloc lua_getallocf(lua_State *L, void **ud) { vek_todo("lua_getallocf"); }
__attribute__((weak)) void lua_setallocf(lua_State *L, lua_Alloc f, void *ud) { vek_todo("lua_setallocf"); }
__attribute__((weak)) void lua_toclose(lua_State *L, int idx) { vek_todo("lua_toclose"); }
__attribute__((weak)) void lua_closeslot(lua_State *L, int idx) { vek_todo("lua_closeslot"); }
__attribute__((weak)) int lua_getstack(lua_State *L, int level, lua_Debug *ar) { vek_todo("lua_getstack"); }
__attribute__((weak)) int lua_getinfo(lua_State *L, const char *what, lua_Debug *ar) { vek_todo("lua_getinfo"); }
__attribute__((weak)) const char *lua_getlocal(lua_State *L, const lua_Debug *ar, int n) { vek_todo("lua_getlocal"); }
__attribute__((weak)) const char *lua_setlocal(lua_State *L, const lua_Debug *ar, int n) { vek_todo("lua_setlocal"); }
__attribute__((weak)) const char *lua_getupvalue(lua_State *L, int funcindex, int n) { vek_todo("lua_getupvalue"); }
__attribute__((weak)) const char *lua_setupvalue(lua_State *L, int funcindex, int n) { vek_todo("lua_setupvalue"); }
__attribute__((weak)) void *lua_upvalueid(lua_State *L, int fidx, int n) { vek_todo("lua_upvalueid"); }
__attribute__((weak)) void lua_upvaluejoin(lua_State *L, int fidx1, int n1, int fidx2, int n2) { vek_todo("lua_upvaluejoin"); }
__attribute__((weak)) void lua_sethook(lua_State *L, lua_Hook func, int mask, int count) { vek_todo("lua_sethook"); }
__attribute__((weak)) lua_Hook lua_gethook(lua_State *L) { vek_todo("lua_gethook"); }
__attribute__((weak)) int lua_gethookmask(lua_State *L) { vek_todo("lua_gethookmask"); }
__attribute__((weak)) int lua_gethookcount(lua_State *L) { vek_todo("lua_gethookcount"); }
__attribute__((weak)) void luaL_checkversion_(lua_State *L, lua_Number ver, size_t sz) { vek_todo("luaL_checkversion_"); }
__attribute__((weak)) int luaL_getmetafield(lua_State *L, int obj, const char *e) { vek_todo("luaL_getmetafield"); }
__attribute__((weak)) int luaL_callmeta(lua_State *L, int obj, const char *e) { vek_todo("luaL_callmeta"); }
__attribute__((weak)) const char *luaL_tolstring(lua_State *L, int idx, size_t *len) { vek_todo("luaL_tolstring"); }
__attribute__((weak)) int luaL_argerror(lua_State *L, int arg, const char *extramsg) { vek_todo("luaL_argerror"); }
__attribute__((weak)) int luaL_typeerror(lua_State *L, int arg, const char *tname) { vek_todo("luaL_typeerror"); }
__attribute__((weak)) const char *luaL_checklstring(lua_State *L, int arg, size_t *l) { vek_todo("luaL_checklstring"); }
__attribute__((weak)) const char *luaL_optlstring(lua_State *L, int arg, const char *def, size_t *l) { vek_todo("luaL_optlstring"); }
__attribute__((weak)) lua_Number luaL_checknumber(lua_State *L, int arg) { vek_todo("luaL_checknumber"); }
__attribute__((weak)) lua_Number luaL_optnumber(lua_State *L, int arg, lua_Number def) { vek_todo("luaL_optnumber"); }
__attribute__((weak)) lua_Integer luaL_checkinteger(lua_State *L, int arg) { vek_todo("luaL_checkinteger"); }
__attribute__((weak)) lua_Integer luaL_optinteger(lua_State *L, int arg, lua_Integer def) { vek_todo("luaL_optinteger"); }
__attribute__((weak)) void luaL_checkstack(lua_State *L, int sz, const char *msg) { vek_todo("luaL_checkstack"); }
__attribute__((weak)) void luaL_checktype(lua_State *L, int arg, int t) { vek_todo("luaL_checktype"); }
__attribute__((weak)) void luaL_checkany(lua_State *L, int arg) { vek_todo("luaL_checkany"); }
__attribute__((weak)) int luaL_newmetatable(lua_State *L, const char *tname) { vek_todo("luaL_newmetatable"); }
__attribute__((weak)) void luaL_setmetatable(lua_State *L, const char *tname) { vek_todo("luaL_setmetatable"); }
__attribute__((weak)) void *luaL_testudata(lua_State *L, int ud, const char *tname) { vek_todo("luaL_testudata"); }
__attribute__((weak)) void *luaL_checkudata(lua_State *L, int ud, const char *tname) { vek_todo("luaL_checkudata"); }
__attribute__((weak)) void luaL_where(lua_State *L, int lvl) { vek_todo("luaL_where"); }
__attribute__((weak)) int luaL_error(lua_State *L, const char *fmt, ...) { vek_todo("luaL_error"); }
// An array parameter is really a pointer, so lst has the type const char *const * and its length
// is unknown to the function. Callers end the list with a NULL entry.
__attribute__((weak)) int luaL_checkoption(lua_State *L, int arg, const char *def, const char *const lst[]) { vek_todo("luaL_checkoption"); }
__attribute__((weak)) int luaL_fileresult(lua_State *L, int stat, const char *fname) { vek_todo("luaL_fileresult"); }
__attribute__((weak)) int luaL_execresult(lua_State *L, int stat) { vek_todo("luaL_execresult"); }
__attribute__((weak)) int luaL_ref(lua_State *L, int t) { vek_todo("luaL_ref"); }
__attribute__((weak)) void luaL_unref(lua_State *L, int t, int ref) { vek_todo("luaL_unref"); }
__attribute__((weak)) int luaL_loadfilex(lua_State *L, const char *filename, const char *mode) { vek_todo("luaL_loadfilex"); }
__attribute__((weak)) int luaL_loadbufferx(lua_State *L, const char *buff, size_t sz, const char *name, const char *mode) { vek_todo("luaL_loadbufferx"); }
__attribute__((weak)) int luaL_loadstring(lua_State *L, const char *s) { vek_todo("luaL_loadstring"); }
// In C++ a parameter list of void equals an empty one, so a definition written with empty brackets
// still replaces this.
__attribute__((weak)) lua_State *luaL_newstate(void) { vek_todo("luaL_newstate"); }
__attribute__((weak)) unsigned luaL_makeseed(lua_State *L) { vek_todo("luaL_makeseed"); }
// The signature is that of lua_Alloc, so this can be handed to lua_newstate as the allocator.
// Taking its address does no harm with the placeholder linked; the program stops only when the
// pointer is called.
__attribute__((weak)) void *luaL_alloc(void *ud, void *ptr, size_t osize, size_t nsize) { vek_todo("luaL_alloc"); }
__attribute__((weak)) lua_Integer luaL_len(lua_State *L, int idx) { vek_todo("luaL_len"); }
__attribute__((weak)) void luaL_addgsub(struct luaL_Buffer *b, const char *s, const char *p, const char *r) { vek_todo("luaL_addgsub"); }
__attribute__((weak)) const char *luaL_gsub(lua_State *L, const char *s, const char *p, const char *r) { vek_todo("luaL_gsub"); }
__attribute__((weak)) void luaL_setfuncs(lua_State *L, const luaL_Reg *l, int nup) { vek_todo("luaL_setfuncs"); }
__attribute__((weak)) int luaL_getsubtable(lua_State *L, int idx, const char *fname) { vek_todo("luaL_getsubtable"); }
__attribute__((weak)) void luaL_traceback(lua_State *L, lua_State *L1, const char *msg, int level) { vek_todo("luaL_traceback"); }
__attribute__((weak)) void luaL_requiref(lua_State *L, const char *modname, lua_CFunction openf, int glb) { vek_todo("luaL_requiref"); }
__attribute__((weak)) void luaL_buffinit(lua_State *L, luaL_Buffer *B) { vek_todo("luaL_buffinit"); }
__attribute__((weak)) char *luaL_prepbuffsize(luaL_Buffer *B, size_t sz) { vek_todo("luaL_prepbuffsize"); }
__attribute__((weak)) void luaL_addlstring(luaL_Buffer *B, const char *s, size_t l) { vek_todo("luaL_addlstring"); }
__attribute__((weak)) void luaL_addstring(luaL_Buffer *B, const char *s) { vek_todo("luaL_addstring"); }
// A luaL_Buffer remembers its state from luaL_buffinit, which is why this and the calls around it
// take only the buffer. The initialisation has to come first.
__attribute__((weak)) void luaL_addvalue(luaL_Buffer *B) { vek_todo("luaL_addvalue"); }
__attribute__((weak)) void luaL_pushresult(luaL_Buffer *B) { vek_todo("luaL_pushresult"); }
__attribute__((weak)) void luaL_pushresultsize(luaL_Buffer *B, size_t sz) { vek_todo("luaL_pushresultsize"); }
__attribute__((weak)) char *luaL_buffinitsize(lua_State *L, luaL_Buffer *B, size_t sz) { vek_todo("luaL_buffinitsize"); }
// The luaopen_ functions have the lua_CFunction signature, so they can stand in a table of
// libraries or go to luaL_requiref. Listing one that is still a placeholder is harmless until it
// is opened.
__attribute__((weak)) int luaopen_base(lua_State *L) { vek_todo("luaopen_base"); }
__attribute__((weak)) int luaopen_package(lua_State *L) { vek_todo("luaopen_package"); }
__attribute__((weak)) int luaopen_coroutine(lua_State *L) { vek_todo("luaopen_coroutine"); }
__attribute__((weak)) int luaopen_debug(lua_State *L) { vek_todo("luaopen_debug"); }
__attribute__((weak)) int luaopen_io(lua_State *L) { vek_todo("luaopen_io"); }
__attribute__((weak)) int luaopen_math(lua_State *L) { vek_todo("luaopen_math"); }
__attribute__((weak)) int luaopen_os(lua_State *L) { vek_todo("luaopen_os"); }
__attribute__((weak)) int luaopen_string(lua_State *L) { vek_todo("luaopen_string"); }
__attribute__((weak)) int luaopen_table(lua_State *L) { vek_todo("luaopen_table"); }
__attribute__((weak)) int luaopen_utf8(lua_State *L) { vek_todo("luaopen_utf8"); }
__attribute__((weak)) int luaopen_json(lua_State *L) { vek_todo("luaopen_json"); }
// Selecting a library whose luaopen_ function is still a placeholder stops the program as soon as
// that opener runs, so such a library should stay out of the selection for now.
__attribute__((weak)) void luaL_openselectedlibs(lua_State *L, int load, int preload) { vek_todo("luaL_openselectedlibs"); }
// A new placeholder follows the same pattern: the exact signature from the header, the weak
// attribute and its own name as the string. The compiler does not compare that string with the
// function's name, so after a rename both have to be changed or the message will point to the
// wrong function.
__attribute__((weak)) int luaP_isIT(Instruction i) { vek_todo("luaP_isIT"); }
