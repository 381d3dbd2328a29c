// present_engine.h - The engine behind the present tests: started on a game folder with its
// console echo kept out of the test output, and instances made straight under a parent.
#pragma once

#include "instance.h"
#include "lua.h"
#include "prelude.h"
#include "props.h"
#include "startup.h"
#include "state.h"
#include "testinst.h"

#include <gtest/gtest.h>

#include <string>

// Starts the engine on `game` with the tree's runtime, in play mode or (edit) in edit mode; 1
// when it started. What it prints while starting is swallowed.
inline int present_start_engine(const char *game, bool edit) {
  testing::internal::CaptureStdout();
  int ok = edit ? engine_init_edit(game, VEK_RUNTIME_DIR) : engine_init(game, VEK_RUNTIME_DIR);
  testing::internal::GetCapturedStdout();
  return ok;
}

// A new instance of class `cls` named `name` under parent (World when null), without events.
inline Instance *present_make(const char *cls, const char *name, Instance *parent = nullptr) {
  return test_make_inst(engine_state(), cls, name, parent ? parent : g_engine.workspace);
}

// The stored value of an instance's class property; a test failure (and null) when the class
// has no such property.
inline PropSlot *present_slot(Instance *inst, const char *prop) {
  PropSlot *s = prop_edit(inst, prop_intern(prop));
  EXPECT_NE(s, nullptr) << inst->class_name << " has no " << prop;
  return s;
}

// Sets the first number of a class property (a test failure when the class has none).
inline void present_set_num(Instance *inst, const char *prop, double v) {
  if (PropSlot *s = present_slot(inst, prop)) s->v[0] = v;
}

// Sets the three numbers of a class property (a test failure when the class has none).
inline void present_set_vec(Instance *inst, const char *prop, double x, double y, double z) {
  if (PropSlot *s = present_slot(inst, prop)) s->v[0] = x, s->v[1] = y, s->v[2] = z;
}

// Runs script text in the started engine as a studio command would; "" when it ran through,
// else the error.
inline std::string present_run(const std::string &code) {
  lua_State *L = engine_state();
  prelude_push_entry(L, PRE_COMMAND);
  lua_pushstring(L, code.c_str());
  if (lua_pcall(L, 1, 0, 0) == LUA_OK) return "";
  std::string msg = lua_tostring(L, -1);
  lua_pop(L, 1);
  return msg;
}
