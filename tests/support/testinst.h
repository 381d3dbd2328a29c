// testinst.h - Making instances in tests that run the engine: one call where a script would call
// Instance.new and set Parent.
#pragma once

#include "instance.h"
#include "lua.h"

// A new instance of class cls named name (the class name when null), under parent when not null.
// The instance is not left on the stack; the tree (or the test) keeps it.
inline Instance *test_make_inst(lua_State *L, const char *cls, const char *name, Instance *parent) {
  Instance *inst = inst_create(L, cls, name);
  if (parent) set_parent_raw(L, inst, parent);
  lua_pop(L, 1);
  return inst;
}
