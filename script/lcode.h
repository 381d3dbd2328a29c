// lcode.h - The code generator: instructions, registers, constants, jumps and operators.
#pragma once

#include "llex.h"
#include "lobject.h"
#include "lopcodes.h"
#include "lparser.h"

// Marks the end of a jump list (and an empty list).
#define NO_JUMP (-1)

// Two-operand operators. The first twelve equal the lua_arith codes (LUA_OPADD..LUA_OPSHR);
// the order of the others matters to the code generator's tables.
typedef enum BinOpr {
  OPR_ADD, OPR_SUB, OPR_MUL, OPR_MOD, OPR_POW, OPR_DIV, OPR_IDIV, // arithmetic
  OPR_BAND, OPR_BOR, OPR_BXOR, OPR_SHL, OPR_SHR,                  // bitwise
  OPR_CONCAT,                                                      // string
  OPR_EQ, OPR_LT, OPR_LE, OPR_NE, OPR_GT, OPR_GE,                  // comparison
  OPR_AND, OPR_OR,                                                 // logical
  OPR_NOBINOPR
} BinOpr;

#define foldbinop(op) ((op) <= OPR_SHR)

typedef enum UnOpr { OPR_MINUS, OPR_BNOT, OPR_NOT, OPR_LEN, OPR_NOUNOPR } UnOpr;

#define getinstruction(fs, e) ((fs)->f->code[(e)->u.info])
#define luaK_setmultret(fs, e) luaK_setreturns(fs, e, LUA_MULTRET)
#define luaK_jumpto(fs, t) luaK_patchlist(fs, luaK_jump(fs), t)
#define hasmultret(k) ((k) == VCALL || (k) == VVARARG)
#define hasjumps(e) ((e)->t != (e)->f)

// Emission. Every emitter records the line of the last consumed token and returns the new
// instruction's position; growing the code raises "too many opcodes" or the memory error.
int luaK_code(FuncState *fs, Instruction i);
int luaK_codeABCk(FuncState *fs, OpCode o, int a, int b, int c, int k);
int luaK_codevABCk(FuncState *fs, OpCode o, int a, int b, int c, int k);
int luaK_codeABx(FuncState *fs, OpCode o, int a, unsigned int bx);
#define luaK_codeABC(fs, o, a, b, c) luaK_codeABCk(fs, o, a, b, c, 0)
int luaK_jump(FuncState *fs);
// Returns nret values starting at register first (-1 = up to the top).
void luaK_ret(FuncState *fs, int first, int nret);
// Sets n registers from `from` to nil, widening a directly preceding OP_LOADNIL when possible.
void luaK_nil(FuncState *fs, int from, int n);
void luaK_int(FuncState *fs, int reg, lua_Integer i);
void luaK_setlist(FuncState *fs, int base, int nelems, int tostore);
void luaK_settablesize(FuncState *fs, int pc, int ra, int asize, int hsize);
// Replaces the line recorded for the last instruction.
void luaK_fixline(FuncState *fs, int line);
// Reads the variable var (a global) and raises "global '%s' already defined" at run time when
// it is not nil; k is the constant index of the name.
void luaK_codecheckglobal(FuncState *fs, expdesc *var, int k, int line);

// Registers. Both raise "too many registers (limit is 255) in ..." past the limit.
void luaK_reserveregs(FuncState *fs, int n);
void luaK_checkstack(FuncState *fs, int n); // raises the frame size to freereg + n

// Expressions. Every function here may emit code and raise the errors of emission.
void luaK_exp2nextreg(FuncState *fs, expdesc *e);   // value to a new register on top
int luaK_exp2anyreg(FuncState *fs, expdesc *e);     // value to some register, which it returns
void luaK_exp2anyregup(FuncState *fs, expdesc *e);  // as exp2anyreg, but an upvalue or vararg parameter stays
void luaK_exp2val(FuncState *fs, expdesc *e);       // a value, in a register only when it has jumps
// Stores the value of a compile-time constant expression in *v; 0 when e is none.
int luaK_exp2const(FuncState *fs, const expdesc *e, TValue *v);
// Makes e a constant operand (index at most 255); 0, leaving e as it was, when it cannot be one.
int luaK_exp2K(FuncState *fs, expdesc *e);
void luaK_dischargevars(FuncState *fs, expdesc *e); // a variable becomes a value expression
void luaK_setreturns(FuncState *fs, expdesc *e, int nresults); // results of a call or '...'
void luaK_setoneret(FuncState *fs, expdesc *e);
void luaK_indexed(FuncState *fs, expdesc *t, expdesc *k); // t becomes the variable t[k]
void luaK_self(FuncState *fs, expdesc *e, expdesc *key);  // e:key -> method and object in two registers
void luaK_storevar(FuncState *fs, expdesc *var, expdesc *ex);
void luaK_goiftrue(FuncState *fs, expdesc *e);  // go on when true; e->f collects the false exits
void luaK_goiffalse(FuncState *fs, expdesc *e); // go on when false; e->t collects the true exits
void luaK_prefix(FuncState *fs, UnOpr op, expdesc *e, int line);
void luaK_infix(FuncState *fs, BinOpr op, expdesc *v); // the left operand, before the right is read
void luaK_posfix(FuncState *fs, BinOpr op, expdesc *e1, expdesc *e2, int line); // result in e1
// Turns a named vararg parameter into a plain local; the function then needs a vararg table.
void luaK_vapar2local(FuncState *fs, expdesc *var);
// Emits the read of the indexed variable var into register reg, keeping var's registers;
// returns the instruction's position.
int luaK_readindexed(FuncState *fs, const expdesc *var, int reg);

// Jumps. Patching raises "control structure too long" when an offset does not fit.
void luaK_concat(FuncState *fs, int *l1, int l2);          // joins list l2 to *l1 (order is free)
int luaK_getlabel(FuncState *fs);                          // the current position, as a jump target
void luaK_patchlist(FuncState *fs, int list, int target);
void luaK_patchtohere(FuncState *fs, int list);

// Raises a formatted syntax error at the line of the last consumed token, naming no token.
[[noreturn]] void luaK_semerror(LexState *ls, const char *fmt, ...);

// The final pass over a function's code: jump chains, return forms, vararg-table forms.
void luaK_finish(FuncState *fs);
