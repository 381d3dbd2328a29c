// api_path.h - The path finder for scripts (api_path.cpp).
#pragma once

struct lua_State;

// computePath(start, goal [, radius, height, canJump, spacing]) -> status, points, jump flags.
int l_computePath(lua_State *L);
