// gui_boards.h - The boards the GUI benchmarks hang their SurfaceGuis on, and a UDim2 setter.
#pragma once

#include "present_start.h"

#include "instance.h"
#include "lua.h"
#include "props.h"
#include "state.h"

// Sets the four numbers of a UDim2 property (Size, Position); nothing when the class has none.
inline void bench_set_udim2(Instance *inst, const char *prop, double a, double b, double c, double d) {
  if (PropSlot *s = prop_edit(inst, prop_intern(prop))) s->v[0] = a, s->v[1] = b, s->v[2] = c, s->v[3] = d;
}

// Board i of a wall five boards wide in World: a part 4 x 2 studs at ((i % 5) * 5, (i / 5) * 3, 0)
// with a SurfaceGui on its Front face, at 50 pixels a stud a 200 x 100 canvas. Answers the
// SurfaceGui.
inline Instance *bench_surface_board(lua_State *L, int i) {
  Instance *part = bench_make(L, "Part", g_engine.workspace);
  part->position[0] = (float)(i % 5) * 5;
  part->position[1] = (float)(i / 5) * 3;
  part->size[0] = 4, part->size[1] = 2, part->size[2] = 1;
  return bench_make(L, "SurfaceGui", part);
}
