// lopcodes.h - The instruction word, its fields and the 85 opcodes of the virtual machine.
#pragma once

#include "llimits.h"

/*
 * Instruction layout (32 bits):
 *   iABC   C(8) | B(8) | k(1) | A(8) | op(7)
 *   ivABC  vC(10) | vB(6) | k(1) | A(8) | op(7)
 *   iABx   Bx(17) | A(8) | op(7)
 *   iAsBx  sBx(17) | A(8) | op(7)
 *   iAx    Ax(25) | op(7)
 *   isJ    sJ(25) | op(7)
 */
enum OpMode { iABC, ivABC, iABx, iAsBx, iAx, isJ };

// The widths must add up to 32: 7 + 8 + 1 + 8 + 8. vB and vC split the same 16 bits as B and C,
// which leaves A and k in place in both formats.
#define SIZE_C 8
#define SIZE_B 8
#define SIZE_vB 6
#define SIZE_vC 10
#define SIZE_Bx (SIZE_C + SIZE_B + 1)
#define SIZE_A 8
#define SIZE_Ax (SIZE_Bx + SIZE_A)
#define SIZE_sJ (SIZE_Bx + SIZE_A)
#define SIZE_OP 7

// Each position is the sum of the fields below it: A at 7, k at 15, B at 16, C at 24 and vC at 22.
#define POS_OP 0
#define POS_A (POS_OP + SIZE_OP)
#define POS_k (POS_A + SIZE_A)
#define POS_B (POS_k + 1)
#define POS_vB (POS_k + 1)
#define POS_C (POS_B + SIZE_B)
#define POS_vC (POS_vB + SIZE_vB)
// Bx begins at the k bit, so an instruction with a Bx has no separate k flag.
#define POS_Bx POS_k
#define POS_Ax POS_A
#define POS_sJ POS_A

#define MAXARG_Bx ((1 << SIZE_Bx) - 1)
// Signed operands are stored with this offset added, so sBx ranges from -65535 to 65536.
#define OFFSET_sBx (MAXARG_Bx >> 1) // 65535
#define MAXARG_Ax ((1 << SIZE_Ax) - 1)
#define MAXARG_sJ ((1 << SIZE_sJ) - 1)
#define OFFSET_sJ (MAXARG_sJ >> 1) // 16777215
#define MAXARG_A ((1 << SIZE_A) - 1)
#define MAXARG_B ((1 << SIZE_B) - 1)
#define MAXARG_C ((1 << SIZE_C) - 1)
// At most 63, enough for the parser's maxtostore, whose batches never exceed 255 / 5 = 51 items.
#define MAXARG_vB ((1 << SIZE_vB) - 1)
#define MAXARG_vC ((1 << SIZE_vC) - 1)
#define OFFSET_sC (MAXARG_C >> 1) // 127

// Maps -127..128 to 0..255; -1 is stored as 126.
#define int2sC(i) ((i) + OFFSET_sC)
#define sC2int(i) ((i) - OFFSET_sC)

// Gives n one bits starting at position p: MASK1(8, 7) is 0xFF << 7 = 0x7F80. n must be less than
// the width of Instruction, as a shift by the full width is undefined.
#define MASK1(n, p) ((~((~(Instruction)0) << (n))) << (p))
#define MASK0(n, p) (~MASK1(n, p))

#define GET_OPCODE(i) (cast(OpCode, ((i) >> POS_OP) & MASK1(SIZE_OP, 0)))
// Keeps the other 25 bits, which is how retstat turns a finished OP_CALL into OP_TAILCALL.
#define SET_OPCODE(i, o) ((i) = (((i) & MASK0(SIZE_OP, POS_OP)) | ((cast(Instruction, o) << POS_OP) & MASK1(SIZE_OP, POS_OP))))

#define getarg(i, pos, size) (cast_int(((i) >> (pos)) & MASK1(size, 0)))
// Clears the field, then inserts v cut to its size: 256 stored in A becomes 0. i must be
// assignable and free of side effects, since it is evaluated twice.
#define setarg(i, v, pos, size) ((i) = (((i) & MASK0(size, pos)) | ((cast(Instruction, v) << pos) & MASK1(size, pos))))

#define GETARG_A(i) getarg(i, POS_A, SIZE_A)
#define SETARG_A(i, v) setarg(i, v, POS_A, SIZE_A)
#define GETARG_B(i) getarg(i, POS_B, SIZE_B)
#define GETARG_vB(i) getarg(i, POS_vB, SIZE_vB)
#define GETARG_sB(i) sC2int(GETARG_B(i))
#define SETARG_B(i, v) setarg(i, v, POS_B, SIZE_B)
#define SETARG_vB(i, v) setarg(i, v, POS_vB, SIZE_vB)
#define GETARG_C(i) getarg(i, POS_C, SIZE_C)
#define GETARG_vC(i) getarg(i, POS_vC, SIZE_vC)
#define GETARG_sC(i) sC2int(GETARG_C(i))
#define SETARG_C(i, v) setarg(i, v, POS_C, SIZE_C)
#define SETARG_vC(i, v) setarg(i, v, POS_vC, SIZE_vC)
// Yields 0 or 32768, as the bit is not shifted down; GETARG_k gives 0 or 1.
#define TESTARG_k(i) (cast_int(((i) & (1u << POS_k))))
#define GETARG_k(i) getarg(i, POS_k, 1)
#define SETARG_k(i, v) setarg(i, v, POS_k, 1)
#define GETARG_Bx(i) getarg(i, POS_Bx, SIZE_Bx)
#define SETARG_Bx(i, v) setarg(i, v, POS_Bx, SIZE_Bx)
#define GETARG_Ax(i) getarg(i, POS_Ax, SIZE_Ax)
#define SETARG_Ax(i, v) setarg(i, v, POS_Ax, SIZE_Ax)
#define GETARG_sBx(i) (getarg(i, POS_Bx, SIZE_Bx) - OFFSET_sBx)
// Adds the offset that GETARG_sBx subtracts, so -1 is stored as 65534.
#define SETARG_sBx(i, b) SETARG_Bx((i), cast_uint((b) + OFFSET_sBx))
#define GETARG_sJ(i) (getarg(i, POS_sJ, SIZE_sJ) - OFFSET_sJ)
#define SETARG_sJ(i, j) setarg(i, cast_uint((j) + OFFSET_sJ), POS_sJ, SIZE_sJ)

// Unlike setarg, the operands are not masked: b = 256 would set the lowest bit of C. Callers must
// pass values already in range.
#define CREATE_ABCk(o, a, b, c, k) \
  ((cast(Instruction, o) << POS_OP) | (cast(Instruction, a) << POS_A) | (cast(Instruction, b) << POS_B) | \
   (cast(Instruction, c) << POS_C) | (cast(Instruction, k) << POS_k))
#define CREATE_vABCk(o, a, b, c, k) \
  ((cast(Instruction, o) << POS_OP) | (cast(Instruction, a) << POS_A) | (cast(Instruction, b) << POS_vB) | \
   (cast(Instruction, c) << POS_vC) | (cast(Instruction, k) << POS_k))
// bc goes in as it is, so a signed value must have OFFSET_sBx added first.
#define CREATE_ABx(o, a, bc) ((cast(Instruction, o) << POS_OP) | (cast(Instruction, a) << POS_A) | (cast(Instruction, bc) << POS_Bx))
#define CREATE_Ax(o, a) ((cast(Instruction, o) << POS_OP) | (cast(Instruction, a) << POS_Ax))
#define CREATE_sJ(o, j, k) \
  ((cast(Instruction, o) << POS_OP) | (cast(Instruction, j) << POS_sJ) | (cast(Instruction, k) << POS_k))

// Maximum number of registers of a function.
#define MAXINDEXRK MAXARG_B
// The largest value A can hold stands for "no register", so 255 cannot also name a real one.
#define NO_REG MAXARG_A

// These values index luaP_opmodes and luaP_opnames, so a change of order here must be made in
// both.
typedef enum {
  OP_MOVE,
  OP_LOADINT,
  OP_LOADFLT,
  OP_LOADK,
  OP_LOADKX,
  OP_LOADFALSE,
  OP_LOADFALSESKIP,
  OP_LOADTRUE,
  OP_LOADNIL,
  OP_GETUPVAL,
  OP_SETUPVAL,
  OP_GETTABUP,
  OP_GETTABLE,
  OP_GETINDEX,
  OP_GETFIELD,
  OP_SETTABUP,
  OP_SETTABLE,
  OP_SETINDEX,
  OP_SETFIELD,
  OP_NEWTABLE,
  OP_SELF,
  OP_ADDIMM,
  // ADDK to BXORK run in the same order as ADD to BXOR, 12 places apart (22 and 34).
  OP_ADDK,
  OP_SUBK,
  OP_MULK,
  OP_MODK,
  OP_POWK,
  OP_DIVK,
  OP_IDIVK,
  OP_BANDK,
  OP_BORK,
  OP_BXORK,
  OP_SHLIMM,
  OP_SHRIMM,
  OP_ADD,
  OP_SUB,
  OP_MUL,
  OP_MOD,
  OP_POW,
  OP_DIV,
  OP_IDIV,
  OP_BAND,
  OP_BOR,
  OP_BXOR,
  OP_SHL,
  OP_SHR,
  OP_MMBIN,
  OP_MMBINIMM,
  OP_MMBINK,
  OP_UNM,
  OP_BNOT,
  OP_NOT,
  OP_LEN,
  OP_CONCAT,
  OP_CLOSE,
  OP_TBC,
  OP_JMP,
  // From here to OP_TESTSET are the opcodes with the T flag; OP_TESTSET alone among them also sets
  // A.
  OP_EQ,
  OP_LT,
  OP_LE,
  OP_EQK,
  OP_EQIMM,
  OP_LTIMM,
  OP_LEIMM,
  OP_GTIMM,
  OP_GEIMM,
  OP_TEST,
  OP_TESTSET,
  OP_CALL,
  OP_TAILCALL,
  OP_RETURN,
  OP_RETURN0,
  OP_RETURN1,
  OP_FORLOOP,
  OP_FORPREP,
  OP_TFORPREP,
  OP_TFORCALL,
  OP_TFORLOOP,
  OP_SETLIST,
  OP_CLOSURE,
  OP_VARARG,
  OP_GETVARG,
  OP_ERRNNIL,
  OP_VARARGPREP,
  // Must stay last, since NUM_OPCODES is computed from it.
  OP_EXTRAARG
} OpCode;

#define NUM_OPCODES (cast_int(OP_EXTRAARG) + 1)

// Mode byte: bits 0-2 format, 3 sets A, 4 test, 5 in-top, 6 out-top, 7 metamethod call.
extern const lu_byte luaP_opmodes[NUM_OPCODES];
extern const char *const luaP_opnames[NUM_OPCODES + 1];

#define getOpMode(m) (cast(enum OpMode, luaP_opmodes[m] & 7))
// The flag tests return the bit itself, here 0 or 8, so use them only as true or false.
#define testAMode(m) (luaP_opmodes[m] & (1 << 3))
#define testTMode(m) (luaP_opmodes[m] & (1 << 4))
#define testITMode(m) (luaP_opmodes[m] & (1 << 5))
#define testOTMode(m) (luaP_opmodes[m] & (1 << 6))
#define testMMMode(m) (luaP_opmodes[m] & (1 << 7))

// True when instruction i uses the top set by the previous instruction.
int luaP_isIT(Instruction i);
// C holds the result count plus one, so 0 leaves the results open up to the top; a call statement
// has C = 1. A tail call counts whatever its C.
#define isOT(i) ((testOTMode(GET_OPCODE(i)) && GETARG_C(i) == 0) || GET_OPCODE(i) == OP_TAILCALL)

// Number of list items to accumulate before a SETLIST instruction.
#define LFIELDS_PER_FLUSH 50
