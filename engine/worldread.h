// worldread.h - The world reader: builds instances from "vek-world" text (a whole world or a paste).
//
// runtime/world.vek hands the text and the targets to readWorld; the work is native, so a world
// of a hundred thousand parts loads in about the time its JSON takes to parse.
//
// `targets` maps each container name of the file to the instance its items go under (the
// thirteen containers of a game, or `Items` = the parent of a paste). A text that is not a
// readable world (bad JSON, nested too deeply, another format or version) is refused with one
// console error before anything is made, and the answer is false. Inside a readable world every
// faulty entry (an unknown class, a value of the wrong type, a reference to an Id the file lacks)
// gives one console warning and is left out; the rest loads, and the answer is true. Within one
// object, faults are reported in the order of the text.
//
// The reader makes the tree the way scripts see it made: each instance is complete, its children
// in place, before it is put under its parent, and an item is placed into its target with a full
// Parent write (ChildAdded, the prelude's reparented report). Below an item the children go under
// instances nobody can see yet, without reports, as Clone builds a copy. Catalogued properties
// are stored through setRaw; the fixed part fields as a script's write of them would store them.
// Attributes and tags go where the runtime's members keep them: the instance's user value is a
// table whose `attrs` maps names to values and whose `tags` maps each tag to true.
#pragma once

#include <cstddef>

struct lua_State;

// readWorld(text, targets) -> true when the text was read (see above). Raises only on the
// script state's memory errors outside any one item.
int l_readWorld(lua_State *L);

// The reader's JSON parser, for its fuzz target: pushes the value json.decode would give for
// text and answers 1, or pushes nothing and answers 0 where json.decode raises. Raises only
// memory errors.
int wr_decode(lua_State *L, const char *text, size_t len);
