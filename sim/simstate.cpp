// simstate.cpp - The simulation's state record (g_sim) and its release at engine shutdown.
#include "simstate.h"

#include <cstdlib>
#include <utility>

#include "sim.h" // path_release

SimState g_sim;

void sim_state_release() {
  SimFrame &f = g_sim.frame;
  for (int32_t *a : {f.uf, f.body_of, f.memb, f.fixedp, f.visited, f.queue, f.adj_head, f.adj_next, f.part_flags})
    free(a);
  free(f.hot);
  free(f.pbox);
  SimGraph &g = g_sim.graph;
  free(g.edges);
  free(g.js);
  free(g.bodies);
  for (InstList *l : {&g.joints, &g.cons, &g.hums}) free(l->items);
  for (int32_t *a : {g.edge_js, g.js_edge, g.jindex}) free(a);
  SimGather &ga = g_sim.gather;
  free(ga.list);
  free(ga.stack);
  free(ga.hold_stack);
  free(ga.flags);
  path_release();
  // The grids' vectors give their storage back when swapped with empty ones; every plain field
  // goes back to the zero of a program's start.
  SimContacts contacts{};
  std::swap(g_sim.contacts, contacts);
  SimHumanBoxes hboxes{};
  std::swap(g_sim.hboxes, hboxes);
  g_sim.frame = SimFrame{};
  g_sim.graph = SimGraph{};
  g_sim.gather = SimGather{};
  g_sim.contacts.actuator_id = -1;
}
