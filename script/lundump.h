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

// Loads a precompiled chunk; `fixed` says the stream's buffer outlives the prototypes.
LClosure *luaU_undump(lua_State *L, ZIO *Z, const char *name, int fixed);
// Writes the prototype tree of f; returns the writer's status.
int luaU_dump(lua_State *L, const Proto *f, lua_Writer w, void *data, int strip);
