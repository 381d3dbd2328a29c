// vasm.h - A small assembler for tests: builds prototypes by hand and pushes them as closures.
#pragma once

#include <string>
#include <vector>

#include "lopcodes.h"
#include "lua.h"

// One constant of a hand-built prototype.
struct VasmK {
  enum Kind { NIL, FALSE, TRUE, INT, FLT, STR } kind = NIL;
  lua_Integer i = 0;
  lua_Number n = 0;
  std::string s;
};

// An upvalue description: captures register idx of the enclosing frame (instack) or shares
// upvalue idx of the enclosing closure.
struct VasmUp {
  bool instack = false;
  int idx = 0;
  std::string name;
};

// A local variable record for messages: name, first instruction, first dead instruction.
struct VasmLocal {
  std::string name;
  int startpc = 0;
  int endpc = 0;
};

// A prototype under construction. Instructions are appended with the emitters below; every
// instruction sits on line `line` (change it between emits to spread code over lines).
struct Vasm {
  std::vector<Instruction> code;
  std::vector<int> lines;
  std::vector<VasmK> k;
  std::vector<Vasm> protos;
  std::vector<VasmUp> ups;
  std::vector<VasmLocal> locals;
  int maxstack = 16;
  int numparams = 0;
  int flag = 0;  // PF_VAHID / PF_VATAB
  int line = 1;
  int linedefined = 0;
  std::string source = "=vasm";

  // Emitters; each returns the index of the instruction.
  int emit(Instruction i);
  int abc(OpCode op, int a, int b = 0, int c = 0, int k = 0) { return emit(CREATE_ABCk(op, a, b, c, k)); }
  int vabc(OpCode op, int a, int vb, int vc, int k = 0) { return emit(CREATE_vABCk(op, a, vb, vc, k)); }
  int abx(OpCode op, int a, int bx) { return emit(CREATE_ABx(op, a, bx)); }
  int asbx(OpCode op, int a, int sbx) { return emit(CREATE_ABx(op, a, sbx + OFFSET_sBx)); }
  int ax(OpCode op, int a) { return emit(CREATE_Ax(op, a)); }
  int jmp(int sj) { return emit(CREATE_sJ(OP_JMP, sj + OFFSET_sJ, 0)); }
  // Points the jump at index `at` to instruction `target`.
  void patch(int at, int target);

  // Constants; each returns its index.
  int knil();
  int kbool(bool b);
  int kint(lua_Integer i);
  int kflt(lua_Number n);
  int kstr(const std::string &s);
  // Adds a nested prototype; returns its index (for OP_CLOSURE).
  int proto(const Vasm &p);
};

// Signed immediate field value for sB / sC.
inline int vasm_sc(int v) { return int2sC(v); }

// Builds the prototype tree and pushes a closure of it. The main closure's upvalues are closed
// upvalues; when `env` is set and there is at least one, the first holds the globals table
// (as a loaded chunk's would). Raises on memory errors.
void vasm_push(lua_State *L, const Vasm &a, bool env = true);

// Describes the value at idx for test expectations: "nil", "true", "int:5", "flt:0.5", "flt:nan",
// "str:abc" (a zero byte shows as \0), or the type name for other values.
std::string vasm_describe(lua_State *L, int idx);

// Calls the function below the nargs arguments on top in protected mode and describes the
// outcome: the results joined by " " (or "" for none), or "err:<message>" after an error. The
// stack is left as it was below the function.
std::string vasm_pcall(lua_State *L, int nargs);
