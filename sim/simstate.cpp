// simstate.cpp - The simulation's state record (g_sim) and its release at engine shutdown.
#include "simstate.h"

#include <cstdlib>

#include "sim.h" // path_release

#ifndef VEK_SIM_REFERENCE
#define VEK_SIM_REFERENCE 0
#endif

SimState g_sim;

namespace {
// The reference switch starts as the build option says: set while the program starts, right
// after g_sim is made (the definitions of one file are initialised in order).
const int reference_at_start = (g_sim.reference = VEK_SIM_REFERENCE);
} // namespace

void sim_state_release() {
  SimFrame &f = g_sim.frame;
  for (int32_t *a :
       {f.uf, f.body_of, f.memb, f.fixedp, f.visited, f.queue, f.adj_head, f.adj_next, f.part_flags})
    free(a);
  free(f.hot);
  free(f.pbox);
  free(f.moved);
  free(f.pbits);
  free(f.snap);
  free(f.snap_ok);
  free(f.low);
  free(f.pick);
  free(f.lone);
  SimGraph &g = g_sim.graph;
  free(g.edges);
  free(g.js);
  free(g.bodies);
  for (InstList *l : {&g.joints, &g.cons, &g.hums}) free(l->items);
  for (int32_t *a : {g.edge_js, g.js_edge, g.js_at, g.jindex, g.free_list, g.busy, g.multi, g.built_edges}) free(a);
  SimGather &ga = g_sim.gather;
  free(ga.list);
  free(ga.stack);
  free(ga.hold_stack);
  free(ga.flags);
  path_release();
  // Every field goes back to its value at the program's start (the grids' vectors give their
  // storage back as they are assigned empty ones). The extents memo compares part addresses
  // and never follows them, so it may stay.
  g_sim.frame = SimFrame{};
  g_sim.graph = SimGraph{};
  g_sim.gather = SimGather{};
  g_sim.contacts = SimContacts{};
  g_sim.hboxes = SimHumanBoxes{};
  const bool sleep_on = g_sim.sleep.enabled;
  g_sim.sleep = SimSleep{};
  g_sim.sleep.enabled = sleep_on;
  g_sim.extents_more = std::vector<GeomExtentMemo>{};
}
