// lparser.h - The source compiler's records: expressions, variables, labels, function states.
#pragma once

#include "llimits.h"
#include "lobject.h"
#include "lzio.h"

struct LexState;
struct Table;

// Kinds of expression descriptors. The order matters: VLOCAL..VINDEXSTR are the variables,
// VINDEXED..VINDEXSTR the indexed forms, VCALL and VVARARG the multi-valued ones.
typedef enum {
  VVOID,     // empty expression list
  VNIL,
  VTRUE,
  VFALSE,
  VK,        // constant in the constant list; info = its index
  VKFLT,     // float numeral; nval
  VKINT,     // integer numeral; ival
  VKSTR,     // string literal; strval
  VNONRELOC, // value in a fixed register; info = the register
  VLOCAL,    // local variable; var.ridx = register, var.vidx = index among active variables
  VVARGVAR,  // named vararg parameter not yet used as a value; var as for VLOCAL
  VGLOBAL,   // transient while resolving a name; info = declaration index (or -1/-2, see lparser.cpp)
  VUPVAL,    // upvalue; info = its index
  VCONST,    // compile-time constant; info = absolute index of its declaration
  VINDEXED,  // ind.t = table register, ind.idx = key register
  VVARGIND,  // named vararg parameter indexed; ind.t = its register, ind.idx = key register
  VINDEXUP,  // ind.t = upvalue holding the table, ind.idx = short-string constant key
  VINDEXI,   // ind.t = table register, ind.idx = integer key 0..255
  VINDEXSTR, // ind.t = table register, ind.idx = short-string constant key
  VJMP,      // comparison; info = position of its jump
  VRELOC,    // instruction whose target register can still be set; info = its position
  VCALL,     // info = position of the call
  VVARARG    // info = position of the vararg instruction
} expkind;

#define vkisvar(k) (VLOCAL <= (k) && (k) <= VINDEXSTR)
#define vkisindexed(k) (VINDEXED <= (k) && (k) <= VINDEXSTR)

struct expdesc {
  expkind k;
  union {
    lua_Integer ival;
    lua_Number nval;
    TString *strval;
    int info;
    struct {
      short idx;     // key: register, constant index or small integer
      lu_byte t;     // table: register or upvalue index
      lu_byte ro;    // read-only global
      int keystr;    // constant index of a string key, -1 when the key is no string constant
    } ind;
    struct {
      lu_byte ridx;  // register
      short vidx;    // index among the function's active variables
    } var;
  } u;
  int t; // jumps taken when the expression is true
  int f; // jumps taken when the expression is false
};

// Kinds of declared variables. Kinds 0..3 live in registers and are also the kinds kept in
// upvalue descriptors.
#define VDKREG 0     // regular local
#define RDKCONST 1   // read-only local (<const> with a run-time value, every for-loop control variable)
#define RDKVAVAR 2   // named vararg parameter
#define RDKTOCLOSE 3 // to-be-closed local
#define RDKCTC 4     // compile-time constant: no register
#define GDKREG 5     // declared global
#define GDKCONST 6   // read-only declared global

#define varinreg(v) ((v)->kind <= RDKTOCLOSE)
#define varglobal(v) ((v)->kind >= GDKREG)

// One declaration in scope.
struct Vardesc {
  TValue k;      // the value of a compile-time constant
  lu_byte kind;
  lu_byte ridx;  // register of a register variable
  short pidx;    // index in the prototype's local-variable records
  TString *name; // NULL for a collective global declaration (`global *`)
};

// A pending goto or a label.
struct Labeldesc {
  TString *name;
  int pc;          // position of the jump (goto) or of the label
  int line;        // line where it appeared
  short nactvar;   // active variables at that point
  lu_byte close;   // the goto must close upvalues before jumping
};

// The parser's work lists (active variables, pending gotos, labels), shared by all the
// functions of one compilation. The loader zero-initialises them and frees them afterwards.
struct Labellist {
  Labeldesc *arr;
  int n;
  int size;
};

struct Dyndata {
  struct {
    Vardesc *arr;
    int n;
    int size;
  } actvar;
  Labellist gt;
  Labellist label;
};

struct BlockCnt; // defined in lparser.cpp

// State of one function being compiled.
struct FuncState {
  Proto *f;
  FuncState *prev;   // enclosing function
  LexState *ls;
  BlockCnt *bl;      // innermost open block
  Table *kcache;     // constant cache: key -> index in f->k (made on first use, else NULL)
  int pc;            // next instruction position
  int lasttarget;    // last position some jump may reach (no peephole merge crosses it)
  int previousline;  // line of the last instruction
  int nk;            // constants in f->k
  int np;            // nested prototypes in f->p
  int nabslineinfo;  // entries in f->abslineinfo
  int firstlocal;    // index of the first active variable of this function in dyd->actvar
  int firstlabel;    // index of the first label of this function in dyd->label
  short ndebugvars;  // entries in f->locvars
  short nactvar;     // active variables
  lu_byte nups;      // upvalues
  lu_byte freereg;   // first free register
  lu_byte iwthabs;   // instructions since the last absolute line entry
  lu_byte needclose; // some block has captured or to-be-closed variables
};

// Registers held by the active variables (the innermost register variable's register + 1).
int luaY_nvarstack(FuncState *fs);
// Raises "too many %s (limit is %d) in %s" as a syntax error when v exceeds l.
void luaY_checklimit(FuncState *fs, int v, int l, const char *what);

// Compiles source text from z (whose first character `firstchar` was already read) and returns
// the main closure. The anchor table must be on top of the stack (the loader pushes it); the
// strings, prototypes and the closure are stored in it so the collector keeps them. The stack
// is left as it was found: the loader replaces the table by the closure. Errors unwind with
// LUA_ERRSYNTAX (messages on the stack), LUA_ERRMEM or LUA_ERRRUN ("C stack overflow").
LClosure *luaY_parser(lua_State *L, ZIO *z, Mbuffer *buff, Dyndata *dyd, const char *name, int firstchar);
// Frees the three work lists (safe on zero-initialised lists). Never fails.
void luaY_freedyndata(lua_State *L, Dyndata *dyd);
