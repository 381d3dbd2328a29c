// test_smoke.cpp - The instruction word's fields and the opcode table.
#include <gtest/gtest.h>

#include "lopcodes.h"

// Checks that instruction words pack and unpack signed operands correctly, and that the opcode
// table's mode bytes and the uses-top test agree with expected values.
TEST(Opcodes, SignedFieldsEncodeAroundTheirOffsets) {
  Instruction i = CREATE_ABx(OP_LOADINT, 0, 0);
  SETARG_sBx(i, 0);
  EXPECT_EQ(GETARG_Bx(i), 65535);
  Instruction j = CREATE_sJ(OP_JMP, 0, 0);
  SETARG_sJ(j, 0);
  // Ax covers the same bits as sJ, so it reads the stored offset without subtracting it.
  EXPECT_EQ(GETARG_Ax(j), 16777215);
  EXPECT_EQ(int2sC(0), 127);
  // The field holds value plus 127, so -127 is stored as 0, the lowest encoding.
  Instruction k = CREATE_ABCk(OP_ADDIMM, 1, 2, int2sC(-127), 0);
  EXPECT_EQ(GETARG_sC(k), -127);
  EXPECT_EQ(GET_OPCODE(k), OP_ADDIMM);
}

TEST(Opcodes, ModeTableMatchesTheInstructionSet) {
  // The low three bits give the format and the higher bits are flags: 0x0B is format 3 plus 0x08,
  // sets register A.
  struct Row { OpCode op; int mode; } rows[] = {
      {OP_MOVE, 0x08},    {OP_LOADINT, 0x0B}, {OP_LOADK, 0x0A},   {OP_NEWTABLE, 0x09}, {OP_MMBIN, 0x80},
      {OP_JMP, 0x05},     {OP_EQ, 0x10},      {OP_TESTSET, 0x18}, {OP_CALL, 0x68},     {OP_TAILCALL, 0x68},
      {OP_RETURN, 0x20},  {OP_TFORPREP, 0x02}, {OP_SETLIST, 0x21}, {OP_VARARG, 0x48},  {OP_ERRNNIL, 0x02},
      {OP_EXTRAARG, 0x04},
  };
  for (const Row &r : rows) EXPECT_EQ(luaP_opmodes[r.op], r.mode) << luaP_opnames[r.op];
  EXPECT_EQ(NUM_OPCODES, 85);
}

TEST(Opcodes, SetlistUsesTopOnlyWithoutACount) {
  // B of 0 means the count comes from the stack top; a B of 3 fixes it.
  EXPECT_TRUE(luaP_isIT(CREATE_vABCk(OP_SETLIST, 0, 0, 0, 0)));
  EXPECT_FALSE(luaP_isIT(CREATE_vABCk(OP_SETLIST, 0, 3, 0, 0)));
  EXPECT_TRUE(luaP_isIT(CREATE_ABCk(OP_CALL, 0, 0, 1, 0)));
  EXPECT_FALSE(luaP_isIT(CREATE_ABCk(OP_CALL, 0, 2, 1, 0)));
}
