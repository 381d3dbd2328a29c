// host.h - The script host's bridge to the runtime prelude (the table the engine calls by name).
#pragma once

struct lua_State;

// Makes the table at index the prelude that prelude_call calls into, replacing any earlier
// one. Raises the script state's memory error when the reference cannot be made; a value that
// is not a table raises "prelude must be a table".
void engine_set_prelude(lua_State *L, int index);

// Pushes the prelude's field `name` (nil when there is no prelude or no such field).
void prelude_push(lua_State *L, const char *name);
