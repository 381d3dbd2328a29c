// lopcodes.cpp - The opcode mode table and opcode names.
#include "lopcodes.h"

// Packs one instruction's properties into a byte. The format takes the low three bits, so it must
// stay below 8 or it would spill into the A flag; the five flags must each be 0 or 1. OP_CALL, for
// example, becomes 64 + 32 + 8 + 0 = 104, and OP_LOADINT becomes 8 + 3 = 11.
#define opmode(mm, ot, it, t, a, m) \
  (((mm) << 7) | ((ot) << 6) | ((it) << 5) | ((t) << 4) | ((a) << 3) | (m))

// Indexed directly by opcode, so the rows must follow the order of the OpCode enum. The compiler
// rejects a surplus row, but two swapped rows go unnoticed, and a missing one shifts those after
// it and leaves a zero byte at the end, which reads as iABC with no flags. The IT and OT flags
// only say that an instruction may use or set the top; luaP_isIT and isOT also look at its
// operands to decide.
const lu_byte luaP_opmodes[NUM_OPCODES] = {
    //     MM OT IT T  A  mode
    opmode(0, 0, 0, 0, 1, iABC),  // OP_MOVE
    opmode(0, 0, 0, 0, 1, iAsBx), // OP_LOADINT
    opmode(0, 0, 0, 0, 1, iAsBx), // OP_LOADFLT
    opmode(0, 0, 0, 0, 1, iABx),  // OP_LOADK
    opmode(0, 0, 0, 0, 1, iABx),  // OP_LOADKX
    opmode(0, 0, 0, 0, 1, iABC),  // OP_LOADFALSE
    opmode(0, 0, 0, 0, 1, iABC),  // OP_LOADFALSESKIP
    opmode(0, 0, 0, 0, 1, iABC),  // OP_LOADTRUE
    opmode(0, 0, 0, 0, 1, iABC),  // OP_LOADNIL
    opmode(0, 0, 0, 0, 1, iABC),  // OP_GETUPVAL
    opmode(0, 0, 0, 0, 0, iABC),  // OP_SETUPVAL
    opmode(0, 0, 0, 0, 1, iABC),  // OP_GETTABUP
    opmode(0, 0, 0, 0, 1, iABC),  // OP_GETTABLE
    opmode(0, 0, 0, 0, 1, iABC),  // OP_GETINDEX
    opmode(0, 0, 0, 0, 1, iABC),  // OP_GETFIELD
    opmode(0, 0, 0, 0, 0, iABC),  // OP_SETTABUP
    opmode(0, 0, 0, 0, 0, iABC),  // OP_SETTABLE
    opmode(0, 0, 0, 0, 0, iABC),  // OP_SETINDEX
    opmode(0, 0, 0, 0, 0, iABC),  // OP_SETFIELD
    opmode(0, 0, 0, 0, 1, ivABC), // OP_NEWTABLE
    opmode(0, 0, 0, 0, 1, iABC),  // OP_SELF
    opmode(0, 0, 0, 0, 1, iABC),  // OP_ADDIMM
    opmode(0, 0, 0, 0, 1, iABC),  // OP_ADDK
    opmode(0, 0, 0, 0, 1, iABC),  // OP_SUBK
    opmode(0, 0, 0, 0, 1, iABC),  // OP_MULK
    opmode(0, 0, 0, 0, 1, iABC),  // OP_MODK
    opmode(0, 0, 0, 0, 1, iABC),  // OP_POWK
    opmode(0, 0, 0, 0, 1, iABC),  // OP_DIVK
    opmode(0, 0, 0, 0, 1, iABC),  // OP_IDIVK
    opmode(0, 0, 0, 0, 1, iABC),  // OP_BANDK
    opmode(0, 0, 0, 0, 1, iABC),  // OP_BORK
    opmode(0, 0, 0, 0, 1, iABC),  // OP_BXORK
    opmode(0, 0, 0, 0, 1, iABC),  // OP_SHLIMM
    opmode(0, 0, 0, 0, 1, iABC),  // OP_SHRIMM
    opmode(0, 0, 0, 0, 1, iABC),  // OP_ADD
    opmode(0, 0, 0, 0, 1, iABC),  // OP_SUB
    opmode(0, 0, 0, 0, 1, iABC),  // OP_MUL
    opmode(0, 0, 0, 0, 1, iABC),  // OP_MOD
    opmode(0, 0, 0, 0, 1, iABC),  // OP_POW
    opmode(0, 0, 0, 0, 1, iABC),  // OP_DIV
    opmode(0, 0, 0, 0, 1, iABC),  // OP_IDIV
    opmode(0, 0, 0, 0, 1, iABC),  // OP_BAND
    opmode(0, 0, 0, 0, 1, iABC),  // OP_BOR
    opmode(0, 0, 0, 0, 1, iABC),  // OP_BXOR
    opmode(0, 0, 0, 0, 1, iABC),  // OP_SHL
    opmode(0, 0, 0, 0, 1, iABC),  // OP_SHR
    opmode(1, 0, 0, 0, 0, iABC),  // OP_MMBIN
    opmode(1, 0, 0, 0, 0, iABC),  // OP_MMBINIMM
    opmode(1, 0, 0, 0, 0, iABC),  // OP_MMBINK
    opmode(0, 0, 0, 0, 1, iABC),  // OP_UNM
    opmode(0, 0, 0, 0, 1, iABC),  // OP_BNOT
    opmode(0, 0, 0, 0, 1, iABC),  // OP_NOT
    opmode(0, 0, 0, 0, 1, iABC),  // OP_LEN
    opmode(0, 0, 0, 0, 1, iABC),  // OP_CONCAT
    opmode(0, 0, 0, 0, 0, iABC),  // OP_CLOSE
    opmode(0, 0, 0, 0, 0, iABC),  // OP_TBC
    opmode(0, 0, 0, 0, 0, isJ),   // OP_JMP
    opmode(0, 0, 0, 1, 0, iABC),  // OP_EQ
    opmode(0, 0, 0, 1, 0, iABC),  // OP_LT
    opmode(0, 0, 0, 1, 0, iABC),  // OP_LE
    opmode(0, 0, 0, 1, 0, iABC),  // OP_EQK
    opmode(0, 0, 0, 1, 0, iABC),  // OP_EQIMM
    opmode(0, 0, 0, 1, 0, iABC),  // OP_LTIMM
    opmode(0, 0, 0, 1, 0, iABC),  // OP_LEIMM
    opmode(0, 0, 0, 1, 0, iABC),  // OP_GTIMM
    opmode(0, 0, 0, 1, 0, iABC),  // OP_GEIMM
    opmode(0, 0, 0, 1, 0, iABC),  // OP_TEST
    opmode(0, 0, 0, 1, 1, iABC),  // OP_TESTSET
    opmode(0, 1, 1, 0, 1, iABC),  // OP_CALL
    opmode(0, 1, 1, 0, 1, iABC),  // OP_TAILCALL
    opmode(0, 0, 1, 0, 0, iABC),  // OP_RETURN
    opmode(0, 0, 0, 0, 0, iABC),  // OP_RETURN0
    opmode(0, 0, 0, 0, 0, iABC),  // OP_RETURN1
    opmode(0, 0, 0, 0, 1, iABx),  // OP_FORLOOP
    opmode(0, 0, 0, 0, 1, iABx),  // OP_FORPREP
    opmode(0, 0, 0, 0, 0, iABx),  // OP_TFORPREP
    opmode(0, 0, 0, 0, 0, iABC),  // OP_TFORCALL
    opmode(0, 0, 0, 0, 1, iABx),  // OP_TFORLOOP
    opmode(0, 0, 1, 0, 0, ivABC), // OP_SETLIST
    opmode(0, 0, 0, 0, 1, iABx),  // OP_CLOSURE
    opmode(0, 1, 0, 0, 1, iABC),  // OP_VARARG
    opmode(0, 0, 0, 0, 1, iABC),  // OP_GETVARG
    opmode(0, 0, 0, 0, 0, iABx),  // OP_ERRNNIL
    opmode(0, 0, 0, 0, 0, iABC),  // OP_VARARGPREP
    opmode(0, 0, 0, 0, 0, iAx),   // OP_EXTRAARG
};

// Same order as the enum, without the OP_ prefix, so a new opcode needs its name at the same
// position as its row above. The extra last slot holds a null pointer, which lets a loop over the
// names stop without knowing NUM_OPCODES.
const char *const luaP_opnames[NUM_OPCODES + 1] = {
    "MOVE",     "LOADINT",  "LOADFLT",  "LOADK",    "LOADKX",     "LOADFALSE", "LOADFALSESKIP", "LOADTRUE",
    "LOADNIL",  "GETUPVAL", "SETUPVAL", "GETTABUP", "GETTABLE",   "GETINDEX",  "GETFIELD",      "SETTABUP",
    "SETTABLE", "SETINDEX", "SETFIELD", "NEWTABLE", "SELF",       "ADDIMM",    "ADDK",          "SUBK",
    "MULK",     "MODK",     "POWK",     "DIVK",     "IDIVK",      "BANDK",     "BORK",          "BXORK",
    "SHLIMM",   "SHRIMM",   "ADD",      "SUB",      "MUL",        "MOD",       "POW",           "DIV",
    "IDIV",     "BAND",     "BOR",      "BXOR",     "SHL",        "SHR",       "MMBIN",         "MMBINIMM",
    "MMBINK",   "UNM",      "BNOT",     "NOT",      "LEN",        "CONCAT",    "CLOSE",         "TBC",
    "JMP",      "EQ",       "LT",       "LE",       "EQK",        "EQIMM",     "LTIMM",         "LEIMM",
    "GTIMM",    "GEIMM",    "TEST",     "TESTSET",  "CALL",       "TAILCALL",  "RETURN",        "RETURN0",
    "RETURN1",  "FORLOOP",  "FORPREP",  "TFORPREP", "TFORCALL",   "TFORLOOP",  "SETLIST",       "CLOSURE",
    "VARARG",   "GETVARG",  "ERRNNIL",  "VARARGPREP", "EXTRAARG", nullptr,
};

// Joins the static IT flag with the operand that holds the count. These counts are stored plus
// one, so 0 is free to mean "up to the top": the parser codes f() with B = 1, while f(g()) passes
// LUA_MULTRET (-1) and gets B = 0.
int luaP_isIT(Instruction i) {
  OpCode op = GET_OPCODE(i);
  switch (op) {
    case OP_SETLIST:
      // SETLIST has the ivABC format, so its count is the 6-bit vB. Reading the 8-bit B here would
      // take in the two low bits of vC: with vB = 0 and vC = 1, B would be 64 and the open list
      // would be missed.
      return testITMode(op) && GETARG_vB(i) == 0;
    case OP_VARARGPREP:
      // Answers yes whatever the operands are. The IT flag in this opcode's row is 0, so
      // testITMode alone would give the opposite answer.
      return 1;
    default:
      // The flag must be tested too, because in most other instructions B = 0 is an ordinary
      // operand, such as register 0 in OP_ADD. A tail call works here like a call, since the
      // parser changes only the opcode and keeps B.
      return testITMode(op) && GETARG_B(i) == 0;
  }
}
