// keep.cpp - The simulation's holds on the instances its records keep across frames.
#include "console.h"
#include "instance.h"
#include "sim.h"

int sim_keep(Instance *inst, int on) {
  int ok = inst_hold(inst, on);
  if (!ok && on && inst) con_add(CON_ERROR, "The simulation could not keep an instance: out of memory.");
  return ok;
}
