// llex.h - The lexer's interface that the rest of the runtime needs.
#pragma once

#include "lobject.h"

// Interns the reserved words and marks them for the lexer (called while creating a state).
void luaX_init(lua_State *L);
