// test_opcodes.cpp - The instruction word: signed fields around their offsets, and which instructions take
// their operand count from the stack top.
#include <gtest/gtest.h>

#include "lopcodes.h"

TEST(Opcodes, SignedFieldsEncodeAroundTheirOffsets) {
  Instruction i = CREATE_ABx(OP_LOADINT, 0, 0);
  SETARG_sBx(i, 0);
  EXPECT_EQ(GETARG_Bx(i), 65535);
  Instruction j = CREATE_sJ(OP_JMP, 0, 0);
  SETARG_sJ(j, 0);
  EXPECT_EQ(GETARG_Ax(j), 16777215);
  EXPECT_EQ(int2sC(0), 127);
  Instruction k = CREATE_ABCk(OP_ADDIMM, 1, 2, int2sC(-127), 0);
  EXPECT_EQ(GETARG_sC(k), -127);
  EXPECT_EQ(GET_OPCODE(k), OP_ADDIMM);
}

TEST(Opcodes, SetlistUsesTopOnlyWithoutACount) {
  EXPECT_TRUE(luaP_isIT(CREATE_vABCk(OP_SETLIST, 0, 0, 0, 0)));
  EXPECT_FALSE(luaP_isIT(CREATE_vABCk(OP_SETLIST, 0, 3, 0, 0)));
  EXPECT_TRUE(luaP_isIT(CREATE_ABCk(OP_CALL, 0, 0, 1, 0)));
  EXPECT_FALSE(luaP_isIT(CREATE_ABCk(OP_CALL, 0, 2, 1, 0)));
}
