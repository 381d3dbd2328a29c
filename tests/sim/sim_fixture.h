// sim_fixture.h - Plain part records for simulation tests, built without a script state.
#pragma once

#include <cstring>

#include "instance.h"

// A part of the given class kind (shape_kind) and PartType shape, zero-filled like a new record.
inline Instance sim_part(int shape_kind, int shape, float px, float py, float pz, float sx, float sy,
                         float sz, float ox = 0, float oy = 0, float oz = 0) {
  Instance p;
  std::memset(&p, 0, sizeof p);
  p.class_name = "Part";
  p.kind = 2;
  p.is_part = 1;
  p.shape_kind = shape_kind;
  p.shape = shape;
  p.position[0] = px, p.position[1] = py, p.position[2] = pz;
  p.size[0] = sx, p.size[1] = sy, p.size[2] = sz;
  p.orientation[0] = ox, p.orientation[1] = oy, p.orientation[2] = oz;
  p.can_collide = 1;
  return p;
}
