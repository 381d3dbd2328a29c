// lobject.h - Tagged values, object headers and the object kinds of the script runtime.
#pragma once

#include <cstdarg>

#include "llimits.h"
#include "lua.h"

// Extra internal types (beyond the nine basic types).
#define LUA_TUPVAL LUA_NUMTYPES         // 9
#define LUA_TPROTO (LUA_NUMTYPES + 1)   // 10
#define LUA_TDEADKEY (LUA_NUMTYPES + 2) // 11
#define LUA_TOTALTYPES (LUA_TPROTO + 2)

// A tag byte: bits 0-3 basic type, bits 4-5 variant, bit 6 collectable.
#define makevariant(t, v) ((t) | ((v) << 4))

struct GCObject;

union Value {
  GCObject *gc;
  void *p;
  lua_CFunction f;
  lua_Integer i;
  lua_Number n;
};

struct TValue {
  Value value_;
  lu_byte tt_;
};

#define val_(o) ((o)->value_)
#define valraw(o) (&val_(o))
#define rawtt(o) ((o)->tt_)
#define novariant(t) ((t) & 0x0F)
#define withvariant(t) ((t) & 0x3F)
#define ttypetag(o) withvariant(rawtt(o))
#define ttype(o) (novariant(rawtt(o)))
#define checktag(o, t) (rawtt(o) == (t))
#define checktype(o, t) (ttype(o) == (t))

#define BIT_ISCOLLECTABLE (1 << 6)
#define iscollectable(o) (rawtt(o) & BIT_ISCOLLECTABLE)
#define ctb(t) ((t) | BIT_ISCOLLECTABLE)
#define gcvalue(o) check_exp(iscollectable(o), val_(o).gc)
#define gcvalueraw(v) ((v).gc)

#define settt_(o, t) ((o)->tt_ = (t))

#define setobj(L, obj1, obj2) \
  { TValue *io1 = (obj1); const TValue *io2 = (obj2); io1->value_ = io2->value_; settt_(io1, io2->tt_); (void)L; }
#define setobjs2s(L, o1, o2) setobj(L, s2v(o1), s2v(o2))
#define setobj2s(L, o1, o2) setobj(L, s2v(o1), o2)
#define setobjt2t setobj
#define setobj2n setobj
#define setobj2t setobj

// Nil and its variants.
#define LUA_VNIL makevariant(LUA_TNIL, 0)
#define LUA_VEMPTY makevariant(LUA_TNIL, 1)
#define LUA_VABSTKEY makevariant(LUA_TNIL, 2)
#define LUA_VNOTABLE makevariant(LUA_TNIL, 3)

#define ttisnil(v) checktype((v), LUA_TNIL)
#define tagisempty(tag) (novariant(tag) == LUA_TNIL)
#define ttisstrictnil(o) checktag((o), LUA_VNIL)
#define setnilvalue(obj) settt_(obj, LUA_VNIL)
#define isabstkey(v) checktag((v), LUA_VABSTKEY)
#define isempty(v) ttisnil(v)
#define ABSTKEYCONSTANT {NULL}, LUA_VABSTKEY
#define setempty(v) settt_(v, LUA_VEMPTY)

// Booleans.
#define LUA_VFALSE makevariant(LUA_TBOOLEAN, 0)
#define LUA_VTRUE makevariant(LUA_TBOOLEAN, 1)
#define ttisboolean(o) checktype((o), LUA_TBOOLEAN)
#define ttisfalse(o) checktag((o), LUA_VFALSE)
#define ttistrue(o) checktag((o), LUA_VTRUE)
#define l_isfalse(o) (ttisfalse(o) || ttisnil(o))
#define tagisfalse(t) ((t) == LUA_VFALSE || novariant(t) == LUA_TNIL)
#define setbfvalue(obj) settt_(obj, LUA_VFALSE)
#define setbtvalue(obj) settt_(obj, LUA_VTRUE)

// Threads.
#define LUA_VTHREAD makevariant(LUA_TTHREAD, 0)
#define ttisthread(o) checktag((o), ctb(LUA_VTHREAD))
#define thvalue(o) check_exp(ttisthread(o), gco2th(val_(o).gc))
#define setthvalue(L, obj, x) \
  { TValue *io = (obj); lua_State *x_ = (x); val_(io).gc = obj2gco(x_); settt_(io, ctb(LUA_VTHREAD)); (void)L; }
#define setthvalue2s(L, o, t) setthvalue(L, s2v(o), t)

// Collectable objects: every one starts with this header.
#define CommonHeader GCObject *next; lu_byte tt; lu_byte marked

struct GCObject {
  CommonHeader;
};

#define setgcovalue(L, obj, x) \
  { TValue *io = (obj); GCObject *i_g = (x); val_(io).gc = i_g; settt_(io, ctb(i_g->tt)); }

// Numbers.
#define LUA_VNUMINT makevariant(LUA_TNUMBER, 0)
#define LUA_VNUMFLT makevariant(LUA_TNUMBER, 1)
#define ttisnumber(o) checktype((o), LUA_TNUMBER)
#define ttisfloat(o) checktag((o), LUA_VNUMFLT)
#define ttisinteger(o) checktag((o), LUA_VNUMINT)
#define nvalue(o) check_exp(ttisnumber(o), (ttisinteger(o) ? cast_num(ivalue(o)) : fltvalue(o)))
#define fltvalue(o) check_exp(ttisfloat(o), val_(o).n)
#define ivalue(o) check_exp(ttisinteger(o), val_(o).i)
#define fltvalueraw(v) ((v).n)
#define ivalueraw(v) ((v).i)
#define setfltvalue(obj, x) { TValue *io = (obj); val_(io).n = (x); settt_(io, LUA_VNUMFLT); }
#define chgfltvalue(obj, x) { TValue *io = (obj); val_(io).n = (x); }
#define setivalue(obj, x) { TValue *io = (obj); val_(io).i = (x); settt_(io, LUA_VNUMINT); }
#define chgivalue(obj, x) { TValue *io = (obj); val_(io).i = (x); }

// Strings.
#define LUA_VSHRSTR makevariant(LUA_TSTRING, 0)
#define LUA_VLNGSTR makevariant(LUA_TSTRING, 1)
#define ttisstring(o) checktype((o), LUA_TSTRING)
#define ttisshrstring(o) checktag((o), ctb(LUA_VSHRSTR))
#define ttislngstring(o) checktag((o), ctb(LUA_VLNGSTR))
#define tsvalueraw(v) (gco2ts((v).gc))
#define tsvalue(o) check_exp(ttisstring(o), gco2ts(val_(o).gc))
#define setsvalue(L, obj, x) \
  { TValue *io = (obj); TString *x_ = (x); val_(io).gc = obj2gco(x_); settt_(io, ctb(x_->tt)); (void)L; }
#define setsvalue2s(L, o, s) setsvalue(L, s2v(o), s)
#define setsvalue2n setsvalue

// Kinds of long strings (stored in the length field, negative).
#define LSTRREG -1 // regular: bytes follow the object
#define LSTRFIX -2 // fixed external: bytes never freed
#define LSTRMEM -3 // external with a free function

// StringObject: a short string (length 0..40, interned) or a long string.
struct TString {
  CommonHeader;
  lu_byte extra;   // short: reserved-word number; long: 1 when the hash was computed
  ls_byte shrlen;  // short: length; long: negative kind (LSTRREG, LSTRFIX, LSTRMEM)
  unsigned int hash;
  union {
    size_t lnglen; // long strings: length (short strings keep their bytes from here on)
  } u;
  char *contents;   // long strings: pointer to the bytes
  lua_Alloc falloc; // LSTRMEM only
  void *ud;         // LSTRMEM only
};

// Bit 7 of a short string's extra byte: some remembered class look-up was made for this key
// (see luaH_classepoch), so every store under it must invalidate those look-ups.
#define STRCLASSKEY 0x80

#define strisshr(ts) ((ts)->shrlen >= 0)
#define isextstr(ts) (!strisshr(ts) && (ts)->shrlen != LSTRREG)
// Short strings keep their bytes where the length and contents pointer would be.
#define rawgetshrstr(ts) (cast_charp(&(ts)->u))
#define getshrstr(ts) check_exp(strisshr(ts), rawgetshrstr(ts))
#define getlngstr(ts) check_exp(!strisshr(ts), (ts)->contents)
#define getstr(ts) (strisshr(ts) ? rawgetshrstr(ts) : (ts)->contents)
#define tsslen(ts) (strisshr(ts) ? cast_sizet((ts)->shrlen) : (ts)->u.lnglen)
#define getlstr(ts, len) (strisshr(ts) ? (cast_void((len) = cast_sizet((ts)->shrlen)), rawgetshrstr(ts)) \
                                       : (cast_void((len) = (ts)->u.lnglen), (ts)->contents))
#define svalue(o) getstr(tsvalue(o))
#define vslen(o) tsslen(tsvalue(o))

// Userdata.
#define LUA_VLIGHTUSERDATA makevariant(LUA_TLIGHTUSERDATA, 0)
#define LUA_VUSERDATA makevariant(LUA_TUSERDATA, 0)
#define ttislightuserdata(o) checktag((o), LUA_VLIGHTUSERDATA)
#define ttisfulluserdata(o) checktag((o), ctb(LUA_VUSERDATA))
#define pvalue(o) check_exp(ttislightuserdata(o), val_(o).p)
#define uvalue(o) check_exp(ttisfulluserdata(o), gco2u(val_(o).gc))
#define pvalueraw(v) ((v).p)
#define setpvalue(obj, x) { TValue *io = (obj); val_(io).p = (x); settt_(io, LUA_VLIGHTUSERDATA); }
#define setuvalue(L, obj, x) \
  { TValue *io = (obj); Udata *x_ = (x); val_(io).gc = obj2gco(x_); settt_(io, ctb(LUA_VUSERDATA)); (void)L; }

// User values are plain tagged values.
typedef union UValue {
  TValue uv;
  max_align_t n; // keeps the block that follows aligned to 16 bytes
} UValue;

// Full userdata with user values.
struct Udata {
  CommonHeader;
  unsigned short nuvalue;
  size_t len;
  struct Table *metatable;
  GCObject *gclist;
  UValue uv[1];
};

// Full userdata without user values: the short header.
struct Udata0 {
  CommonHeader;
  unsigned short nuvalue;
  size_t len;
  struct Table *metatable;
  union { max_align_t dummy; } bindata;
};

#define udatamemoffset(nuv) \
  ((nuv) == 0 ? offsetof(Udata0, bindata) : offsetof(Udata, uv) + (sizeof(UValue) * (nuv)))
#define getudatamem(u) (cast_charp(u) + udatamemoffset((u)->nuvalue))
#define sizeudata(nuv, nb) (udatamemoffset(nuv) + (nb))

// Prototypes.
#define LUA_VPROTO makevariant(LUA_TPROTO, 0)

typedef struct Upvaldesc {
  struct TString *name; // for debug information
  lu_byte instack;      // captures a register of the enclosing function
  lu_byte idx;          // index of the register or of the enclosing upvalue
  lu_byte kind;         // kind of the variable (regular, local const, ...)
} Upvaldesc;

typedef struct LocVar {
  struct TString *varname;
  int startpc; // first instruction where the variable is active
  int endpc;   // first instruction where it is dead
} LocVar;

typedef struct AbsLineInfo {
  int pc;
  int line;
} AbsLineInfo;

// Prototype flag bits.
#define PF_VAHID 1   // hidden varargs in the frame
#define PF_VATAB 2   // needs a real vararg table
#define PF_FIXED 4   // code and line lists live in a buffer the prototype does not own
#define isvararg(p) ((p)->flag & (PF_VAHID | PF_VATAB))

// What a call reads (the sizes, the flags, the constants and the code) comes first, so
// that a call touches one cache line of its prototype.
struct Proto {
  CommonHeader;
  lu_byte numparams;
  lu_byte flag;
  lu_byte maxstacksize;
  TValue *k;
  Instruction *code;
  int sizeupvalues;
  int sizek;
  int sizecode;
  int sizelineinfo;
  int sizep;
  int sizelocvars;
  int sizeabslineinfo;
  int linedefined;
  int lastlinedefined;
  struct Proto **p;
  Upvaldesc *upvalues;
  ls_byte *lineinfo;
  AbsLineInfo *abslineinfo;
  LocVar *locvars;
  TString *source;
  GCObject *gclist;
};

// Upvalues.
#define LUA_VUPVAL makevariant(LUA_TUPVAL, 0)

// Functions.
#define LUA_VLCL makevariant(LUA_TFUNCTION, 0) // script closure
#define LUA_VLCF makevariant(LUA_TFUNCTION, 1) // light native function
#define LUA_VCCL makevariant(LUA_TFUNCTION, 2) // native closure

#define ttisfunction(o) checktype(o, LUA_TFUNCTION)
#define ttisLclosure(o) checktag((o), ctb(LUA_VLCL))
#define ttislcf(o) checktag((o), LUA_VLCF)
#define ttisCclosure(o) checktag((o), ctb(LUA_VCCL))
#define ttisclosure(o) (ttisLclosure(o) || ttisCclosure(o))
#define isLfunction(o) ttisLclosure(o)
#define clvalue(o) check_exp(ttisclosure(o), gco2cl(val_(o).gc))
#define clLvalue(o) check_exp(ttisLclosure(o), gco2lcl(val_(o).gc))
#define fvalue(o) check_exp(ttislcf(o), val_(o).f)
#define clCvalue(o) check_exp(ttisCclosure(o), gco2ccl(val_(o).gc))
#define fvalueraw(v) ((v).f)
#define setclLvalue(L, obj, x) \
  { TValue *io = (obj); LClosure *x_ = (x); val_(io).gc = obj2gco(x_); settt_(io, ctb(LUA_VLCL)); (void)L; }
#define setclLvalue2s(L, o, cl) setclLvalue(L, s2v(o), cl)
#define setfvalue(obj, x) { TValue *io = (obj); val_(io).f = (x); settt_(io, LUA_VLCF); }
#define setclCvalue(L, obj, x) \
  { TValue *io = (obj); CClosure *x_ = (x); val_(io).gc = obj2gco(x_); settt_(io, ctb(LUA_VCCL)); (void)L; }

// UpvalueObject: open while v points at a stack slot, closed once v points at u.value.
struct UpVal {
  CommonHeader;
  union {
    TValue *p;       // points to the stack or to its own value
    ptrdiff_t offset; // used while the stack is being reallocated
  } v;
  union {
    struct {         // while open
      struct UpVal *next;
      struct UpVal **previous;
    } open;
    TValue value;    // once closed
  } u;
};

#define ClosureHeader CommonHeader; lu_byte nupvalues; GCObject *gclist

struct CClosure {
  ClosureHeader;
  lua_CFunction f;
  TValue upvalue[1];
};

struct LClosure {
  ClosureHeader;
  struct Proto *p;
  UpVal *upvals[1];
};

union Closure {
  CClosure c;
  LClosure l;
};

#define getproto(o) (clLvalue(o)->p)
#define sizeCclosure(n) (offsetof(CClosure, upvalue) + sizeof(TValue) * (n))
#define sizeLclosure(n) (offsetof(LClosure, upvals) + sizeof(UpVal *) * (n))

// Tables.
#define LUA_VTABLE makevariant(LUA_TTABLE, 0)
#define ttistable(o) checktag((o), ctb(LUA_VTABLE))
#define hvalue(o) check_exp(ttistable(o), gco2t(val_(o).gc))
#define sethvalue(L, obj, x) \
  { TValue *io = (obj); Table *x_ = (x); val_(io).gc = obj2gco(x_); settt_(io, ctb(LUA_VTABLE)); (void)L; }
#define sethvalue2s(L, o, h) sethvalue(L, s2v(o), h)

// HashNode: value payload, value tag, key tag, next (distance), key payload.
union Node {
  struct NodeKey {
    Value value_;
    lu_byte tt_;
    lu_byte key_tt;
    int next;
    Value key_val;
  } u;
  TValue i_val; // direct access to the value as a TValue
};

#define setnodekey(L, node, obj) \
  { Node *n_ = (node); const TValue *io_ = (obj); n_->u.key_val = io_->value_; n_->u.key_tt = io_->tt_; (void)L; }
#define getnodekey(L, obj, node) \
  { TValue *io_ = (obj); const Node *n_ = (node); io_->value_ = n_->u.key_val; settt_(io_, n_->u.key_tt); (void)L; }

struct Table {
  CommonHeader;
  lu_byte flags;     // bits 0-5: absent fast metamethods; bit 6: no own hash part
  lu_byte lsizenode; // log2 of the number of hash nodes
  unsigned int asize; // number of array slots
  Value *array;      // points at the length hint (see ltable.h)
  Node *node;
  struct Table *metatable;
  GCObject *gclist;
};

#define keytt(node) ((node)->u.key_tt)
#define keyval(node) ((node)->u.key_val)
#define keyisnil(node) (keytt(node) == LUA_TNIL)
#define keyisinteger(node) (keytt(node) == LUA_VNUMINT)
#define keyival(node) (keyval(node).i)
#define keyisshrstr(node) (keytt(node) == ctb(LUA_VSHRSTR))
#define keystrval(node) (gco2ts(keyval(node).gc))
#define setnilkey(node) (keytt(node) = LUA_TNIL)
#define keyiscollectable(n) (keytt(n) & BIT_ISCOLLECTABLE)
#define gckey(n) (keyval(n).gc)
#define gckeyN(n) (keyiscollectable(n) ? gckey(n) : NULL)
#define setdeadkey(node) (keytt(node) = LUA_TDEADKEY)
#define keyisdead(node) (keytt(node) == LUA_TDEADKEY)

// Stack slots: a value plus the distance used by the to-be-closed list.
union StackValue {
  TValue val;
  struct {
    Value value_;
    lu_byte tt_;
    unsigned short delta;
  } tbclist;
};

typedef StackValue *StkId;

// Stack pointers that survive reallocation as offsets.
union StkIdRel {
  StkId p;
  ptrdiff_t offset;
};

#define s2v(o) (&(o)->val)

// Size of the lookup table for luaO_ceillog2.
#define lmod(s, size) (check_exp((size & (size - 1)) == 0, (cast_int((s) & ((size) - 1)))))
#define twoto(x) (1 << (x))
#define sizenode(t) (twoto((t)->lsizenode))

// UTF-8 buffer size.
#define UTF8BUFFSZ 8

// Size of the buffer that number-to-text conversions write into.
#define LUAI_MAXSHORTLEN_NUM 64
#define MAXNUMBER2STR 64

// Object services on bare values.
int luaO_utf8esc(char *buff, unsigned long x);
int luaO_ceillog2(unsigned int x);
lu_byte luaO_codeparam(unsigned int p);
l_mem luaO_applyparam(lu_byte p, l_mem x);
int luaO_rawarith(lua_State *L, int op, const TValue *p1, const TValue *p2, TValue *res);
void luaO_arith(lua_State *L, int op, const TValue *p1, const TValue *p2, StkId res);
size_t luaO_str2num(const char *s, TValue *o);
int luaO_hexavalue(int c);
unsigned luaO_tostringbuff(const TValue *obj, char *buff);
void luaO_tostring(lua_State *L, TValue *obj);
const char *luaO_pushvfstring(lua_State *L, const char *fmt, va_list argp);
const char *luaO_pushfstring(lua_State *L, const char *fmt, ...);
void luaO_chunkid(char *out, const char *source, size_t srclen);
