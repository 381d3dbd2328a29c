// lparser.cpp - The parser: a one-pass recursive-descent compiler driving the code generator.
#include "lparser.h"

#include <cstring>

#include "lcode.h"
#include "ldebug.h"
#include "ldo.h"
#include "lfunc.h"
#include "lgc.h"
#include "llex.h"
#include "lmem.h"
#include "lobject.h"
#include "lopcodes.h"
#include "lstate.h"
#include "lstring.h"
#include "ltable.h"

// Most register variables active at once in one function.
#define MAXVARS 200

// Most items of one table constructor, and of declarations, labels and gotos per compilation.
#define MAXCONSTRUCTORITEMS 1073741823
#define MAXDECLS SHRT_MAX

// All the strings of one compilation are anchored (equal strings are one object).
#define eqstr(a, b) ((a) == (b))

// A block of statements being compiled.
struct BlockCnt {
  BlockCnt *previous; // enclosing block of the same function
  int firstlabel;     // index of the block's first label
  int firstgoto;      // index of the first goto pending since the block's entry
  short nactvar;      // active variables at the block's entry
  lu_byte upval;      // some variable of the block is captured, or the block has a to-be-closed one
  lu_byte isloop;     // 0 no loop, 1 loop, 2 loop with a 'break'
  lu_byte insidetbc;  // inside the scope of a to-be-closed variable
};

static void statement(LexState *ls);
static void expr(LexState *ls, expdesc *v);

// ---------------------------------------------------------------------------------------------
// Errors and token checks

[[noreturn]] static void error_expected(LexState *ls, int token) {
  luaX_syntaxerror(ls, luaO_pushfstring(ls->L, "%s expected", luaX_token2str(ls, token)));
}

[[noreturn]] static void errorlimit(FuncState *fs, int limit, const char *what) {
  lua_State *L = fs->ls->L;
  int line = fs->f->linedefined;
  const char *where = (line == 0) ? "main function" : luaO_pushfstring(L, "function at line %d", line);
  const char *msg = luaO_pushfstring(L, "too many %s (limit is %d) in %s", what, limit, where);
  luaX_syntaxerror(fs->ls, msg);
}

void luaY_checklimit(FuncState *fs, int v, int l, const char *what) {
  if (v > l) errorlimit(fs, l, what);
}

static int testnext(LexState *ls, int c) {
  if (ls->t.token == c) {
    luaX_next(ls);
    return 1;
  }
  return 0;
}

static void check(LexState *ls, int c) {
  if (ls->t.token != c) error_expected(ls, c);
}

static void checknext(LexState *ls, int c) {
  check(ls, c);
  luaX_next(ls);
}

#define check_condition(ls, c, msg) \
  { if (!(c)) luaX_syntaxerror(ls, msg); }

// Consumes `what`, which closes `who` opened on line `where`.
static void check_match(LexState *ls, int what, int who, int where) {
  if (l_unlikely(!testnext(ls, what))) {
    if (where == ls->linenumber) error_expected(ls, what);
    luaX_syntaxerror(ls, luaO_pushfstring(ls->L, "%s expected (to close %s at line %d)", luaX_token2str(ls, what),
                                          luaX_token2str(ls, who), where));
  }
}

static TString *str_checkname(LexState *ls) {
  check(ls, TK_NAME);
  TString *ts = ls->t.seminfo.ts;
  luaX_next(ls);
  return ts;
}

static void init_exp(expdesc *e, expkind k, int i) {
  e->f = e->t = NO_JUMP;
  e->k = k;
  e->u.info = i;
}

static void codestring(expdesc *e, TString *s) {
  e->f = e->t = NO_JUMP;
  e->k = VKSTR;
  e->u.strval = s;
}

static void codename(LexState *ls, expdesc *e) { codestring(e, str_checkname(ls)); }

// Syntactic nesting counts on the native call counter ("C stack overflow" at the limit).
#define enterlevel(ls) luaE_incCstack((ls)->L)
#define leavelevel(ls) ((ls)->L->nCcalls--)

// ---------------------------------------------------------------------------------------------
// Variables

static Vardesc *getlocalvardesc(FuncState *fs, int vidx) { return &fs->ls->dyd->actvar.arr[fs->firstlocal + vidx]; }

// Register level of the first nvar active variables: the register after the innermost
// register variable among them.
static int reglevel(FuncState *fs, int nvar) {
  while (nvar-- > 0) {
    Vardesc *vd = getlocalvardesc(fs, nvar);
    if (varinreg(vd)) return vd->ridx + 1;
  }
  return 0;
}

int luaY_nvarstack(FuncState *fs) { return reglevel(fs, fs->nactvar); }

// Debug record of active variable vidx, or NULL when it holds no register.
static LocVar *localdebuginfo(FuncState *fs, int vidx) {
  Vardesc *vd = getlocalvardesc(fs, vidx);
  if (!varinreg(vd)) return nullptr;
  return &fs->f->locvars[vd->pidx];
}

static int registerlocalvar(LexState *ls, FuncState *fs, TString *varname) {
  Proto *f = fs->f;
  int oldsize = f->sizelocvars;
  luaM_growvector(ls->L, f->locvars, fs->ndebugvars, f->sizelocvars, LocVar, SHRT_MAX, "local variables");
  while (oldsize < f->sizelocvars) f->locvars[oldsize++].varname = nullptr;
  f->locvars[fs->ndebugvars].varname = varname;
  f->locvars[fs->ndebugvars].startpc = fs->pc;
  f->locvars[fs->ndebugvars].endpc = fs->pc;
  luaC_objbarrier(ls->L, f, varname);
  return fs->ndebugvars++;
}

// Declares a variable (not active yet); returns its index among the function's variables.
static int new_varkind(LexState *ls, TString *name, int kind) {
  FuncState *fs = ls->fs;
  Dyndata *dyd = ls->dyd;
  luaM_growvector(ls->L, dyd->actvar.arr, dyd->actvar.n, dyd->actvar.size, Vardesc, MAXDECLS,
                  "variable declarations");
  Vardesc *var = &dyd->actvar.arr[dyd->actvar.n++];
  setnilvalue(&var->k);
  var->kind = cast_byte(kind);
  var->ridx = 0;
  var->pidx = 0;
  var->name = name;
  return dyd->actvar.n - 1 - fs->firstlocal;
}

static int new_localvar(LexState *ls, TString *name) { return new_varkind(ls, name, VDKREG); }

#define new_localvarliteral(ls, v) new_localvar(ls, luaX_newstring(ls, "" v, (sizeof(v) / sizeof(char)) - 1))

// The hidden label at the end of a loop's body that 'continue' jumps to (no name can clash).
#define CONTINUE_LABEL "?continue"

static TString *continuelabel(LexState *ls) { return luaX_newstring(ls, CONTINUE_LABEL, sizeof(CONTINUE_LABEL) - 1); }

// Activates the next nvars declared variables, all of them register variables.
static void adjustlocalvars(LexState *ls, int nvars) {
  FuncState *fs = ls->fs;
  int level = luaY_nvarstack(fs);
  for (int i = 0; i < nvars; i++) {
    int vidx = fs->nactvar++;
    Vardesc *var = getlocalvardesc(fs, vidx);
    luaY_checklimit(fs, level + 1, MAXVARS, "local variables");
    var->ridx = cast_byte(level++);
    var->pidx = cast(short, registerlocalvar(ls, fs, var->name));
  }
}

// Ends the scope of the variables above tolevel; their debug ranges end here.
static void removevars(FuncState *fs, int tolevel) {
  fs->ls->dyd->actvar.n -= (fs->nactvar - tolevel);
  while (fs->nactvar > tolevel) {
    LocVar *var = localdebuginfo(fs, --fs->nactvar);
    if (var) var->endpc = fs->pc;
  }
}

static void init_var(FuncState *fs, expdesc *e, int vidx) {
  e->f = e->t = NO_JUMP;
  e->k = VLOCAL;
  e->u.var.vidx = cast(short, vidx);
  e->u.var.ridx = getlocalvardesc(fs, vidx)->ridx;
}

// Searches the active declarations of fs for name n, innermost first. Returns the kind of the
// expression found (VLOCAL, VVARGVAR, VCONST or VGLOBAL), or -1.
static int searchvar(FuncState *fs, TString *n, expdesc *var) {
  for (int i = cast_int(fs->nactvar) - 1; i >= 0; i--) {
    Vardesc *vd = getlocalvardesc(fs, i);
    if (vd->name == nullptr || !eqstr(n, vd->name)) continue; // a collective declaration names nothing
    switch (vd->kind) {
      case RDKCTC: init_exp(var, VCONST, fs->firstlocal + i); break;
      case GDKREG: case GDKCONST: init_exp(var, VGLOBAL, fs->firstlocal + i); break;
      case RDKVAVAR: init_var(fs, var, i); var->k = VVARGVAR; break;
      default: init_var(fs, var, i); break;
    }
    return var->k;
  }
  return -1;
}

static int searchupvalue(FuncState *fs, TString *name) {
  Upvaldesc *up = fs->f->upvalues;
  for (int i = 0; i < fs->nups; i++)
    if (eqstr(up[i].name, name)) return i;
  return -1;
}

static Upvaldesc *allocupvalue(FuncState *fs) {
  Proto *f = fs->f;
  int oldsize = f->sizeupvalues;
  luaY_checklimit(fs, fs->nups + 1, MAXUPVAL, "upvalues");
  luaM_growvector(fs->ls->L, f->upvalues, fs->nups, f->sizeupvalues, Upvaldesc, MAXUPVAL, "upvalues");
  while (oldsize < f->sizeupvalues) f->upvalues[oldsize++].name = nullptr;
  return &f->upvalues[fs->nups++];
}

// Makes v (a local or upvalue of the enclosing function) an upvalue of fs.
static int newupvalue(FuncState *fs, TString *name, expdesc *v) {
  Upvaldesc *up = allocupvalue(fs);
  FuncState *prev = fs->prev;
  if (v->k == VLOCAL) {
    up->instack = 1;
    up->idx = v->u.var.ridx;
    up->kind = getlocalvardesc(prev, v->u.var.vidx)->kind;
  } else {
    lua_assert(v->k == VUPVAL);
    up->instack = 0;
    up->idx = cast_byte(v->u.info);
    up->kind = prev->f->upvalues[v->u.info].kind;
  }
  up->name = name;
  luaC_objbarrier(fs->ls->L, fs->f, name);
  return fs->nups - 1;
}

// Marks the block that declared active variable `level` as having a captured variable.
static void markupval(FuncState *fs, int level) {
  BlockCnt *bl = fs->bl;
  while (bl->nactvar > level) bl = bl->previous;
  bl->upval = 1;
  fs->needclose = 1;
}

// The current block holds a to-be-closed variable.
static void marktobeclosed(FuncState *fs) {
  BlockCnt *bl = fs->bl;
  bl->upval = 1;
  bl->insidetbc = 1;
  fs->needclose = 1;
}

// Resolves name n in fs and its enclosing functions. base is 1 for the function where the name
// is used. The result is a local, vararg parameter, upvalue, compile-time constant, declared
// global (VGLOBAL) or nothing (VVOID).
static void singlevaraux(FuncState *fs, TString *n, expdesc *var, int base) {
  if (fs == nullptr) {
    init_exp(var, VVOID, 0);
    return;
  }
  if (searchvar(fs, n, var) >= 0) {
    if (!base) { // captured by an inner function
      if (var->k == VVARGVAR) luaK_vapar2local(fs, var); // it escapes: a real table is needed
      if (var->k == VLOCAL) markupval(fs, var->u.var.vidx);
    }
    return; // constants and globals are used directly
  }
  int idx = searchupvalue(fs, n);
  if (idx < 0) {
    singlevaraux(fs->prev, n, var, 0);
    if (var->k != VLOCAL && var->k != VUPVAL) return;
    idx = newupvalue(fs, n, var);
  }
  init_exp(var, VUPVAL, idx);
}

// Meaning of a name no declaration matches: the innermost collective declaration in scope
// (its index), else -2 ("not declared") when a named global declaration is in scope, else -1
// (a plain global).
static int globaldefault(FuncState *fs) {
  int named = 0;
  for (; fs != nullptr; fs = fs->prev) {
    for (int i = cast_int(fs->nactvar) - 1; i >= 0; i--) {
      Vardesc *vd = getlocalvardesc(fs, i);
      if (!varglobal(vd)) continue;
      if (vd->name == nullptr) return fs->firstlocal + i;
      named = 1;
    }
  }
  return named ? -2 : -1;
}

// Builds the global `varname`: the field of that name in the value of "_ENV".
static void buildglobal(LexState *ls, TString *varname, expdesc *var) {
  FuncState *fs = ls->fs;
  expdesc key;
  singlevaraux(fs, ls->envn, var, 1);
  if (var->k == VGLOBAL || var->k == VVOID)
    luaK_semerror(ls, "%s is global when accessing variable '%s'", getstr(ls->envn), getstr(varname));
  luaK_exp2anyregup(fs, var);
  codestring(&key, varname);
  luaK_indexed(fs, var, &key);
}

static void buildvar(LexState *ls, TString *varname, expdesc *var) {
  FuncState *fs = ls->fs;
  singlevaraux(fs, varname, var, 1);
  if (var->k != VGLOBAL && var->k != VVOID) return;
  int info = (var->k == VGLOBAL) ? var->u.info : globaldefault(fs);
  if (info == -2) luaK_semerror(ls, "variable '%s' not declared", getstr(varname));
  buildglobal(ls, varname, var);
  if (info >= 0 && ls->dyd->actvar.arr[info].kind == GDKCONST) var->u.ind.ro = 1;
}

static void singlevar(LexState *ls, expdesc *var) { buildvar(ls, str_checkname(ls), var); }

// Raises the error for an assignment to a read-only variable.
static void check_readonly(LexState *ls, expdesc *e) {
  FuncState *fs = ls->fs;
  TString *varname = nullptr;
  switch (e->k) {
    case VCONST:
      varname = ls->dyd->actvar.arr[e->u.info].name;
      break;
    case VLOCAL: case VVARGVAR: {
      Vardesc *vd = getlocalvardesc(fs, e->u.var.vidx);
      if (vd->kind != VDKREG) varname = vd->name;
      break;
    }
    case VUPVAL: {
      Upvaldesc *up = &fs->f->upvalues[e->u.info];
      if (up->kind != VDKREG) varname = up->name;
      break;
    }
    case VINDEXUP: case VINDEXSTR: case VINDEXED: case VINDEXI: case VVARGIND:
      if (e->u.ind.ro) varname = tsvalue(&fs->f->k[e->u.ind.keystr]);
      break;
    default:
      return; // other expressions are checked elsewhere
  }
  if (varname) luaK_semerror(ls, "attempt to assign to const variable '%s'", getstr(varname));
}

// Adjusts the values of an expression list to nvars values.
static void adjust_assign(LexState *ls, int nvars, int nexps, expdesc *e) {
  FuncState *fs = ls->fs;
  int needed = nvars - nexps;
  if (hasmultret(e->k)) {
    int extra = needed + 1; // the last expression supplies the rest
    if (extra < 0) extra = 0;
    luaK_setreturns(fs, e, extra);
  } else {
    if (e->k != VVOID) luaK_exp2nextreg(fs, e);
    if (needed > 0) luaK_nil(fs, fs->freereg, needed);
  }
  if (needed > 0)
    luaK_reserveregs(fs, needed);
  else
    fs->freereg = cast_byte(fs->freereg + needed); // drop the extra values
}

// ---------------------------------------------------------------------------------------------
// Labels and gotos

static int newlabelentry(LexState *ls, Labellist *l, TString *name, int line, int pc) {
  int n = l->n;
  luaM_growvector(ls->L, l->arr, n, l->size, Labeldesc, MAXDECLS, "labels/gotos");
  l->arr[n].name = name;
  l->arr[n].line = line;
  l->arr[n].nactvar = ls->fs->nactvar;
  l->arr[n].close = 0;
  l->arr[n].pc = pc;
  l->n = n + 1;
  return n;
}

// Emits a goto: an unlinked jump and, after it, a placeholder the jump skips; the placeholder
// becomes the jump when the goto turns out to need an OP_CLOSE first.
static int newgotoentry(LexState *ls, TString *name, int line) {
  FuncState *fs = ls->fs;
  int pc = luaK_jump(fs);
  luaK_codeABC(fs, OP_CLOSE, 0, 1, 0);
  return newlabelentry(ls, &ls->dyd->gt, name, line, pc);
}

// Creates a label at the current position. A label that ends its block counts the variables of
// the block's entry, so that gotos may jump to it past local declarations.
static void createlabel(LexState *ls, TString *name, int line, int last) {
  FuncState *fs = ls->fs;
  Labellist *ll = &ls->dyd->label;
  int l = newlabelentry(ls, ll, name, line, luaK_getlabel(fs));
  if (last) ll->arr[l].nactvar = fs->bl->nactvar;
}

[[noreturn]] static void jumpscopeerror(LexState *ls, Labeldesc *gt) {
  TString *tsname = getlocalvardesc(ls->fs, gt->nactvar)->name;
  const char *varname = (tsname != nullptr) ? getstr(tsname) : "*";
  if (std::strcmp(getstr(gt->name), CONTINUE_LABEL) == 0)
    luaK_semerror(ls, "'continue' at line %d skips the local '%s', which the 'until' condition uses", gt->line,
                  varname);
  luaK_semerror(ls, "<goto %s> at line %d jumps into the scope of '%s'", getstr(gt->name), gt->line, varname);
}

[[noreturn]] static void undefgoto(LexState *ls, Labeldesc *gt) {
  luaK_semerror(ls, "no visible label '%s' for <goto> at line %d", getstr(gt->name), gt->line);
}

// Resolves the gotos pending since the entry of bl against its labels; the others move to the
// enclosing block. Called when bl is left, after its variables were removed.
static void solvegotos(FuncState *fs, BlockCnt *bl) {
  LexState *ls = fs->ls;
  Labellist *gl = &ls->dyd->gt;
  Labellist *ll = &ls->dyd->label;
  int i = bl->firstgoto;
  while (i < gl->n) {
    Labeldesc *gt = &gl->arr[i];
    Labeldesc *lb = nullptr;
    for (int j = bl->firstlabel; j < ll->n; j++) {
      if (eqstr(ll->arr[j].name, gt->name)) {
        lb = &ll->arr[j];
        break;
      }
    }
    if (lb != nullptr) {
      if (gt->nactvar < lb->nactvar) jumpscopeerror(ls, gt);
      if (gt->close || (bl->upval && lb->nactvar < gt->nactvar)) {
        // the jump moves into the placeholder; an OP_CLOSE takes its place
        Instruction *code = fs->f->code;
        code[gt->pc + 1] = code[gt->pc];
        code[gt->pc] = CREATE_ABCk(OP_CLOSE, reglevel(fs, lb->nactvar), 0, 0, 0);
        gt->pc++;
      }
      luaK_patchlist(fs, gt->pc, lb->pc);
      for (int j = i; j < gl->n - 1; j++) gl->arr[j] = gl->arr[j + 1];
      gl->n--;
    } else {
      if (bl->upval && reglevel(fs, gt->nactvar) > reglevel(fs, bl->nactvar)) gt->close = 1;
      gt->nactvar = bl->nactvar;
      i++;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Blocks

static void enterblock(FuncState *fs, BlockCnt *bl, lu_byte isloop) {
  bl->isloop = isloop;
  bl->nactvar = fs->nactvar;
  bl->firstlabel = fs->ls->dyd->label.n;
  bl->firstgoto = fs->ls->dyd->gt.n;
  bl->upval = 0;
  bl->insidetbc = (fs->bl != nullptr && fs->bl->insidetbc);
  bl->previous = fs->bl;
  fs->bl = bl;
  lua_assert(fs->freereg == luaY_nvarstack(fs));
}

static void leaveblock(FuncState *fs) {
  BlockCnt *bl = fs->bl;
  LexState *ls = fs->ls;
  int stklevel = reglevel(fs, bl->nactvar);
  if (bl->previous && bl->upval) luaK_codeABC(fs, OP_CLOSE, stklevel, 0, 0);
  fs->freereg = cast_byte(stklevel);
  removevars(fs, bl->nactvar);
  lua_assert(bl->nactvar == fs->nactvar);
  if (bl->isloop == 2) createlabel(ls, ls->brkn, 0, 0);
  solvegotos(fs, bl);
  if (bl->previous == nullptr && bl->firstgoto < ls->dyd->gt.n) undefgoto(ls, &ls->dyd->gt.arr[bl->firstgoto]);
  ls->dyd->label.n = bl->firstlabel;
  fs->bl = bl->previous;
}

// ---------------------------------------------------------------------------------------------
// Functions

// Adds a new prototype to the current function's list of nested prototypes.
static Proto *addprototype(LexState *ls) {
  lua_State *L = ls->L;
  FuncState *fs = ls->fs;
  Proto *f = fs->f;
  if (fs->np >= f->sizep) {
    int oldsize = f->sizep;
    luaM_growvector(L, f->p, fs->np, f->sizep, Proto *, MAXARG_Bx, "functions");
    while (oldsize < f->sizep) f->p[oldsize++] = nullptr;
  }
  Proto *clp = luaF_newproto(L);
  f->p[fs->np++] = clp;
  luaC_objbarrier(L, f, clp);
  return clp;
}

// Stores t[o] = o (o being on the stack top while the table may grow).
static void anchorobj(lua_State *L, Table *t, GCObject *o) {
  TValue *slot = s2v(L->top.p);
  setgcovalue(L, slot, o);
  luaD_inctop(L);
  luaH_set(L, t, slot, slot);
  luaC_barrierback(L, obj2gco(t), slot);
  L->top.p--;
}

static void open_func(LexState *ls, FuncState *fs, BlockCnt *bl) {
  lua_State *L = ls->L;
  Proto *f = fs->f;
  fs->prev = ls->fs;
  fs->ls = ls;
  ls->fs = fs;
  fs->pc = 0;
  fs->previousline = f->linedefined;
  fs->iwthabs = 0;
  fs->lasttarget = 0;
  fs->freereg = 0;
  fs->nk = 0;
  fs->nabslineinfo = 0;
  fs->np = 0;
  fs->nups = 0;
  fs->ndebugvars = 0;
  fs->nactvar = 0;
  fs->needclose = 0;
  fs->firstlocal = ls->dyd->actvar.n;
  fs->firstlabel = ls->dyd->label.n;
  fs->bl = nullptr;
  fs->kcache = nullptr;
  f->source = ls->source;
  luaC_objbarrier(L, f, f->source);
  f->maxstacksize = 2;
  enterblock(fs, bl, 0);
}

static void close_func(LexState *ls) {
  lua_State *L = ls->L;
  FuncState *fs = ls->fs;
  Proto *f = fs->f;
  luaK_ret(fs, luaY_nvarstack(fs), 0); // the final return
  leaveblock(fs);
  lua_assert(fs->bl == nullptr);
  luaK_finish(fs);
  luaM_shrinkvector(L, f->code, f->sizecode, fs->pc, Instruction);
  luaM_shrinkvector(L, f->lineinfo, f->sizelineinfo, fs->pc, ls_byte);
  luaM_shrinkvector(L, f->abslineinfo, f->sizeabslineinfo, fs->nabslineinfo, AbsLineInfo);
  luaM_shrinkvector(L, f->k, f->sizek, fs->nk, TValue);
  luaM_shrinkvector(L, f->p, f->sizep, fs->np, Proto *);
  luaM_shrinkvector(L, f->locvars, f->sizelocvars, fs->ndebugvars, LocVar);
  luaM_shrinkvector(L, f->upvalues, f->sizeupvalues, fs->nups, Upvaldesc);
  ls->fs = fs->prev;
  if (fs->kcache != nullptr) { // the constant cache is no longer needed: drop its anchor
    TValue key, nil;
    sethvalue(L, &key, fs->kcache);
    setnilvalue(&nil);
    luaH_set(L, ls->h, &key, &nil);
  }
  luaC_checkGC(L);
}

// Marks the function vararg: the extra arguments stay hidden in the frame.
static void setvararg(FuncState *fs) {
  fs->f->flag |= PF_VAHID;
  luaK_codeABC(fs, OP_VARARGPREP, 0, 0, 0);
}

// ---------------------------------------------------------------------------------------------
// Grammar rules

// Whether the token ends a block (`until` only when withuntil).
static int block_follow(LexState *ls, int withuntil) {
  switch (ls->t.token) {
    case TK_ELSE: case TK_ELSEIF: case TK_END: case TK_EOS: return 1;
    case TK_UNTIL: return withuntil;
    default: return 0;
  }
}

// statlist -> { stat [';'] }
static void statlist(LexState *ls) {
  while (!block_follow(ls, 1)) {
    if (ls->t.token == TK_RETURN) {
      statement(ls);
      return; // 'return' must be the last statement
    }
    statement(ls);
  }
}

// fieldsel -> ['.' | ':'] NAME
static void fieldsel(LexState *ls, expdesc *v) {
  FuncState *fs = ls->fs;
  expdesc key;
  luaK_exp2anyregup(fs, v);
  luaX_next(ls); // skip the dot or colon
  codename(ls, &key);
  luaK_indexed(fs, v, &key);
}

// index -> '[' expr ']'
static void yindex(LexState *ls, expdesc *v) {
  luaX_next(ls); // skip the '['
  expr(ls, v);
  luaK_exp2val(ls->fs, v);
  checknext(ls, ']');
}

// Table constructors.

struct ConsControl {
  expdesc v;      // last positional item read
  expdesc *t;     // the table
  int nh;         // keyed items
  int na;         // positional items already stored
  int tostore;    // positional items waiting in registers
  int maxtostore; // most positional items to keep waiting
};

// recfield -> (NAME | '[' exp ']') = exp
static void recfield(LexState *ls, ConsControl *cc) {
  FuncState *fs = ls->fs;
  int reg = fs->freereg;
  expdesc tab, key, val;
  if (ls->t.token == TK_NAME)
    codename(ls, &key);
  else
    yindex(ls, &key);
  luaY_checklimit(fs, cc->nh + 1, MAXCONSTRUCTORITEMS, "items in a constructor");
  cc->nh++;
  checknext(ls, '=');
  tab = *cc->t;
  luaK_indexed(fs, &tab, &key);
  expr(ls, &val);
  luaK_storevar(fs, &tab, &val);
  fs->freereg = cast_byte(reg); // free the registers of key and value
}

// Places the previous positional item, flushing the waiting ones when the batch is full.
static void closelistfield(FuncState *fs, ConsControl *cc) {
  if (cc->v.k == VVOID) return; // there is no item
  luaK_exp2nextreg(fs, &cc->v);
  cc->v.k = VVOID;
  if (cc->tostore == cc->maxtostore) {
    luaK_setlist(fs, cc->t->u.info, cc->na, cc->tostore);
    cc->na += cc->tostore;
    cc->tostore = 0;
  }
}

static void lastlistfield(FuncState *fs, ConsControl *cc) {
  if (cc->tostore == 0) return;
  if (hasmultret(cc->v.k)) {
    luaK_setmultret(fs, &cc->v);
    luaK_setlist(fs, cc->t->u.info, cc->na, LUA_MULTRET);
    cc->na--; // the open item is not counted in the array size
  } else {
    if (cc->v.k != VVOID) luaK_exp2nextreg(fs, &cc->v);
    luaK_setlist(fs, cc->t->u.info, cc->na, cc->tostore);
  }
  cc->na += cc->tostore;
}

// listfield -> exp
static void listfield(LexState *ls, ConsControl *cc) {
  expr(ls, &cc->v);
  luaY_checklimit(ls->fs, cc->na + cc->tostore + 1, MAXCONSTRUCTORITEMS, "items in a constructor");
  cc->tostore++;
}

// field -> listfield | recfield
static void field(LexState *ls, ConsControl *cc) {
  switch (ls->t.token) {
    case TK_NAME:
      if (luaX_lookahead(ls) != '=')
        listfield(ls, cc);
      else
        recfield(ls, cc);
      break;
    case '[':
      recfield(ls, cc);
      break;
    default:
      listfield(ls, cc);
      break;
  }
}

// How many positional items may wait in registers above the first free register f: few enough
// to stay within the registers, many enough to keep the flushes rare.
static int maxtostore(FuncState *fs) {
  int f = fs->freereg;
  if (f < 96) return (MAXARG_A - f) / 5;
  if (f < 176) return 10;
  return 1;
}

// constructor -> '{' [ field { sep field } [sep] ] '}'    sep -> ',' | ';'
static void constructor(LexState *ls, expdesc *t) {
  FuncState *fs = ls->fs;
  int line = ls->linenumber;
  int pc = luaK_codevABCk(fs, OP_NEWTABLE, 0, 0, 0, 0);
  luaK_code(fs, 0); // room for the OP_EXTRAARG
  ConsControl cc;
  cc.na = cc.nh = cc.tostore = 0;
  cc.t = t;
  init_exp(t, VNONRELOC, fs->freereg); // the table goes to the first free register
  luaK_reserveregs(fs, 1);
  cc.maxtostore = maxtostore(fs);
  init_exp(&cc.v, VVOID, 0);
  checknext(ls, '{');
  do {
    lua_assert(cc.v.k == VVOID || cc.tostore > 0);
    if (ls->t.token == '}') break;
    closelistfield(fs, &cc);
    field(ls, &cc);
  } while (testnext(ls, ',') || testnext(ls, ';'));
  check_match(ls, '}', '{', line);
  lastlistfield(fs, &cc);
  luaK_settablesize(fs, pc, t->u.info, cc.na, cc.nh);
}

// parlist -> [ {NAME ','} (NAME | '...' [NAME]) ]
static void parlist(LexState *ls) {
  FuncState *fs = ls->fs;
  Proto *f = fs->f;
  int nparams = 0;
  int isvararg = 0;
  if (ls->t.token != ')') {
    do {
      switch (ls->t.token) {
        case TK_NAME:
          new_localvar(ls, str_checkname(ls));
          nparams++;
          break;
        case TK_DOTS:
          luaX_next(ls);
          isvararg = 1;
          break;
        default:
          luaX_syntaxerror(ls, "<name> or '...' expected");
      }
    } while (!isvararg && testnext(ls, ','));
  }
  adjustlocalvars(ls, nparams);
  f->numparams = cast_byte(fs->nactvar);
  if (isvararg) {
    if (ls->t.token == TK_NAME)
      new_varkind(ls, str_checkname(ls), RDKVAVAR);
    else
      new_localvarliteral(ls, "(vararg table)");
    setvararg(fs);
    adjustlocalvars(ls, 1);
  }
  luaK_reserveregs(fs, fs->nactvar); // the parameters' registers
}

// Puts the closure of the function just compiled in the enclosing function's next register.
static void codeclosure(LexState *ls, expdesc *v) {
  FuncState *fs = ls->fs->prev;
  init_exp(v, VRELOC, luaK_codeABx(fs, OP_CLOSURE, 0, cast_uint(fs->np - 1)));
  luaK_exp2nextreg(fs, v);
}

// body -> '(' parlist ')' block END
static void body(LexState *ls, expdesc *e, int ismethod, int line) {
  FuncState new_fs;
  BlockCnt bl;
  new_fs.f = addprototype(ls);
  new_fs.f->linedefined = line;
  open_func(ls, &new_fs, &bl);
  checknext(ls, '(');
  if (ismethod) {
    new_localvarliteral(ls, "self");
    adjustlocalvars(ls, 1);
  }
  parlist(ls);
  checknext(ls, ')');
  statlist(ls);
  new_fs.f->lastlinedefined = ls->linenumber;
  check_match(ls, TK_END, TK_FUNCTION, line);
  codeclosure(ls, e);
  close_func(ls);
}

// explist -> expr { ',' expr }; returns the number of expressions.
static int explist(LexState *ls, expdesc *v) {
  int n = 1;
  expr(ls, v);
  while (testnext(ls, ',')) {
    luaK_exp2nextreg(ls->fs, v);
    expr(ls, v);
    n++;
  }
  return n;
}

// funcargs -> '(' [ explist ] ')' | constructor | STRING
static void funcargs(LexState *ls, expdesc *f) {
  FuncState *fs = ls->fs;
  expdesc args;
  int line = ls->linenumber; // the line of the token that opens the arguments
  switch (ls->t.token) {
    case '(':
      luaX_next(ls);
      if (ls->t.token == ')') {
        args.k = VVOID;
      } else {
        explist(ls, &args);
        if (hasmultret(args.k)) luaK_setmultret(fs, &args);
      }
      check_match(ls, ')', '(', line);
      break;
    case '{':
      constructor(ls, &args);
      break;
    case TK_STRING:
      codestring(&args, ls->t.seminfo.ts);
      luaX_next(ls);
      break;
    default:
      luaX_syntaxerror(ls, "function arguments expected");
  }
  lua_assert(f->k == VNONRELOC);
  int base = f->u.info; // the function's register
  int nparams;
  if (hasmultret(args.k)) {
    nparams = LUA_MULTRET; // up to the top
  } else {
    if (args.k != VVOID) luaK_exp2nextreg(fs, &args); // the last argument
    nparams = fs->freereg - (base + 1);
  }
  init_exp(f, VCALL, luaK_codeABC(fs, OP_CALL, base, nparams + 1, 2));
  luaK_fixline(fs, line);
  fs->freereg = cast_byte(base + 1); // the call leaves one result by default
}

// primaryexp -> NAME | '(' expr ')'
static void primaryexp(LexState *ls, expdesc *v) {
  switch (ls->t.token) {
    case '(': {
      int line = ls->linenumber;
      luaX_next(ls);
      expr(ls, v);
      check_match(ls, ')', '(', line);
      luaK_dischargevars(ls->fs, v); // one value, never assignable
      return;
    }
    case TK_NAME:
      singlevar(ls, v);
      return;
    default:
      luaX_syntaxerror(ls, "unexpected symbol");
  }
}

// suffixedexp -> primaryexp { '.' NAME | '[' exp ']' | ':' NAME funcargs | funcargs }
static void suffixedexp(LexState *ls, expdesc *v) {
  FuncState *fs = ls->fs;
  primaryexp(ls, v);
  for (;;) {
    switch (ls->t.token) {
      case '.':
        fieldsel(ls, v);
        break;
      case '[': {
        expdesc key;
        luaK_exp2anyregup(fs, v);
        yindex(ls, &key);
        luaK_indexed(fs, v, &key);
        break;
      }
      case ':': {
        expdesc key;
        luaX_next(ls);
        codename(ls, &key);
        luaK_self(fs, v, &key);
        funcargs(ls, v);
        break;
      }
      case '(': case TK_STRING: case '{':
        luaK_exp2nextreg(fs, v);
        funcargs(ls, v);
        break;
      default:
        return;
    }
  }
}

// simpleexp -> FLT | INT | STRING | NIL | TRUE | FALSE | '...' | constructor
//              | FUNCTION body | suffixedexp
static void simpleexp(LexState *ls, expdesc *v) {
  FuncState *fs = ls->fs;
  switch (ls->t.token) {
    case TK_FLT:
      init_exp(v, VKFLT, 0);
      v->u.nval = ls->t.seminfo.r;
      break;
    case TK_INT:
      init_exp(v, VKINT, 0);
      v->u.ival = ls->t.seminfo.i;
      break;
    case TK_STRING:
      codestring(v, ls->t.seminfo.ts);
      break;
    case TK_NIL:
      init_exp(v, VNIL, 0);
      break;
    case TK_TRUE:
      init_exp(v, VTRUE, 0);
      break;
    case TK_FALSE:
      init_exp(v, VFALSE, 0);
      break;
    case TK_DOTS:
      check_condition(ls, isvararg(fs->f), "cannot use '...' outside a vararg function");
      init_exp(v, VVARARG, luaK_codeABC(fs, OP_VARARG, 0, fs->f->numparams, 1));
      break;
    case '{':
      constructor(ls, v);
      return;
    case TK_FUNCTION:
      luaX_next(ls);
      body(ls, v, 0, ls->linenumber);
      return;
    default:
      suffixedexp(ls, v);
      return;
  }
  luaX_next(ls);
}

static UnOpr getunopr(int op) {
  switch (op) {
    case TK_NOT: return OPR_NOT;
    case '-': return OPR_MINUS;
    case '~': return OPR_BNOT;
    case '#': return OPR_LEN;
    default: return OPR_NOUNOPR;
  }
}

static BinOpr getbinopr(int op) {
  switch (op) {
    case '+': return OPR_ADD;
    case '-': return OPR_SUB;
    case '*': return OPR_MUL;
    case '%': return OPR_MOD;
    case '^': return OPR_POW;
    case '/': return OPR_DIV;
    case TK_IDIV: return OPR_IDIV;
    case '&': return OPR_BAND;
    case '|': return OPR_BOR;
    case '~': return OPR_BXOR;
    case TK_SHL: return OPR_SHL;
    case TK_SHR: return OPR_SHR;
    case TK_CONCAT: return OPR_CONCAT;
    case TK_NE: return OPR_NE;
    case TK_EQ: return OPR_EQ;
    case '<': return OPR_LT;
    case TK_LE: return OPR_LE;
    case '>': return OPR_GT;
    case TK_GE: return OPR_GE;
    case TK_AND: return OPR_AND;
    case TK_OR: return OPR_OR;
    default: return OPR_NOBINOPR;
  }
}

// Left and right priorities of the two-operand operators, in BinOpr order.
static const struct {
  lu_byte left;
  lu_byte right;
} priority[] = {
    {10, 10}, {10, 10},          // + -
    {11, 11}, {11, 11},          // * %
    {14, 13},                    // ^ (right associative)
    {11, 11}, {11, 11},          // / //
    {6, 6},   {4, 4},   {5, 5},  // & | ~
    {7, 7},   {7, 7},            // << >>
    {9, 8},                      // .. (right associative)
    {3, 3},   {3, 3},   {3, 3},  // == < <=
    {3, 3},   {3, 3},   {3, 3},  // ~= > >=
    {2, 2},   {1, 1}             // and or
};

#define UNARY_PRIORITY 12

// subexpr -> (simpleexp | unop subexpr) { binop subexpr }, taking operators whose left
// priority exceeds `limit`; returns the first operator not taken.
static BinOpr subexpr(LexState *ls, expdesc *v, int limit) {
  enterlevel(ls);
  UnOpr uop = getunopr(ls->t.token);
  if (uop != OPR_NOUNOPR) {
    int line = ls->linenumber;
    luaX_next(ls);
    subexpr(ls, v, UNARY_PRIORITY);
    luaK_prefix(ls->fs, uop, v, line);
  } else {
    simpleexp(ls, v);
  }
  BinOpr op = getbinopr(ls->t.token);
  while (op != OPR_NOBINOPR && priority[op].left > limit) {
    expdesc v2;
    int line = ls->linenumber;
    luaX_next(ls);
    luaK_infix(ls->fs, op, v);
    BinOpr nextop = subexpr(ls, &v2, priority[op].right);
    luaK_posfix(ls->fs, op, v, &v2, line);
    op = nextop;
  }
  leavelevel(ls);
  return op;
}

static void expr(LexState *ls, expdesc *v) { subexpr(ls, v, 0); }

// ---------------------------------------------------------------------------------------------
// Statements

// block -> statlist
static void block(LexState *ls) {
  FuncState *fs = ls->fs;
  BlockCnt bl;
  enterblock(fs, &bl, 0);
  statlist(ls);
  leaveblock(fs);
}

// Targets of a multiple assignment, chained from the last one back.
struct LHS_assign {
  LHS_assign *prev;
  expdesc v;
};

// A later target v (a local or upvalue) that an earlier indexed target uses as table or key
// would be overwritten before that store: copy it first and let the earlier target use the copy.
static void check_conflict(LexState *ls, LHS_assign *lh, expdesc *v) {
  FuncState *fs = ls->fs;
  int extra = fs->freereg;
  int conflict = 0;
  for (; lh; lh = lh->prev) {
    if (!vkisindexed(lh->v.k)) continue;
    if (lh->v.k == VINDEXUP) {
      if (v->k == VUPVAL && lh->v.u.ind.t == v->u.info) {
        conflict = 1;
        lh->v.k = VINDEXSTR;
        lh->v.u.ind.t = cast_byte(extra);
      }
    } else {
      if (v->k == VLOCAL && lh->v.u.ind.t == v->u.var.ridx) {
        conflict = 1;
        lh->v.u.ind.t = cast_byte(extra);
      }
      if ((lh->v.k == VINDEXED || lh->v.k == VVARGIND) && v->k == VLOCAL && lh->v.u.ind.idx == v->u.var.ridx) {
        conflict = 1;
        lh->v.u.ind.idx = cast(short, extra);
      }
    }
  }
  if (conflict) {
    if (v->k == VLOCAL)
      luaK_codeABC(fs, OP_MOVE, extra, v->u.var.ridx, 0);
    else
      luaK_codeABC(fs, OP_GETUPVAL, extra, v->u.info, 0);
    luaK_reserveregs(fs, 1);
  }
}

// Stores the value on top of the register stack into var.
static void storevartop(FuncState *fs, expdesc *var) {
  expdesc e;
  init_exp(&e, VNONRELOC, fs->freereg - 1);
  luaK_storevar(fs, var, &e);
}

// restassign -> ',' suffixedexp restassign | '=' explist
static void restassign(LexState *ls, LHS_assign *lh, int nvars) {
  expdesc e;
  check_condition(ls, vkisvar(lh->v.k), "syntax error");
  check_readonly(ls, &lh->v);
  if (testnext(ls, ',')) {
    LHS_assign nv;
    nv.prev = lh;
    suffixedexp(ls, &nv.v);
    if (!vkisindexed(nv.v.k)) check_conflict(ls, lh, &nv.v);
    enterlevel(ls);
    restassign(ls, &nv, nvars + 1);
    leavelevel(ls);
  } else {
    checknext(ls, '=');
    int nexps = explist(ls, &e);
    if (nexps != nvars) {
      adjust_assign(ls, nvars, nexps, &e);
    } else {
      luaK_setoneret(ls->fs, &e); // the last value goes straight to its target
      luaK_storevar(ls->fs, &lh->v, &e);
      return;
    }
  }
  storevartop(ls->fs, &lh->v); // the stores run from the last target to the first
}

// The operation of a compound-assignment token, or OPR_NOBINOPR.
static BinOpr compoundopr(int token) {
  switch (token) {
    case TK_ADDEQ: return OPR_ADD;
    case TK_SUBEQ: return OPR_SUB;
    case TK_MULEQ: return OPR_MUL;
    case TK_DIVEQ: return OPR_DIV;
    case TK_IDIVEQ: return OPR_IDIV;
    case TK_MODEQ: return OPR_MOD;
    case TK_POWEQ: return OPR_POW;
    case TK_CONCATEQ: return OPR_CONCAT;
    default: return OPR_NOBINOPR;
  }
}

// target op= expr: the target's table and key are evaluated once (they already sit in
// registers or constants), its current value read once, and the whole right-hand expression
// is the right operand.
static void compoundassign(LexState *ls, expdesc *v) {
  FuncState *fs = ls->fs;
  BinOpr op = compoundopr(ls->t.token);
  check_condition(ls, vkisvar(v->k), "syntax error");
  check_readonly(ls, v);
  int line = ls->linenumber; // the operator's line
  expdesc cur;
  if (vkisindexed(v->k)) {
    if (v->k == VVARGIND) { // the store will need the real table anyway
      fs->f->flag |= PF_VATAB;
      v->k = VINDEXED;
    }
    int reg = fs->freereg;
    luaK_reserveregs(fs, 1);
    luaK_readindexed(fs, v, reg);
    init_exp(&cur, VNONRELOC, reg);
  } else {
    cur = *v; // a local or an upvalue reads itself
  }
  luaX_next(ls); // skip the operator
  luaK_infix(fs, op, &cur);
  expdesc e2;
  expr(ls, &e2);
  luaK_posfix(fs, op, &cur, &e2, line);
  luaK_storevar(fs, v, &cur);
}

// exprstat -> func | assignment | compound assignment
static void exprstat(LexState *ls) {
  FuncState *fs = ls->fs;
  LHS_assign v;
  suffixedexp(ls, &v.v);
  if (ls->t.token == '=' || ls->t.token == ',') {
    v.prev = nullptr;
    restassign(ls, &v, 1);
  } else if (compoundopr(ls->t.token) != OPR_NOBINOPR) {
    compoundassign(ls, &v.v);
  } else {
    check_condition(ls, v.v.k == VCALL, "syntax error");
    SETARG_C(getinstruction(fs, &v.v), 1); // a call statement keeps no results
  }
}

// cond -> exp; returns the jumps taken when the condition is false.
static int cond(LexState *ls) {
  expdesc v;
  expr(ls, &v);
  if (v.k == VNIL) v.k = VFALSE; // all false values are alike here
  luaK_goiftrue(ls->fs, &v);
  return v.f;
}

static void gotostat(LexState *ls, int line) {
  TString *name = str_checkname(ls);
  newgotoentry(ls, name, line);
}

// The innermost loop block of the current function, or NULL.
static BlockCnt *innerloop(FuncState *fs) {
  BlockCnt *bl = fs->bl;
  while (bl && !bl->isloop) bl = bl->previous;
  return bl;
}

// break -> 'break': a goto to the loop's hidden label "break".
static void breakstat(LexState *ls, int line) {
  BlockCnt *bl = innerloop(ls->fs);
  if (bl == nullptr) luaX_syntaxerror(ls, "break outside loop");
  bl->isloop = 2; // the loop gets a "break" label when it ends
  luaX_next(ls);
  newgotoentry(ls, ls->brkn, line);
}

// continue: a goto to the hidden label "?continue" at the end of the loop's body.
static void continuestat(LexState *ls, int line) {
  if (innerloop(ls->fs) == nullptr) luaX_syntaxerror(ls, "continue outside a loop");
  luaX_next(ls);
  newgotoentry(ls, continuelabel(ls), line);
}

// Raises the error for a label already visible in the function.
static void checkrepeated(LexState *ls, TString *name) {
  Labellist *ll = &ls->dyd->label;
  for (int i = ls->fs->firstlabel; i < ll->n; i++) {
    if (eqstr(ll->arr[i].name, name))
      luaK_semerror(ls, "label '%s' already defined on line %d", getstr(name), ll->arr[i].line);
  }
}

// label -> '::' NAME '::'
static void labelstat(LexState *ls, TString *name, int line) {
  checknext(ls, TK_DBCOLON);
  while (ls->t.token == ';' || ls->t.token == TK_DBCOLON) statement(ls); // skip other no-op statements
  checkrepeated(ls, name);
  createlabel(ls, name, line, block_follow(ls, 0));
}

// The body of a loop: a block whose end is the hidden label "?continue".
static void loopbody(LexState *ls) {
  FuncState *fs = ls->fs;
  BlockCnt bl;
  enterblock(fs, &bl, 0);
  statlist(ls);
  createlabel(ls, continuelabel(ls), 0, 1);
  leaveblock(fs);
}

// whilestat -> WHILE cond DO body END
static void whilestat(LexState *ls, int line) {
  FuncState *fs = ls->fs;
  BlockCnt bl;
  luaX_next(ls); // skip WHILE
  int whileinit = luaK_getlabel(fs);
  int condexit = cond(ls);
  enterblock(fs, &bl, 1);
  checknext(ls, TK_DO);
  loopbody(ls);
  luaK_jumpto(fs, whileinit);
  check_match(ls, TK_END, TK_WHILE, line);
  leaveblock(fs);
  luaK_patchtohere(fs, condexit); // a false condition leaves the loop
}

// repeatstat -> REPEAT block UNTIL cond
static void repeatstat(LexState *ls, int line) {
  FuncState *fs = ls->fs;
  int repeat_init = luaK_getlabel(fs);
  BlockCnt bl1, bl2;
  enterblock(fs, &bl1, 1); // the loop
  enterblock(fs, &bl2, 0); // the scope of the body, which the condition shares
  luaX_next(ls);           // skip REPEAT
  statlist(ls);
  createlabel(ls, continuelabel(ls), 0, 0); // the body's variables stay in scope
  check_match(ls, TK_UNTIL, TK_REPEAT, line);
  int condexit = cond(ls);
  if (bl2.upval) { // captured variables: close them before looping back
    int exit = luaK_jump(fs); // the normal exit jumps over the closing
    luaK_patchtohere(fs, condexit);
    luaK_codeABC(fs, OP_CLOSE, reglevel(fs, bl2.nactvar), 0, 0);
    condexit = luaK_jump(fs);
    luaK_patchtohere(fs, exit);
  }
  luaK_patchlist(fs, condexit, repeat_init);
  leaveblock(fs); // the scope
  leaveblock(fs); // the loop
}

// Reads one expression into the next register (a for-loop operand).
static void exp1(LexState *ls) {
  expdesc e;
  expr(ls, &e);
  luaK_exp2nextreg(ls->fs, &e);
  lua_assert(e.k == VNONRELOC);
}

// Fixes the Bx jump of a for-loop instruction at pc to dest.
static void fixforjump(FuncState *fs, int pc, int dest, int back) {
  Instruction *jmp = &fs->f->code[pc];
  int offset = dest - (pc + 1);
  if (back) offset = -offset;
  if (l_unlikely(offset > MAXARG_Bx)) luaX_syntaxerror(fs->ls, "control structure too long");
  SETARG_Bx(*jmp, offset);
}

// forbody -> DO block
static void forbody(LexState *ls, int base, int line, int nvars, int isgen) {
  static const OpCode forprep[2] = {OP_FORPREP, OP_TFORPREP};
  static const OpCode forloop[2] = {OP_FORLOOP, OP_TFORLOOP};
  FuncState *fs = ls->fs;
  BlockCnt bl;
  checknext(ls, TK_DO);
  int prep = luaK_codeABx(fs, forprep[isgen], base, 0);
  luaK_fixline(fs, line);
  fs->freereg--; // the control variable's register is taken again inside the block
  enterblock(fs, &bl, 0);
  adjustlocalvars(ls, nvars);
  luaK_reserveregs(fs, nvars);
  loopbody(ls);
  leaveblock(fs);
  fixforjump(fs, prep, luaK_getlabel(fs), 0);
  if (isgen) {
    luaK_codeABC(fs, OP_TFORCALL, base, 0, nvars);
    luaK_fixline(fs, line);
  }
  int endfor = luaK_codeABx(fs, forloop[isgen], base, 0);
  fixforjump(fs, endfor, prep + 1, 1);
  luaK_fixline(fs, line);
}

// fornum -> NAME = exp,exp[,exp] forbody
static void fornum(LexState *ls, TString *varname, int line) {
  FuncState *fs = ls->fs;
  int base = fs->freereg;
  new_localvarliteral(ls, "(for state)");
  new_localvarliteral(ls, "(for state)");
  new_varkind(ls, varname, RDKCONST); // the control variable
  checknext(ls, '=');
  exp1(ls); // initial value
  checknext(ls, ',');
  exp1(ls); // limit
  if (testnext(ls, ',')) {
    exp1(ls); // step
  } else {
    luaK_int(fs, fs->freereg, 1); // default step
    luaK_reserveregs(fs, 1);
  }
  adjustlocalvars(ls, 2); // the two hidden variables
  forbody(ls, base, line, 1, 0);
}

// forlist -> NAME {,NAME} IN explist forbody
static void forlist(LexState *ls, TString *indexname) {
  FuncState *fs = ls->fs;
  expdesc e;
  int nvars = 4; // the three hidden variables and the control variable
  int base = fs->freereg;
  new_localvarliteral(ls, "(for state)");
  new_localvarliteral(ls, "(for state)");
  new_localvarliteral(ls, "(for state)");
  new_varkind(ls, indexname, RDKCONST);
  while (testnext(ls, ',')) {
    new_localvar(ls, str_checkname(ls));
    nvars++;
  }
  checknext(ls, TK_IN);
  int line = ls->linenumber;
  adjust_assign(ls, 4, explist(ls, &e), &e);
  adjustlocalvars(ls, 3);
  marktobeclosed(fs); // the closing value is to be closed
  luaK_checkstack(fs, 2); // room for the iterator call
  forbody(ls, base, line, nvars - 3, 1);
}

// forstat -> FOR (fornum | forlist) END
static void forstat(LexState *ls, int line) {
  FuncState *fs = ls->fs;
  BlockCnt bl;
  enterblock(fs, &bl, 1); // the loop, holding the hidden variables
  luaX_next(ls);          // skip FOR
  TString *varname = str_checkname(ls);
  switch (ls->t.token) {
    case '=':
      fornum(ls, varname, line);
      break;
    case ',': case TK_IN:
      forlist(ls, varname);
      break;
    default:
      luaX_syntaxerror(ls, "'=' or 'in' expected");
  }
  check_match(ls, TK_END, TK_FOR, line);
  leaveblock(fs);
}

// test_then_block -> [IF | ELSEIF] cond THEN block
static void test_then_block(LexState *ls, int *escapelist) {
  FuncState *fs = ls->fs;
  BlockCnt bl;
  expdesc v;
  luaX_next(ls); // skip IF or ELSEIF
  expr(ls, &v);
  checknext(ls, TK_THEN);
  if (v.k == VNIL) v.k = VFALSE;
  luaK_goiftrue(fs, &v);
  int jf = v.f; // taken when the condition is false
  enterblock(fs, &bl, 0);
  statlist(ls);
  leaveblock(fs);
  if (ls->t.token == TK_ELSE || ls->t.token == TK_ELSEIF) luaK_concat(fs, escapelist, luaK_jump(fs));
  luaK_patchtohere(fs, jf);
}

// ifstat -> IF cond THEN block {ELSEIF cond THEN block} [ELSE block] END
static void ifstat(LexState *ls, int line) {
  FuncState *fs = ls->fs;
  int escapelist = NO_JUMP; // the exits of the branches
  test_then_block(ls, &escapelist);
  while (ls->t.token == TK_ELSEIF) test_then_block(ls, &escapelist);
  if (testnext(ls, TK_ELSE)) block(ls);
  check_match(ls, TK_END, TK_IF, line);
  luaK_patchtohere(fs, escapelist);
}

static void localfunc(LexState *ls) {
  expdesc b;
  FuncState *fs = ls->fs;
  int fvar = fs->nactvar;
  new_localvar(ls, str_checkname(ls));
  adjustlocalvars(ls, 1); // active before the body, so the body can call itself
  body(ls, &b, 0, ls->linenumber);
  localdebuginfo(fs, fvar)->startpc = fs->pc; // the variable is visible once the closure is stored
}

// An optional attribute '<' NAME '>' of a local; dflt when there is none.
static int getlocalattribute(LexState *ls, int dflt) {
  if (!testnext(ls, '<')) return dflt;
  TString *ts = str_checkname(ls);
  const char *attr = getstr(ts);
  checknext(ls, '>');
  if (std::strcmp(attr, "const") == 0) return RDKCONST;
  if (std::strcmp(attr, "close") == 0) return RDKTOCLOSE;
  luaK_semerror(ls, "unknown attribute '%s'", attr);
}

// An optional attribute of a global; dflt when there is none.
static int getglobalattribute(LexState *ls, int dflt) {
  if (!testnext(ls, '<')) return dflt;
  TString *ts = str_checkname(ls);
  const char *attr = getstr(ts);
  checknext(ls, '>');
  if (std::strcmp(attr, "const") == 0) return GDKCONST;
  if (std::strcmp(attr, "close") == 0) luaK_semerror(ls, "global variables cannot be to-be-closed");
  luaK_semerror(ls, "unknown attribute '%s'", attr);
}

// Marks the variable `level` to be closed and emits its OP_TBC.
static void checktoclose(FuncState *fs, int level) {
  if (level == -1) return;
  marktobeclosed(fs);
  luaK_codeABC(fs, OP_TBC, reglevel(fs, level), 0, 0);
}

// localstat -> LOCAL [attrib] NAME attrib { ',' NAME attrib } ['=' explist]
static void localstat(LexState *ls) {
  FuncState *fs = ls->fs;
  int toclose = -1; // the to-be-closed variable, if any
  int vidx = 0;
  int nvars = 0;
  int nexps;
  expdesc e;
  int defkind = getlocalattribute(ls, VDKREG);
  do {
    TString *vname = str_checkname(ls);
    int kind = getlocalattribute(ls, defkind);
    vidx = new_varkind(ls, vname, kind);
    if (kind == RDKTOCLOSE) {
      if (toclose != -1) luaK_semerror(ls, "multiple to-be-closed variables in local list");
      toclose = fs->nactvar + nvars;
    }
    nvars++;
  } while (testnext(ls, ','));
  if (testnext(ls, '=')) {
    nexps = explist(ls, &e);
  } else {
    e.k = VVOID;
    nexps = 0;
  }
  Vardesc *var = getlocalvardesc(fs, vidx); // the last variable
  if (nvars == nexps && var->kind == RDKCONST && luaK_exp2const(fs, &e, &var->k)) {
    var->kind = RDKCTC; // a compile-time constant needs no register
    adjustlocalvars(ls, nvars - 1);
    fs->nactvar++;
  } else {
    adjust_assign(ls, nvars, nexps, &e);
    adjustlocalvars(ls, nvars);
  }
  checktoclose(fs, toclose);
}

// global function NAME body
static void globalfunc(LexState *ls, int line) {
  FuncState *fs = ls->fs;
  int fline = ls->linenumber;
  luaX_next(ls); // skip FUNCTION
  TString *fname = str_checkname(ls);
  new_varkind(ls, fname, GDKREG);
  fs->nactvar++; // declared before the body, which sees it as a global
  expdesc var, b;
  buildvar(ls, fname, &var);
  body(ls, &b, 0, fline);
  luaK_codecheckglobal(fs, &var, var.u.ind.keystr, line);
  luaK_storevar(fs, &var, &b);
  luaK_fixline(fs, line);
}

// The targets of `global names = explist`, built left to right; the values are stored from
// the last name to the first, each after checking that its global is still nil.
static void initglobal(LexState *ls, int nvars, int firstidx, int n, int line) {
  FuncState *fs = ls->fs;
  if (n == nvars) { // every target built: read the values
    expdesc e;
    int nexps = explist(ls, &e);
    adjust_assign(ls, nvars, nexps, &e);
    return;
  }
  TString *varname = getlocalvardesc(fs, firstidx + n)->name;
  expdesc var;
  buildglobal(ls, varname, &var);
  enterlevel(ls);
  initglobal(ls, nvars, firstidx, n + 1, line);
  leavelevel(ls);
  luaK_codecheckglobal(fs, &var, var.u.ind.keystr, line);
  storevartop(fs, &var);
}

// globalstat -> GLOBAL [attrib] '*'
//             | GLOBAL [attrib] NAME attrib { ',' NAME attrib } ['=' explist]
//             | GLOBAL FUNCTION NAME body
static void globalstat(LexState *ls, int line) {
  FuncState *fs = ls->fs;
  if (ls->t.token == TK_FUNCTION) {
    globalfunc(ls, line);
    return;
  }
  int defkind = getglobalattribute(ls, GDKREG);
  if (testnext(ls, '*')) { // a collective declaration
    new_varkind(ls, nullptr, defkind);
    fs->nactvar++;
    return;
  }
  int firstidx = -1;
  int nvars = 0;
  do {
    TString *vname = str_checkname(ls);
    int kind = getglobalattribute(ls, defkind);
    int vidx = new_varkind(ls, vname, kind);
    if (firstidx < 0) firstidx = vidx;
    nvars++;
  } while (testnext(ls, ','));
  if (testnext(ls, '=')) initglobal(ls, nvars, firstidx, 0, line);
  fs->nactvar = cast(short, fs->nactvar + nvars); // the names take effect after the statement
}

// retstat -> RETURN [explist] [';']
static void retstat(LexState *ls) {
  FuncState *fs = ls->fs;
  expdesc e;
  int nret;
  int first = luaY_nvarstack(fs); // the first value's register
  if (block_follow(ls, 1) || ls->t.token == ';') {
    nret = 0;
  } else {
    nret = explist(ls, &e);
    if (hasmultret(e.k)) {
      luaK_setmultret(fs, &e);
      if (e.k == VCALL && nret == 1 && !fs->bl->insidetbc) { // a tail call
        SET_OPCODE(getinstruction(fs, &e), OP_TAILCALL);
        lua_assert(GETARG_A(getinstruction(fs, &e)) == luaY_nvarstack(fs));
      }
      nret = LUA_MULTRET;
    } else if (nret == 1) {
      first = luaK_exp2anyreg(fs, &e); // the value can stay where it is
    } else {
      luaK_exp2nextreg(fs, &e);
      lua_assert(nret == fs->freereg - first);
    }
  }
  luaK_ret(fs, first, nret);
  testnext(ls, ';');
}

// Whether a name is `continue` (by its text, so a local of that name does not matter).
static int iscontinue(TString *ts) {
  return tsslen(ts) == 8 && std::memcmp(getstr(ts), "continue", 8) == 0;
}

static void statement(LexState *ls) {
  int line = ls->linenumber;
  enterlevel(ls);
  switch (ls->t.token) {
    case ';':
      luaX_next(ls);
      break;
    case TK_IF:
      ifstat(ls, line);
      break;
    case TK_WHILE:
      whilestat(ls, line);
      break;
    case TK_DO:
      luaX_next(ls);
      block(ls);
      check_match(ls, TK_END, TK_DO, line);
      break;
    case TK_FOR:
      forstat(ls, line);
      break;
    case TK_REPEAT:
      repeatstat(ls, line);
      break;
    case TK_FUNCTION: {
      // funcstat -> FUNCTION funcname body;  funcname -> NAME {'.' NAME} [':' NAME]
      expdesc v, b;
      int ismethod = 0;
      luaX_next(ls);
      singlevar(ls, &v);
      while (ls->t.token == '.') fieldsel(ls, &v);
      if (ls->t.token == ':') {
        ismethod = 1;
        fieldsel(ls, &v);
      }
      check_readonly(ls, &v);
      body(ls, &b, ismethod, line);
      luaK_storevar(ls->fs, &v, &b);
      luaK_fixline(ls->fs, line); // the definition happens on the line of 'function'
      break;
    }
    case TK_LOCAL:
      luaX_next(ls);
      if (testnext(ls, TK_FUNCTION))
        localfunc(ls);
      else
        localstat(ls);
      break;
    case TK_DBCOLON:
      luaX_next(ls);
      labelstat(ls, str_checkname(ls), line);
      break;
    case TK_RETURN:
      luaX_next(ls);
      retstat(ls);
      break;
    case TK_BREAK:
      breakstat(ls, line);
      break;
    case TK_GOTO:
      luaX_next(ls);
      gotostat(ls, line);
      break;
    case TK_NAME: {
      // `global` and `continue` are names; they start their statements only in context
      TString *name = ls->t.seminfo.ts;
      if (eqstr(name, ls->glbn)) {
        int la = luaX_lookahead(ls);
        if (la == '<' || la == TK_NAME || la == '*' || la == TK_FUNCTION) {
          luaX_next(ls);
          globalstat(ls, line);
          break;
        }
      } else if (iscontinue(name)) {
        int la = luaX_lookahead(ls);
        if (la == ';' || la == TK_ELSE || la == TK_ELSEIF || la == TK_END || la == TK_UNTIL || la == TK_EOS) {
          continuestat(ls, line);
          break;
        }
      }
      exprstat(ls);
      break;
    }
    default:
      exprstat(ls);
      break;
  }
  lua_assert(ls->fs->f->maxstacksize >= ls->fs->freereg && ls->fs->freereg >= luaY_nvarstack(ls->fs));
  ls->fs->freereg = cast_byte(luaY_nvarstack(ls->fs)); // free the temporaries
  leavelevel(ls);
}

// ---------------------------------------------------------------------------------------------
// Entry points

// The main function: vararg, with the single upvalue "_ENV".
static void mainfunc(LexState *ls, FuncState *fs) {
  BlockCnt bl;
  open_func(ls, fs, &bl);
  setvararg(fs);
  Upvaldesc *env = allocupvalue(fs);
  env->instack = 1;
  env->idx = 0;
  env->kind = VDKREG;
  env->name = ls->envn;
  luaC_objbarrier(ls->L, fs->f, env->name);
  luaX_next(ls); // read the first token
  statlist(ls);
  check(ls, TK_EOS);
  close_func(ls);
}

LClosure *luaY_parser(lua_State *L, ZIO *z, Mbuffer *buff, Dyndata *dyd, const char *name, int firstchar) {
  LexState lexstate;
  FuncState funcstate;
  // The loader leaves the anchor table on top of the stack; without one, use a private one.
  int owntable = !(L->top.p > L->ci->func.p + 1 && ttistable(s2v(L->top.p - 1)));
  if (owntable) {
    sethvalue2s(L, L->top.p, luaH_new(L));
    luaD_inctop(L);
  }
  lexstate.h = hvalue(s2v(L->top.p - 1));
  // Room for a small chunk's strings and prototypes at once: growing the anchor table step by
  // step from empty was a noticeable part of compiling one.
  if (allocsizenode(lexstate.h) < 64) luaH_resize(L, lexstate.h, lexstate.h->asize, 64);
  LClosure *cl = luaF_newLclosure(L, 1);
  anchorobj(L, lexstate.h, obj2gco(cl));
  funcstate.f = cl->p = luaF_newproto(L);
  luaC_objbarrier(L, cl, cl->p);
  funcstate.f->source = luaS_new(L, name);
  luaC_objbarrier(L, funcstate.f, funcstate.f->source);
  lexstate.buff = buff;
  lexstate.dyd = dyd;
  dyd->actvar.n = dyd->gt.n = dyd->label.n = 0;
  luaX_setinput(L, &lexstate, z, funcstate.f->source, firstchar);
  mainfunc(&lexstate, &funcstate);
  lua_assert(!funcstate.prev && funcstate.nups == 1 && !lexstate.fs);
  lua_assert(dyd->actvar.n == 0 && dyd->gt.n == 0 && dyd->label.n == 0);
  if (owntable) L->top.p--; // the caller must anchor the closure before allocating
  return cl;
}

void luaY_freedyndata(lua_State *L, Dyndata *dyd) {
  luaM_freearray(L, dyd->actvar.arr, cast_sizet(dyd->actvar.size));
  luaM_freearray(L, dyd->gt.arr, cast_sizet(dyd->gt.size));
  luaM_freearray(L, dyd->label.arr, cast_sizet(dyd->label.size));
  dyd->actvar.arr = nullptr;
  dyd->gt.arr = nullptr;
  dyd->label.arr = nullptr;
  dyd->actvar.n = dyd->actvar.size = 0;
  dyd->gt.n = dyd->gt.size = 0;
  dyd->label.n = dyd->label.size = 0;
}
