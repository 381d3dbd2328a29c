// lundump.h - Precompiled chunks: writing and (verified) reading.
#pragma once

#include "llimits.h"
#include "lobject.h"
#include "lzio.h"

#define LUAC_DATA "\x19\x93\r\n\x1a\n"
#define LUAC_INT (-0x5678)
#define LUAC_INST 0x12345678
#define LUAC_NUM cast_num(-370.5)
#define LUAC_VERSION 0x55
#define LUAC_FORMAT 0

// Loads a precompiled chunk whose first byte (the escape byte) was already read from Z.
// The anchor table is the table on top of the stack (the loader pushes it before the call;
// when the top holds no table, one is pushed and popped again here); the strings read are
// numbered in it and the new closure is stored in it as key and value, so everything stays
// reachable while the chunk is read. The stack is left as it was found. `fixed` (load mode
// 'B') says the stream's buffer outlives the prototypes, so code, line lists and long strings
// may point into it. Every prototype is verified before the closure is returned; any fault
// raises "%s: bad binary format (%s)" with LUA_ERRSYNTAX. Returns the closure (never NULL).
LClosure *luaU_undump(lua_State *L, ZIO *Z, const char *name, int fixed);
// Writes the prototype tree of f as a precompiled chunk through w; strip drops the debug
// information. Pushes the string-numbering table and leaves it on the stack (the caller
// removes it). Returns the first non-zero writer status, or 0; raises only memory errors.
int luaU_dump(lua_State *L, const Proto *f, lua_Writer w, void *data, int strip);
